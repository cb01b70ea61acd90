#pragma once

#include <span>
#include <string>
#include <vector>

namespace sortivo {

class IniFile;

// What the window's Settings box holds.
struct SettingsValues {
    std::string parseFrom, parseTo;
    int howManyWinners = 1;
    bool allowDuplicateWinners = false, enableVisualEffect = false;
    bool repeatsAreTickets = false;         // "Repeats are extra tickets"
    std::vector<std::string> excludedLines; // the lines of the excluded-competitors box
    // Table files: the name column (a header cell, else a number from 1), the
    // ticket column (the same; empty: none) and the separator ("," ";" "tab";
    // empty: found from the file). Written only when set or already in the
    // profile, under keys an older reader passes over.
    std::string tableNameColumn, tableSeparator, tableTicketColumn;
};

// The controls a load writes into, one step at a time, so that a value that
// fails to convert leaves everything before it applied.
class SettingsTarget {
  public:
    virtual ~SettingsTarget() = default;
    virtual void SetParseFrom(std::string value) = 0;
    virtual void SetParseTo(std::string value) = 0;
    virtual void SetHowManyWinners(int value) = 0; // the window clamps to 1..99999
    virtual void SetAllowDuplicateWinners(bool value) = 0;
    virtual void SetEnableVisualEffect(bool value) = 0;
    // "Repeats are extra tickets"; a target without the setting ignores it.
    virtual void SetRepeatsAreTickets(bool /*value*/) {}
    virtual void ClearExcludedCompetitors() = 0;
    // Fills the emptied box with all its lines in one step.
    virtual void SetExcludedCompetitors(std::vector<std::string> lines) = 0;
    // The table keys; empty when the profile has none.
    virtual void SetTableNameColumn(std::string) {}
    virtual void SetTableTicketColumn(std::string) {}
    virtual void SetTableSeparator(std::string) {}
};

// The default profile: startupDirectory + "/Settings.ini".
std::string SettingsPath(const std::string& startupDirectory);

// Throws sortivo::Error; whatever was applied before the failure stays. A
// profile that does not exist gives every default, as at a first start.
void LoadSettingsFromFile(const std::string& path, SettingsTarget& target);

// The same for a profile the user named: one that does not exist is "File not
// found" (or "Invalid filename" for a missing folder) and nothing is applied.
void LoadChosenSettingsFile(const std::string& path, SettingsTarget& target);

// Keeps what else the profile holds; on failure the old file stays byte for
// byte. Throws sortivo::Error.
void SaveSettingsToFile(const std::string& path, const SettingsValues& values);
// The same with the excluded lines given apart (values.excludedLines is not
// read), for a caller that holds them already and need not copy a million.
void SaveSettingsToFile(const std::string& path, const SettingsValues& values,
                        std::span<const std::string> excludedLines);

// The load and the save on a profile already in memory.
// The load takes the profile over: it is released before the excluded lines
// fill the box, so a profile of a million names is not held twice.
void ApplySettings(IniFile ini, SettingsTarget& target);
void StoreSettings(IniFile& ini, const SettingsValues& values);

// At most this many missing ExcludedCompetitorsLine keys become empty lines in
// one load, so a corrupt or huge ExcludedCompetitorsTotalLines cannot flood the
// box; past it, each further run of missing keys gives a single empty line.
inline constexpr int kMaxMissingExcludedLines = 1000;

} // namespace sortivo
