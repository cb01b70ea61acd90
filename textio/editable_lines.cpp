#include "textio/editable_lines.h"

#include <iterator>

namespace sortivo {

namespace {

bool Continues(unsigned char byte, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return byte >= low && byte <= high;
}

// The length of the valid UTF-8 sequence at the start of `bytes`, 0 when none
// starts there.
size_t SequenceLength(std::string_view bytes) {
    const auto at = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = at(0);
    if (lead < 0x80)
        return 1;
    // The second byte's range rules out overlong forms, surrogates and
    // anything past U+10FFFF.
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (bytes.size() < length || !Continues(at(1), low, high))
        return 0;
    for (size_t i = 2; i < length; ++i)
        if (!Continues(at(i)))
            return 0;
    return length;
}

// U+2029 and the frame marks U+FDD0 and U+FDD1 break a line in a text box.
bool BreaksLine(std::string_view sequence) {
    return sequence == "\xE2\x80\xA9" || sequence == "\xEF\xB7\x90" || sequence == "\xEF\xB7\x91";
}

} // namespace

size_t CharacterLength(std::string_view line, size_t at) {
    if (at >= line.size())
        return 0;
    const std::string_view rest = line.substr(at, 4);
    const size_t length = SequenceLength(rest);
    if (length == 0 || BreaksLine(rest.substr(0, length)))
        return 1;
    return length;
}

bool IsCharacterStart(std::string_view line, size_t at) {
    if (at == 0 || at >= line.size())
        return at <= line.size();
    // Only a sequence that opened up to three bytes before can hold it.
    for (size_t back = 1; back <= 3 && back <= at; ++back)
        if (CharacterLength(line, at - back) > back)
            return false;
    return true;
}

size_t CharacterStartAtOrAfter(std::string_view line, size_t offset) {
    if (offset >= line.size())
        return line.size();
    while (!IsCharacterStart(line, offset))
        ++offset;
    return offset;
}

size_t CharacterStartBefore(std::string_view line, size_t offset) {
    offset = std::min(offset, line.size());
    if (offset == 0)
        return 0;
    for (size_t back = 4; back >= 1; --back)
        if (back <= offset && CharacterLength(line, offset - back) == back &&
            IsCharacterStart(line, offset - back))
            return offset - back;
    return offset - 1;
}

// ---- content ----------------------------------------------------------------

void EditableLines::SetLines(std::vector<std::string> lines) {
    if (lines.empty())
        lines.emplace_back();
    std::swap(lines_, lines);
    undo_.clear();
    redo_.clear();
    anchor_ = cursor_ = End();
    if (onChange)
        onChange(0, lines, lines_.size());
}

void EditableLines::AppendLines(std::vector<std::string> lines) {
    if (lines.empty())
        return;
    Change change;
    change.first = lines_.size() - 1;
    change.count = 1;
    change.anchorBefore = anchor_;
    change.cursorBefore = cursor_;
    // The last line stays a line of its own unless it is the empty one after
    // a final line break; the new lines end with a line break too.
    if (!lines_.back().empty())
        lines.insert(lines.begin(), lines_.back());
    lines.emplace_back();
    change.other = std::move(lines);
    SwapIn(change);
    anchor_ = cursor_ = change.cursorAfter = End();
    Push(std::move(change));
}

// ---- places -----------------------------------------------------------------

void EditableLines::MoveCursor(Position to, bool select) {
    cursor_ = Clamped(to);
    if (!select)
        anchor_ = cursor_;
}

void EditableLines::Select(Position anchor, Position cursor) {
    anchor_ = Clamped(anchor);
    cursor_ = Clamped(cursor);
}

EditableLines::Position EditableLines::Clamped(Position at) const {
    if (at.line >= lines_.size())
        return End();
    at.byte = CharacterStartAtOrAfter(lines_[at.line], at.byte);
    return at;
}

EditableLines::Position EditableLines::NextCharacter(Position at) const {
    at = Clamped(at);
    const std::string& line = lines_[at.line];
    if (at.byte < line.size())
        return {at.line, at.byte + CharacterLength(line, at.byte)};
    if (at.line + 1 < lines_.size())
        return {at.line + 1, 0};
    return at;
}

EditableLines::Position EditableLines::PreviousCharacter(Position at) const {
    at = Clamped(at);
    if (at.byte > 0)
        return {at.line, CharacterStartBefore(lines_[at.line], at.byte)};
    if (at.line > 0)
        return EndOf(at.line - 1);
    return at;
}

// ---- changes and their undo -------------------------------------------------

void EditableLines::Replace(Position from, Position to, std::vector<std::string> pieces, bool typing) {
    from = Clamped(from);
    to = Clamped(to);
    const Position start = std::min(from, to), end = std::max(from, to);
    if (pieces.empty())
        pieces.emplace_back();
    if (start == end && pieces.size() == 1 && pieces.front().empty())
        return;
    pieces.front().insert(0, lines_[start.line], 0, start.byte);
    const size_t cursorByte = pieces.back().size();
    pieces.back().append(lines_[end.line], end.byte);

    Change change;
    change.first = start.line;
    change.count = end.line - start.line + 1;
    change.anchorBefore = anchor_;
    change.cursorBefore = cursor_;
    change.typing = typing && start == end && pieces.size() == 1;
    change.other = std::move(pieces);
    const size_t added = change.other.size();
    SwapIn(change);
    const size_t cursorLine = start.line + added - 1;
    // Bytes the change brought together may make one character with what
    // was typed: the cursor goes after it, never inside.
    anchor_ = cursor_ =
        change.cursorAfter = {cursorLine, CharacterStartAtOrAfter(lines_[cursorLine], cursorByte)};
    Push(std::move(change));
}

// Puts the change's other lines in place of the `count` lines it covers, and
// keeps those instead: the same call undoes and redoes. All memory is taken
// before the first line moves, so a failure changes nothing.
void EditableLines::SwapIn(Change& change) {
    const size_t out = change.count;
    const size_t in = change.other.size();
    // Room first, growing by half at least: a line added at a time to a
    // million must not move them all each time.
    if (in > out && lines_.capacity() - lines_.size() < in - out)
        lines_.reserve(std::max(lines_.size() + (in - out), lines_.size() + lines_.size() / 2));
    const auto begin = lines_.begin() + static_cast<std::ptrdiff_t>(change.first);
    const auto end = begin + static_cast<std::ptrdiff_t>(out);
    std::vector<std::string> taken(std::make_move_iterator(begin), std::make_move_iterator(end));
    if (in == out) {
        std::move(change.other.begin(), change.other.end(), begin);
    } else {
        const auto at = lines_.erase(begin, end);
        lines_.insert(at, std::make_move_iterator(change.other.begin()),
                      std::make_move_iterator(change.other.end()));
    }
    change.other = std::move(taken);
    change.count = in;
    if (onChange)
        onChange(change.first, change.other, in);
}

void EditableLines::Push(Change change) {
    redo_.clear();
    if (change.typing && !undo_.empty()) {
        // More typing where the last typing left off: one step for undo.
        Change& last = undo_.back();
        if (last.typing && last.first == change.first && last.count == 1 &&
            last.cursorAfter == change.cursorBefore) {
            last.cursorAfter = change.cursorAfter;
            return;
        }
    }
    undo_.push_back(std::move(change));
}

bool EditableLines::Undo() {
    if (undo_.empty())
        return false;
    Change change = std::move(undo_.back());
    undo_.pop_back();
    SwapIn(change);
    anchor_ = Clamped(change.anchorBefore);
    cursor_ = Clamped(change.cursorBefore);
    redo_.push_back(std::move(change));
    return true;
}

bool EditableLines::Redo() {
    if (redo_.empty())
        return false;
    Change change = std::move(redo_.back());
    redo_.pop_back();
    SwapIn(change);
    anchor_ = cursor_ = Clamped(change.cursorAfter);
    undo_.push_back(std::move(change));
    return true;
}

} // namespace sortivo
