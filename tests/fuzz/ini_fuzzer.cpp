// Reading any bytes as a profile, writing the model back and reading that again
// must give the same model, and writing it a second time the same bytes. The
// values found are fed to the conversions and the whole profile to a load,
// which must stay bounded however large ExcludedCompetitorsTotalLines is.

#include "settings/conversions.h"
#include "settings/ini_file.h"
#include "settings/settings_profile.h"
#include "textio/error.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using sortivo::IniFile;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "ini_fuzzer: %s\n", what);
    std::abort();
}

class CountingTarget : public sortivo::SettingsTarget {
  public:
    void SetParseFrom(std::string) override {}
    void SetParseTo(std::string) override {}
    void SetHowManyWinners(int) override {}
    void SetAllowDuplicateWinners(bool) override {}
    void SetEnableVisualEffect(bool) override {}
    void ClearExcludedCompetitors() override { lines = 0; }
    void SetExcludedCompetitors(std::vector<std::string> set) override { lines += set.size(); }
    size_t lines = 0;
};

void CheckRoundTrip(const IniFile& first) {
    const std::string written = first.Serialize();
    const IniFile second = IniFile::Parse(written);
    if (!(second == first))
        Fail("the model changed after a write and a read");
    if (second.Serialize() != written)
        Fail("writing the same model twice gave different bytes");
}

void ExerciseConversions(std::string_view value) {
    try {
        const int number = sortivo::StrToInt(value);
        if (sortivo::StrToInt(sortivo::IntToStr(number)) != number)
            Fail("an integer did not survive writing and reading");
    } catch (const sortivo::Error&) {
    }
    try {
        sortivo::StrToBool(value);
    } catch (const sortivo::Error&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    IniFile ini = IniFile::Parse(bytes);
    CheckRoundTrip(ini);

    size_t valueEntries = 0;
    for (const sortivo::IniSection& section : ini.Sections()) {
        for (const sortivo::IniEntry& entry : section.entries) {
            if (entry.kind == sortivo::IniEntry::Kind::Value) {
                ++valueEntries;
                ExerciseConversions(IniFile::Unquote(entry.value));
            }
        }
    }

    CountingTarget target;
    try {
        sortivo::ApplySettings(ini, target);
    } catch (const sortivo::Error&) {
    }
    if (target.lines > valueEntries + sortivo::kMaxMissingExcludedLines)
        Fail("a load appended more lines than the profile accounts for");

    // A save into this profile keeps it a fixed point of read and write.
    sortivo::SettingsValues values;
    values.parseFrom = " by ";
    values.howManyWinners = 3;
    values.excludedLines = {"Ann", "", "'Bob'"};
    sortivo::StoreSettings(ini, values);
    CheckRoundTrip(ini);
    return 0;
}
