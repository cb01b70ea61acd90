#include "settings/settings_profile.h"

#include "settings/conversions.h"
#include "settings/ini_file.h"

#include "textio/error.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace sortivo {

namespace {

constexpr std::string_view kSection = "Settings";
constexpr std::string_view kParseFrom = "ParseFrom";
constexpr std::string_view kParseTo = "ParseTo";
constexpr std::string_view kHowManyWinners = "HowManyWinners";
constexpr std::string_view kAllowDuplicateWinners = "AllowDuplicateWinners";
constexpr std::string_view kEnableVisualEffect = "EnableVisualEffect";
constexpr std::string_view kRepeatsAreTickets = "RepeatsAreTickets";
constexpr std::string_view kTotalLines = "ExcludedCompetitorsTotalLines";
constexpr std::string_view kLinePrefix = "ExcludedCompetitorsLine";
constexpr std::string_view kTableNameColumn = "TableNameColumn";
constexpr std::string_view kTableSeparator = "TableSeparator";
constexpr std::string_view kTableTicketColumn = "TableTicketColumn";

std::string LineKey(int index) {
    return std::string(kLinePrefix) + std::to_string(index);
}

// The stored pattern is wrapped in one character at each end to keep its blanks.
std::string Unwrap(std::string stored) {
    if (stored.size() <= 2)
        return {};
    return stored.substr(1, stored.size() - 2);
}

// The index i of a key spelled kLinePrefix + i the way LineKey spells it, if
// it is below `total`; -1 otherwise.
int LineIndex(std::string_view key, int total) {
    if (key.size() <= kLinePrefix.size() ||
        !IniFile::NamesMatch(key.substr(0, kLinePrefix.size()), kLinePrefix))
        return -1;
    const std::string_view digits = key.substr(kLinePrefix.size());
    if (digits.size() > 1 && digits.front() == '0')
        return -1;
    long long index = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return -1;
        index = index * 10 + (c - '0');
        if (index >= total)
            return -1;
    }
    return static_cast<int>(index);
}

// Lines 0..total-1, a missing key reading as an empty line. The present keys
// are collected first so that the work follows the file's size, not `total`:
// the missing lines are filled while the allowance of missing lines lasts,
// and a run of missing keys longer than what is left still gives one empty
// line, so that the empty name stays excluded whatever the total.
std::vector<std::string> ExcludedLines(const IniFile& ini, int total) {
    std::vector<std::string> lines;
    if (total <= 0)
        return lines;
    std::vector<std::pair<int, std::string_view>> present; // in file order
    if (const IniSection* section = ini.FindSection(kSection)) {
        for (const IniEntry& entry : section->entries) {
            if (entry.kind != IniEntry::Kind::Value)
                continue;
            const int index = LineIndex(entry.key, total);
            if (index >= 0)
                present.emplace_back(index, IniFile::Unquote(entry.value));
        }
    }
    // By index; of two keys for the same line the first one wins.
    std::stable_sort(present.begin(), present.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    long long allowance = kMaxMissingExcludedLines;
    auto fillMissing = [&](long long count) {
        if (count <= 0)
            return;
        const long long filled = std::min(count, std::max(allowance, 1LL));
        allowance = std::max(allowance - filled, 0LL);
        lines.resize(lines.size() + static_cast<size_t>(filled));
    };
    long long next = 0;
    for (const auto& [index, value] : present) {
        if (index < next)
            continue;
        fillMissing(index - next);
        lines.emplace_back(value);
        next = index + 1LL;
    }
    fillMissing(total - next);
    return lines;
}

// The reader trims blanks (every byte up to the space) from both ends of a
// value and takes off one pair of enclosing quotes: a line it would change is
// written in one more pair of quotes, which the reader takes off again.
bool NeedsQuotes(const std::string& line) {
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    const bool quoted =
        line.size() >= 2 && (line.front() == '"' || line.front() == '\'') && line.back() == line.front();
    return !line.empty() && (blank(line.front()) || blank(line.back()) || quoted);
}

std::string StoredLine(const std::string& line) {
    return NeedsQuotes(line) ? '"' + line + '"' : line;
}

} // namespace

std::string SettingsPath(const std::string& startupDirectory) {
    return startupDirectory + "/Settings.ini";
}

void LoadSettingsFromFile(const std::string& path, SettingsTarget& target) {
    ApplySettings(IniFile::ReadFromFile(path), target);
}

void LoadChosenSettingsFile(const std::string& path, SettingsTarget& target) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) {
        const int err = path.empty() ? ENOENT : errno;
        if (err == ENOENT || err == ENOTDIR || err == ENAMETOOLONG || err == ELOOP)
            ThrowOpenError(err, path, FileAccess::Read);
    }
    LoadSettingsFromFile(path, target);
}

void ApplySettings(IniFile ini, SettingsTarget& target) {
    target.SetParseFrom(Unwrap(ini.ReadString(kSection, kParseFrom, "")));
    target.SetParseTo(Unwrap(ini.ReadString(kSection, kParseTo, "")));
    target.SetHowManyWinners(StrToInt(ini.ReadString(kSection, kHowManyWinners, "0")));
    target.SetAllowDuplicateWinners(StrToBool(ini.ReadString(kSection, kAllowDuplicateWinners, "0")));
    target.SetEnableVisualEffect(StrToBool(ini.ReadString(kSection, kEnableVisualEffect, "0")));
    target.SetTableNameColumn(Unwrap(ini.ReadString(kSection, kTableNameColumn, "")));
    target.SetTableSeparator(ini.ReadString(kSection, kTableSeparator, ""));
    target.SetTableTicketColumn(Unwrap(ini.ReadString(kSection, kTableTicketColumn, "")));
    target.SetRepeatsAreTickets(StrToBool(ini.ReadString(kSection, kRepeatsAreTickets, "0")));
    target.ClearExcludedCompetitors();
    std::vector<std::string> lines = ExcludedLines(ini, StrToInt(ini.ReadString(kSection, kTotalLines, "0")));
    ini = IniFile();
    target.SetExcludedCompetitors(std::move(lines));
}

void SaveSettingsToFile(const std::string& path, const SettingsValues& values) {
    SaveSettingsToFile(path, values, values.excludedLines);
}

// The file's lines are written back as they are read, and the keys the save
// sets are matched as they pass, by their spelling rather than through a
// table of every key: a profile of a million excluded names is saved without
// being built in memory first. What comes out is what reading the profile,
// StoreSettings() and Serialize() give.
void SaveSettingsToFile(const std::string& path, const SettingsValues& values,
                        std::span<const std::string> excludedLines) {
    struct Fixed {
        std::string_view key;
        std::string value;
        bool addWhenMissing = true; // false: only a key the file holds is set
    };
    const Fixed fixed[] = {
        {kParseFrom, "#" + values.parseFrom + "#"},
        {kParseTo, "#" + values.parseTo + "#"},
        {kHowManyWinners, IntToStr(values.howManyWinners)},
        {kAllowDuplicateWinners, BoolToStr(values.allowDuplicateWinners)},
        {kEnableVisualEffect, BoolToStr(values.enableVisualEffect)},
        // Written once it is on, so that a profile that never used it stays
        // byte for byte as an older version writes it.
        {kRepeatsAreTickets, BoolToStr(values.repeatsAreTickets), values.repeatsAreTickets},
        {kTotalLines, IntToStr(static_cast<int>(excludedLines.size()))},
        {kTableNameColumn, "#" + values.tableNameColumn + "#", !values.tableNameColumn.empty()},
        {kTableSeparator, values.tableSeparator, !values.tableSeparator.empty()},
        {kTableTicketColumn, "#" + values.tableTicketColumn + "#", !values.tableTicketColumn.empty()},
    };
    constexpr size_t kFixed = std::size(fixed);
    const int lineCount = static_cast<int>(excludedLines.size());
    std::vector<bool> written(kFixed + excludedLines.size()); // the key has had its value
    auto writeLine = [&](IniFileWriter& out, std::string_view key, size_t i) {
        const std::string& line = excludedLines[i];
        if (NeedsQuotes(line))
            out.Value(key, {"\"", line, "\""});
        else
            out.Value(key, {line});
    };
    // The keys of the section that were not in it, in the order they are set.
    auto writeMissing = [&](IniFileWriter& out) {
        for (size_t i = 0; i < kFixed; ++i)
            if (!written[i] && fixed[i].addWhenMissing)
                out.Value(fixed[i].key, {fixed[i].value});
        std::string key(kLinePrefix);
        for (size_t i = 0; i < excludedLines.size(); ++i) {
            if (written[kFixed + i])
                continue;
            key.resize(kLinePrefix.size());
            key += std::to_string(i);
            writeLine(out, key, i);
        }
    };

    // The file is made on the first line read, so that a profile that cannot
    // be opened is reported as such, as when it is read whole first.
    std::unique_ptr<IniFileWriter> out;
    enum class Place { Start, CommentBlock, Other, Target, AfterTarget } place = Place::Start;
    auto onLine = [&](const IniLine& line) {
        if (!out)
            out = std::make_unique<IniFileWriter>(path);
        switch (line.kind) {
        case IniLine::Kind::Blank:
            return;
        case IniLine::Kind::Section:
            if (place == Place::Target) {
                writeMissing(*out);
                place = Place::AfterTarget;
            }
            out->Section(line.name);
            if (place != Place::AfterTarget)
                place = IniFile::NamesMatch(line.name, kSection) ? Place::Target : Place::Other;
            return;
        case IniLine::Kind::Comment:
            if (place == Place::Start) {
                out->Section(line.name, true);
                place = Place::CommentBlock;
            } else {
                out->Comment(line.name);
            }
            return;
        case IniLine::Kind::Value:
            if (place == Place::Start)
                return; // text before any section has nowhere to go
            if (place == Place::Target) {
                // Most keys are excluded lines' (no fixed key is spelled as one).
                if (const int i = LineIndex(line.name, lineCount); i >= 0) {
                    if (!written[kFixed + size_t(i)]) {
                        written[kFixed + size_t(i)] = true;
                        writeLine(*out, line.name, size_t(i));
                        return;
                    }
                } else {
                    size_t index = kFixed;
                    for (size_t f = 0; f < kFixed && index == kFixed; ++f)
                        if (IniFile::NamesMatch(line.name, fixed[f].key))
                            index = f;
                    if (index < kFixed && !written[index]) {
                        written[index] = true;
                        out->Value(line.name, {fixed[index].value});
                        return;
                    }
                }
            }
            out->Value(line.name, {line.value});
            return;
        }
    };
    IniFile::ForEachLineOfFile(path, onLine);
    if (!out)
        out = std::make_unique<IniFileWriter>(path);
    if (place == Place::Target) {
        writeMissing(*out);
    } else if (place != Place::AfterTarget) {
        out->Section(kSection);
        writeMissing(*out);
    }
    out->Commit();
}

void StoreSettings(IniFile& ini, const SettingsValues& values) {
    const int total = static_cast<int>(values.excludedLines.size());
    std::vector<std::pair<std::string, std::string>> pairs{
        {std::string(kParseFrom), "#" + values.parseFrom + "#"},
        {std::string(kParseTo), "#" + values.parseTo + "#"},
        {std::string(kHowManyWinners), IntToStr(values.howManyWinners)},
        {std::string(kAllowDuplicateWinners), BoolToStr(values.allowDuplicateWinners)},
        {std::string(kEnableVisualEffect), BoolToStr(values.enableVisualEffect)},
        {std::string(kTotalLines), IntToStr(total)},
    };
    // As the save above: once on, or when the profile holds it already.
    constexpr std::string_view kAbsent = "\x01";
    if (values.repeatsAreTickets || ini.ReadString(kSection, kRepeatsAreTickets, kAbsent) != kAbsent)
        pairs.insert(pairs.end() - 1, {std::string(kRepeatsAreTickets), BoolToStr(values.repeatsAreTickets)});
    // The table keys as the save writes them: when set, or where the profile has them.
    auto hasKey = [&ini](std::string_view key) {
        const IniSection* section = ini.FindSection(kSection);
        return section &&
               std::any_of(section->entries.begin(), section->entries.end(), [key](const IniEntry& e) {
                   return e.kind == IniEntry::Kind::Value && IniFile::NamesMatch(e.key, key);
               });
    };
    if (!values.tableNameColumn.empty() || hasKey(kTableNameColumn))
        pairs.emplace_back(std::string(kTableNameColumn), "#" + values.tableNameColumn + "#");
    if (!values.tableSeparator.empty() || hasKey(kTableSeparator))
        pairs.emplace_back(std::string(kTableSeparator), values.tableSeparator);
    if (!values.tableTicketColumn.empty() || hasKey(kTableTicketColumn))
        pairs.emplace_back(std::string(kTableTicketColumn), "#" + values.tableTicketColumn + "#");
    pairs.reserve(pairs.size() + values.excludedLines.size());
    for (int i = 0; i < total; ++i)
        pairs.emplace_back(LineKey(i), StoredLine(values.excludedLines[static_cast<size_t>(i)]));
    ini.WriteStrings(kSection, pairs);
}

} // namespace sortivo
