#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sortivo {

struct IniEntry {
    enum class Kind { Value, Comment };
    Kind kind = Kind::Value;
    std::string key;   // a comment's whole line
    std::string value; // as stored, quotes included
    bool operator==(const IniEntry&) const = default;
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

    std::vector<IniSection> sections_;
};

} // namespace sortivo
