/*
 * Reads INI profiles into an ordered list of sections and entries, looks values up, changes them
 * and writes them back. Text is cut into lines, ReadLine() classifies each one and Add() appends
 * it to the model, whether it comes from Parse() or, a block at a time, from a file. Lookups scan
 * for the first match by NamesMatch(), while WriteStrings() indexes the section's keys once so
 * that large batches stay fast. Serialize() and IniFileWriter produce the same layout, one from
 * the model and the other piece by piece. A written file needs Commit() as its last step, and
 * lower-level errors are rethrown with messages that suit a profile.
 */
#include "settings/ini_file.h"

#include "textio/error.h"
#include "textio/safe_file_writer.h"
#include "textio/text_lines.h"
#include "textio/text_value.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <utility>

namespace sortivo {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsTrimmed(char c) {
    // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed and
    // UTF-8 letters would be trimmed as blanks.
    return static_cast<unsigned char>(c) <= 0x20;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsTrimmed(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsTrimmed(s.back()))
        s.remove_suffix(1);
    return s;
}

// Line ends are CR LF, LF or CR. Not LineSplitter: in a profile 0x1A is an ordinary byte.
template <class OnLine> void ForEachLine(std::string_view bytes, OnLine&& onLine) {
    size_t start = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c != '\n' && c != '\r')
            continue;
        onLine(bytes.substr(start, i - start));
        // A CR LF pair counts as one line end, a lone CR as its own: "a\r\n\rb" gives "a", an
        // empty line and "b".
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    // Only text left after the last line end makes one more line, so bytes ending in a line end
    // yield no extra empty line.
    if (start < bytes.size())
        onLine(bytes.substr(start));
}

std::string OpenErrorMessage(const std::string& path) {
    return "Unable to open file \"" + path + "\"";
}

// A key starting with ';' would be read back as a comment, and an empty key is what a line without
// '=' gets, so neither is ever found by name.
bool CanMatch(std::string_view name) {
    return !name.empty() && name.front() != ';';
}

// The first value entry of each key in a section, keys compared as
// NamesMatch() compares them, for writing many keys at once: a profile can
// hold a million excluded names. Holds entry indexes only, so the entries may
// grow meanwhile; keys that can never match are not added.
class FirstEntries {
  public:
    static constexpr size_t kNone = SIZE_MAX;

    FirstEntries(const std::vector<IniEntry>& entries, size_t expected) : entries_(entries) {
        // The capacity stays a power of two because SlotOf() masks the hash instead of dividing.
        // It is at least twice the expected count: 10 keys give 32 slots.
        size_t capacity = 16;
        while (capacity < 2 * expected)
            capacity *= 2;
        slots_.assign(capacity, kNone);
    }

    // The index of the first entry whose key matches `key`, or kNone.
    size_t Find(std::string_view key) const {
        if (!CanMatch(key))
            return kNone;
        const size_t slot = SlotOf(key);
        return slots_[slot];
    }

    // Entry `index` becomes the one found for its key, unless an earlier one is.
    void Add(size_t index) {
        const std::string_view key = entries_[index].key;
        if (!CanMatch(key))
            return;
        // At most half the slots are ever used, which keeps probes short and guarantees SlotOf()
        // an empty slot to stop at. With 16 slots the ninth key makes 18 > 16 and doubles the
        // table. Growing must come before SlotOf(), since it moves every slot.
        if (2 * (count_ + 1) > slots_.size())
            Grow();
        const size_t slot = SlotOf(key);
        if (slots_[slot] == kNone) {
            slots_[slot] = index;
            ++count_;
        }
    }

  private:
    // Upper-casing here mirrors NamesMatch(): keys that match must hash alike, or a lookup would
    // start at the wrong slot and miss the entry.
    static size_t Hash(std::string_view key) {
        uint64_t h = 14695981039346656037ULL; // FNV-1a over the upper-cased bytes
        for (const char c : key)
            h = (h ^ static_cast<unsigned char>(AsciiUpper(c))) * 1099511628211ULL;
        h ^= h >> 33;               // a final mix, so that the low bits the table uses
        h *= 0xff51afd7ed558ccdULL; // depend on every byte
        h ^= h >> 33;
        return static_cast<size_t>(h);
    }
    // The slot holding key's entry, or the empty slot where it would go.
    size_t SlotOf(std::string_view key) const {
        const size_t mask = slots_.size() - 1;
        // Linear probing that wraps round: with 16 slots, a key hashed to a taken slot 15 goes on
        // at slot 0. Nothing is ever removed, so an empty slot proves that the key is absent.
        for (size_t i = Hash(key) & mask;; i = (i + 1) & mask) {
            if (slots_[i] == kNone || IniFile::NamesMatch(entries_[slots_[i]].key, key))
                return i;
        }
    }
    void Grow() {
        std::vector<size_t> old(slots_.size() * 2, kNone);
        old.swap(slots_);
        const size_t mask = slots_.size() - 1;
        for (const size_t index : old) {
            if (index == kNone)
                continue;
            // The indexed keys are already distinct, so reinserting them needs only a free slot
            // and no key comparison.
            size_t i = Hash(entries_[index].key) & mask;
            while (slots_[i] != kNone)
                i = (i + 1) & mask;
            slots_[i] = index;
        }
    }

    // A reference to the section's own vector: indexes stay valid when it reallocates, but the
    // vector itself must outlive this table and stay where it is.
    const std::vector<IniEntry>& entries_;
    std::vector<size_t> slots_;
    size_t count_ = 0;
};

} // namespace

bool IniFile::NamesMatch(std::string_view stored, std::string_view wanted) {
    // The check on `wanted` is enough for both sides: a stored name that is empty or starts with
    // ';' could only equal a wanted name of the same kind.
    if (!CanMatch(wanted) || stored.size() != wanted.size())
        return false;
    for (size_t i = 0; i < stored.size(); ++i) {
        if (AsciiUpper(stored[i]) != AsciiUpper(wanted[i]))
            return false;
    }
    return true;
}

std::string_view IniFile::Unquote(std::string_view stored) {
    // The size check keeps a lone quote from counting as both ends of a pair. Only the outer pair
    // goes, so ""a"" becomes "a" with its quotes.
    if (stored.size() >= 2 && (stored.front() == '"' || stored.front() == '\'') &&
        stored.back() == stored.front())
        return stored.substr(1, stored.size() - 2);
    return stored;
}

// The result's views point into `raw`, so they last only as long as the caller's bytes.
IniLine IniFile::ReadLine(std::string_view raw) {
    const std::string_view line = Trim(raw);
    if (line.empty())
        return {};
    if (line.front() == ';')
        return {IniLine::Kind::Comment, line, {}};
    // Tested before '=' is searched for, so "[a=b]" is a section. Blanks inside the brackets stay
    // part of the name, and "[a]b" falls through to a value with an empty key.
    if (line.front() == '[' && line.back() == ']')
        return {IniLine::Kind::Section, line.substr(1, line.size() - 2), {}};
    // The first '=' splits the line, so "k = a=b" has the key "k" and the value "a=b".
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return {IniLine::Kind::Value, {}, line};
    return {IniLine::Kind::Value, Trim(line.substr(0, eq)), Trim(line.substr(eq + 1))};
}

void IniFile::Add(const IniLine& line) {
    switch (line.kind) {
    case IniLine::Kind::Blank:
        return;
    case IniLine::Kind::Section:
        sections_.push_back({std::string(line.name), false, {}});
        return;
    case IniLine::Kind::Comment:
        // A comment ahead of every section opens a pseudo-section named after that line. Later
        // lines up to the first real section become its entries, so they are written back, though
        // FindSection() never returns it.
        if (sections_.empty())
            sections_.push_back({std::string(line.name), true, {}});
        else
            sections_.back().entries.push_back({IniEntry::Kind::Comment, std::string(line.name), {}});
        return;
    case IniLine::Kind::Value:
        if (!sections_.empty()) // text before any section has nowhere to go
            sections_.back().entries.push_back(
                {IniEntry::Kind::Value, std::string(line.name), std::string(line.value)});
        return;
    }
}

IniFile IniFile::Parse(std::string_view bytes) {
    if (bytes.starts_with(kByteOrderMark))
        bytes.remove_prefix(kByteOrderMark.size());
    IniFile ini;
    ForEachLine(bytes, [&ini](std::string_view raw) { ini.Add(ReadLine(raw)); });
    return ini;
}

void IniFile::ForEachLineOfFile(const std::string& path, const std::function<void(const IniLine&)>& onLine) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // These errors mean that no such file exists and count as an empty profile; others, such
        // as a denied directory, are reported.
        if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG)
            return;
        throw Error(OpenErrorMessage(path));
    }
    if (S_ISDIR(st.st_mode))
        throw Error(OpenErrorMessage(path));
    if (S_ISSOCK(st.st_mode) || S_ISFIFO(st.st_mode))
        throw Error(OpenErrorMessage(path)); // nothing to read a profile from
    if (!S_ISREG(st.st_mode))
        return; // a device: reading /dev/zero would never end
    UniqueFd fd;
    try {
        fd = detail::OpenForReading(path);
    } catch (const Error&) {
        throw Error(OpenErrorMessage(path));
    }
    // A block at a time, cut after its last line end, but never between a CR
    // and the LF that may follow it in the next block; the rest goes on with
    // the next block.
    constexpr size_t kBlock = size_t{1} << 20;
    std::string bytes;
    size_t kept = 0; // bytes[0, kept): the start of a line, from the block before
    bool bomChecked = false;
    for (bool end = false; !end;) {
        // Grows past one block when a line is longer than that, because the whole unfinished line
        // is kept in front of the new bytes.
        bytes.resize(kept + kBlock);
        size_t got = 0;
        try {
            got = detail::ReadBlock(fd.get(), bytes.data() + kept, kBlock);
        } catch (const Error&) {
            throw Error(OpenErrorMessage(path));
        }
        end = got == 0;
        std::string_view have(bytes.data(), kept + got);
        // A first read may bring fewer than three bytes; the test then waits, and nothing is
        // handed out until it has been made.
        if (!bomChecked && (have.size() >= kByteOrderMark.size() || end)) {
            bomChecked = true;
            if (have.starts_with(kByteOrderMark))
                have.remove_prefix(kByteOrderMark.size());
        }
        size_t complete = have.size();
        if (!end) {
            size_t last = have.find_last_of("\r\n");
            // With "a\r\nb\r" in hand, the final CR is passed over, "a" is delivered and "b\r" is
            // kept. If the next block starts with LF, both still form one line end instead of
            // producing an empty line.
            if (last != std::string_view::npos && last + 1 == have.size() && have[last] == '\r')
                last = last == 0 ? std::string_view::npos : have.find_last_of("\r\n", last - 1);
            complete = !bomChecked || last == std::string_view::npos ? 0 : last + 1;
        }
        // The lines view this buffer, which the next pass overwrites, so onLine must copy whatever
        // it keeps, as Add() does.
        ForEachLine(have.substr(0, complete), [&onLine](std::string_view raw) { onLine(ReadLine(raw)); });
        const std::string_view rest = have.substr(complete);
        // Source and target can overlap within the same buffer, which memcpy would not allow.
        std::memmove(bytes.data(), rest.data(), rest.size());
        kept = rest.size();
    }
}

IniFile IniFile::ReadFromFile(const std::string& path) {
    IniFile ini;
    ForEachLineOfFile(path, [&ini](const IniLine& line) { ini.Add(line); });
    return ini;
}

std::string IniFile::Serialize() const {
    std::string out;
    for (size_t s = 0; s < sections_.size(); ++s) {
        const IniSection& section = sections_[s];
        if (section.commentBlock) {
            out += section.name;
        } else {
            out += '[';
            out += section.name;
            out += ']';
        }
        out += "\r\n";
        for (const IniEntry& entry : section.entries) {
            out += entry.key;
            // A comment's whole text is in its key, so it gets no '='. A value with an empty key
            // is written as "=text" and reads back as the same entry.
            if (entry.kind == IniEntry::Kind::Value) {
                out += '=';
                out += entry.value;
            }
            out += "\r\n";
        }
        // No empty line follows the comment block or the last section.
        if (!section.commentBlock && s + 1 < sections_.size())
            out += "\r\n";
    }
    return out;
}

void IniFile::WriteToFile(const std::string& path) const {
    const std::string createError = "Unable to create file \"" + path + "\"";
    std::unique_ptr<SafeFileWriter> out;
    try {
        out = std::make_unique<SafeFileWriter>(path);
    } catch (const Error&) {
        throw Error(createError);
    }
    try {
        out->Write(Serialize());
        out->Commit();
    } catch (const Error&) {
        throw Error("Stream write error");
    }
}

IniFileWriter::IniFileWriter(const std::string& path) {
    try {
        out_ = std::make_unique<SafeFileWriter>(path);
    } catch (const Error&) {
        throw Error("Unable to create file \"" + path + "\"");
    }
}

// Defined here because the header only forward-declares SafeFileWriter, and unique_ptr needs the
// complete type to delete it.
IniFileWriter::~IniFileWriter() = default;

void IniFileWriter::Write(std::string_view bytes) {
    try {
        out_->Write(bytes);
    } catch (const Error&) {
        throw Error("Stream write error");
    }
}

void IniFileWriter::Section(std::string_view name, bool commentBlock) {
    // The separating line is written when the next section starts, since a writer fed line by line
    // cannot know which section is the last. The outcome equals Serialize()'s.
    if (inSection_)
        Write("\r\n");
    inSection_ = !commentBlock;
    if (commentBlock) {
        Write(name);
    } else {
        Write("[");
        Write(name);
        Write("]");
    }
    Write("\r\n");
}

void IniFileWriter::Comment(std::string_view line) {
    Write(line);
    Write("\r\n");
}

void IniFileWriter::Value(std::string_view key, std::initializer_list<std::string_view> value) {
    Write(key);
    Write("=");
    for (const std::string_view piece : value)
        Write(piece);
    Write("\r\n");
}

void IniFileWriter::Commit() {
    try {
        out_->Commit();
    } catch (const Error&) {
        throw Error("Stream write error");
    }
}

const IniSection* IniFile::FindSection(std::string_view name) const {
    for (const IniSection& section : sections_) {
        if (!section.commentBlock && NamesMatch(section.name, name))
            return &section;
    }
    return nullptr;
}

IniSection* IniFile::MutableSection(std::string_view name) {
    // The cast is valid because this function is called on a non-const object; it saves a second
    // copy of the search.
    return const_cast<IniSection*>(std::as_const(*this).FindSection(name));
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
    if (const IniSection* found = FindSection(section)) {
        for (const IniEntry& entry : found->entries) {
            if (entry.kind == IniEntry::Kind::Value && NamesMatch(entry.key, key))
                return std::string(Unquote(entry.value));
        }
    }
    // The default is returned as given, without Unquote().
    return std::string(defaultValue);
}

void IniFile::WriteStrings(std::string_view section,
                           const std::vector<std::pair<std::string, std::string>>& pairs) {
    if (section.empty())
        return;
    if (!CanMatch(section)) {
        // A section no lookup finds: every write opens one of its own.
        for (const auto& [key, value] : pairs)
            if (!key.empty())
                sections_.push_back({std::string(section), false, {{IniEntry::Kind::Value, key, value}}});
        return;
    }
    IniSection* target = MutableSection(section);
    if (!target) {
        // A new section is created only if at least one pair will be stored in it.
        if (std::none_of(pairs.begin(), pairs.end(), [](const auto& pair) { return !pair.first.empty(); }))
            return;
        sections_.push_back({std::string(section), false, {}});
        target = &sections_.back();
    }
    auto& entries = target->entries;
    // Sized for every pair being new, so the table never has to grow here. `sections_` must not
    // change from here on, since `entries` refers into it.
    FirstEntries firstEntry(entries, entries.size() + pairs.size());
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].kind == IniEntry::Kind::Value)
            firstEntry.Add(i);
    for (const auto& [key, value] : pairs) {
        if (key.empty())
            continue;
        if (const size_t found = firstEntry.Find(key); found != FirstEntries::kNone) {
            entries[found].value = value;
            continue;
        }
        entries.push_back({IniEntry::Kind::Value, key, value});
        // Indexed at once so that a repeated key in `pairs` updates this entry: ("a", "1") then
        // ("A", "2") on an empty section leaves the single entry a=2.
        firstEntry.Add(entries.size() - 1);
    }
}

} // namespace sortivo
