/*
 * Turns raw bytes into text a control can show and back again without loss. ShownText decodes in
 * one go when nothing needs hiding, and otherwise walks the bytes, replacing each one that can't
 * stand as it is by a code unit from U+DC00 to U+DCFF. BytesOfShown reverses it, so both sides
 * must agree on that range.
 */
#include "ui/shown_text.h"

#include <QByteArrayView>
#include <QStringDecoder>

namespace sortivo::ui {

namespace {

// Valid UTF-8 never decodes to a lone surrogate, so an escape can't be confused with real text.
constexpr char16_t kEscapeBase = 0xDC00;

// Characters a text box turns into a line break.
bool BreaksLine(char32_t c) {
    return c == U'\r' || c == U'\n' || c == 0x2029 || c == 0xFDD0 || c == 0xFDD1;
}

// The length of the UTF-8 sequence a lead byte opens; 0 when it opens none.
size_t SequenceLength(unsigned char lead) {
    // Continuation bytes, 0xC0, 0xC1 and bytes above 0xF4 give 0. The rest of the sequence is not
    // looked at here, so the caller must still check it.
    return lead < 0x80                    ? 1
           : lead >= 0xC2 && lead <= 0xDF ? 2
           : lead >= 0xE0 && lead <= 0xEF ? 3
           : lead >= 0xF0 && lead <= 0xF4 ? 4
                                          : 0;
}

bool IsEscape(char16_t c) {
    return c >= kEscapeBase && c <= kEscapeBase + 0xFF;
}

} // namespace

QString DecodedText(std::string_view bytes) {
    // QString::fromUtf8 drops a leading U+FEFF: a name may start with one.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
    return decoder(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

QString ShownText(std::string_view bytes) {
    // The three-byte patterns are U+2029, U+FDD0 and U+FDD1; together with CR and LF they must
    // match BreaksLine, or a break would slip through undivided.
    const bool plain = QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())).isValidUtf8() &&
                       bytes.find_first_of("\r\n") == std::string_view::npos &&
                       bytes.find("\xE2\x80\xA9") == std::string_view::npos &&
                       bytes.find("\xEF\xB7\x90") == std::string_view::npos &&
                       bytes.find("\xEF\xB7\x91") == std::string_view::npos;
    if (plain)
        return DecodedText(bytes);
    QString shown;
    shown.reserve(static_cast<qsizetype>(bytes.size()));
    size_t i = 0;
    while (i < bytes.size()) {
        const size_t length = SequenceLength(static_cast<unsigned char>(bytes[i]));
        if (length > 0 && i + length <= bytes.size()) {
            const std::string_view sequence = bytes.substr(i, length);
            if (QByteArrayView(sequence.data(), static_cast<qsizetype>(length)).isValidUtf8()) {
                const QString decoded = DecodedText(sequence);
                // A character beyond U+FFFF decodes to two units, so it is never a break.
                if (!(decoded.size() == 1 && BreaksLine(decoded[0].unicode()))) {
                    shown += decoded;
                    i += length;
                    continue;
                }
                // All bytes of the break are escaped: U+2029 (E2 80 A9) becomes U+DCE2 U+DC80
                // U+DCA9.
                for (char byte : sequence)
                    shown += QChar(char16_t(kEscapeBase + static_cast<unsigned char>(byte)));
                i += length;
                continue;
            }
        }
        // Only one byte is used up, so a good character right after a bad one survives: E2 41
        // gives U+DCE2, then "A".
        shown += QChar(char16_t(kEscapeBase + static_cast<unsigned char>(bytes[i])));
        ++i;
    }
    return shown;
}

std::string BytesOfShown(QStringView shown) {
    std::string bytes;
    qsizetype runStart = 0;
    // Converts the ordinary text since the last escape in one piece, which keeps surrogate pairs
    // whole.
    auto flushRun = [&](qsizetype end) {
        if (end > runStart) {
            const QByteArray utf8 = shown.mid(runStart, end - runStart).toUtf8();
            bytes.append(utf8.constData(), static_cast<size_t>(utf8.size()));
        }
    };
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const char16_t c = shown[i].unicode();
        // A low surrogate right after a high one is half of a real character.
        if (IsEscape(c) && !(i > 0 && QChar::isHighSurrogate(shown[i - 1].unicode()))) {
            flushRun(i);
            bytes += static_cast<char>(c - kEscapeBase);
            runStart = i + 1;
        }
    }
    flushRun(shown.size());
    return bytes;
}

} // namespace sortivo::ui
