#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sortivo {

class SafeFileWriter;

struct IniEntry {
    enum class Kind { Value, Comment };
    Kind kind = Kind::Value;
    std::string key;   // a comment's whole line
    std::string value; // as stored, quotes included
    bool operator==(const IniEntry&) const = default;
};

// One line of a profile as the reader takes it: Parse() builds its model from
// these, in order.
struct IniLine {
    enum class Kind {
        Blank,   // nothing but blanks: no part of the model
        Section, // "[name]"
        Comment, // starts with ';': `name` is the whole line
        Value,   // anything else: key and value around the first '=' (none: an empty key)
    };
    Kind kind = Kind::Blank;
    std::string_view name;  // a section's name, a comment's line, a value's key
    std::string_view value; // a value's value, as stored
};

struct IniSection {
    std::string name;          // the comment block's first line
    bool commentBlock = false; // the comment lines before the first section
    std::vector<IniEntry> entries;
    bool operator==(const IniSection&) const = default;
};

// An INI profile kept as the ordered sections and entries it was read with, so
// that writing it back keeps everything the program does not know about.
// Names and values are bytes; nothing is decoded.
class IniFile {
  public:
    // A leading UTF-8 byte-order mark is skipped: an editor that adds one must
    // not cost the first section.
    static IniFile Parse(std::string_view bytes);

    // A missing file gives an empty profile. A file that exists but cannot be
    // read throws Error("Unable to open file \"<path>\""). Devices and pipes
    // hold no profile and read as empty.
    static IniFile ReadFromFile(const std::string& path);

    // What one line means, its line end taken off; blanks at either end and
    // around the '=' do not count.
    static IniLine ReadLine(std::string_view raw);

    // Calls onLine for every line of the profile at `path`, as ReadFromFile()
    // reads it, a block at a time; nothing for a missing file or a device.
    // Throws what ReadFromFile() throws.
    static void ForEachLineOfFile(const std::string& path, const std::function<void(const IniLine&)>& onLine);

    // Every line ends with CR LF; one empty line between sections.
    std::string Serialize() const;

    // Replaces the file whole or not at all. Throws
    // Error("Unable to create file \"<path>\"") when the file cannot be created
    // or is read-only, Error("Stream write error") when writing falls short.
    void WriteToFile(const std::string& path) const;

    // Names match ignoring ASCII letter case; the first matching section and,
    // in it, the first matching key win. One pair of enclosing quotes is
    // removed from the value.
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;

    // For each pair in order: updates the first matching entry (its key keeps
    // its stored case), else appends to the first matching section, else
    // appends a new section. Skips a pair with an empty key; does nothing when
    // the section is empty.
    void WriteStrings(std::string_view section,
                      const std::vector<std::pair<std::string, std::string>>& pairs);

    const std::vector<IniSection>& Sections() const { return sections_; }
    const IniSection* FindSection(std::string_view name) const;

    static bool NamesMatch(std::string_view stored, std::string_view wanted);
    // A stored value as ReadString returns it.
    static std::string_view Unquote(std::string_view stored);

    bool operator==(const IniFile&) const = default;

  private:
    IniSection* MutableSection(std::string_view name);
    void Add(const IniLine& line);

    std::vector<IniSection> sections_;
};

// Writes a profile line by line as Serialize() lays it out, straight into the
// file, which is replaced whole or not at all, with WriteToFile()'s messages:
// for a profile too large to be built in memory first.
class IniFileWriter {
  public:
    explicit IniFileWriter(const std::string& path);
    ~IniFileWriter();
    IniFileWriter(const IniFileWriter&) = delete;
    IniFileWriter& operator=(const IniFileWriter&) = delete;

    // Starts a section, after an empty line when one stands before it (the
    // comment lines before the first section are a section of their own).
    void Section(std::string_view name, bool commentBlock = false);
    void Comment(std::string_view line);
    // key=value; the value is written as the pieces given, one after another.
    void Value(std::string_view key, std::initializer_list<std::string_view> value);
    void Commit();

  private:
    void Write(std::string_view bytes);

    std::unique_ptr<SafeFileWriter> out_;
    bool inSection_ = false; // a section other than the comment block is open
};

} // namespace sortivo
