#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace sortivo::ui {

// Bytes decoded as UTF-8 for the screen, as QString::fromUtf8 does except
// that a leading U+FEFF is kept: a name may start with one.
QString DecodedText(std::string_view bytes);

// Text values are bytes; a control shows them decoded as UTF-8. These two turn
// bytes into a control's text and back without losing any: a byte that is not
// part of valid UTF-8 is shown as the lone surrogate U+DC00 + byte (as
// Python's "surrogateescape" does; it draws as a replacement mark), and so are
// the bytes of the characters a text box would take as line breaks (CR, LF,
// U+2029 and the frame marks U+FDD0 and U+FDD1), so one value stays one line.
// The bytes travel inside the text: through edits, cut and paste, reordered
// lines, undo.
QString ShownText(std::string_view bytes);
std::string BytesOfShown(QStringView shown);

} // namespace sortivo::ui
