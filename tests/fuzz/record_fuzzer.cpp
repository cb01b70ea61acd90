// Any bytes as a draw record: parsing either fails with sortivo::Error or
// gives a record that writes out and reads back the same. Any bytes as a name:
// record text escapes and unescapes to the same bytes, and never carries a
// line break, a control byte or a blank at either end.

#include "extraction/draw_record.h"
#include "textio/error.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace sortivo;

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

bool SameRecord(const DrawRecord& a, const DrawRecord& b) {
    if (a.program != b.program || a.localTime != b.localTime || a.utcTime != b.utcTime ||
        a.competitors != b.competitors || a.fingerprint != b.fingerprint ||
        a.winnersAsked != b.winnersAsked || a.allowDuplicates != b.allowDuplicates || a.seed != b.seed ||
        a.entries.size() != b.entries.size())
        return false;
    for (size_t i = 0; i < a.entries.size(); ++i)
        if (a.entries[i].number != b.entries[i].number || a.entries[i].position != b.entries[i].position ||
            a.entries[i].name != b.entries[i].name || a.entries[i].replaces != b.entries[i].replaces)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const std::string escaped = EscapeRecordText(bytes);
    Check(UnescapeRecordText(escaped) == std::string(bytes));
    for (const char c : escaped)
        Check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    Check(escaped.empty() || (escaped.front() != ' ' && escaped.back() != ' '));

    DrawRecord record;
    try {
        record = ParseDrawRecord(bytes);
    } catch (const Error&) {
        return 0;
    }
    // Free-text fields are written as read; only those a forum could not
    // have produced (line breaks, blanks at the ends) may not survive.
    const std::string text = FormatDrawRecord(record);
    Check(SameRecord(ParseDrawRecord(text), record));
    return 0;
}
