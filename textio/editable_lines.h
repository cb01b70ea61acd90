#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sortivo {

// The characters of a line's bytes, as a screen shows them: a valid UTF-8
// sequence is one character, and any other byte is one of its own. The bytes
// of a character that would break a line in a text box (CR, LF, U+2029,
// U+FDD0, U+FDD1) are each one too, so they can be shown one by one.
//
// Where characters start is known from the few bytes before: a byte that can
// open a sequence never continues one, so a line of any length is never read
// from its start to find a character.
size_t CharacterLength(std::string_view line, size_t at);
bool IsCharacterStart(std::string_view line, size_t at);
// The start of the character that holds `offset`, or the next one after it.
size_t CharacterStartAtOrAfter(std::string_view line, size_t offset);
size_t CharacterStartBefore(std::string_view line, size_t offset);

// The lines of an editable box, each kept as the bytes it was given, with a
// cursor, a selection and undo. A line that no edit touches keeps its bytes
// whatever happens around it; bytes that no character takes stay as they are
// through every edit, and bytes an edit brings together into one character
// stay one character: the cursor never lands inside it.
//
// The box always has at least one line; a text that ends with a line break
// ends with an empty line.
class EditableLines {
  public:
    // A place between characters: a line and a byte offset in it.
    struct Position {
        size_t line = 0;
        size_t byte = 0;
        auto operator<=>(const Position&) const = default;
    };

    EditableLines() = default;

    const std::vector<std::string>& Lines() const { return lines_; }
    size_t LineCount() const { return lines_.size(); }

    // Called after each change of the lines: `count` lines from `first`
    // replaced the lines in `removed`.
    std::function<void(size_t first, const std::vector<std::string>& removed, size_t count)> onChange;

    // Replaces everything with these lines (none: one empty line), forgets
    // the undo history and puts the cursor at the end.
    void SetLines(std::vector<std::string> lines);
    // Adds lines after the last one, as one step that undo takes back; the
    // last line is never joined to the first new one.
    void AppendLines(std::vector<std::string> lines);

    Position Anchor() const { return anchor_; }
    Position Cursor() const { return cursor_; }
    bool HasSelection() const { return anchor_ != cursor_; }
    std::pair<Position, Position> Selection() const {
        return {std::min(anchor_, cursor_), std::max(anchor_, cursor_)};
    }
    // Moves the cursor; the anchor stays with `select`, and follows without.
    void MoveCursor(Position to, bool select);
    void Select(Position anchor, Position cursor);

    // The nearest place in the text: the end for a line past the last, and
    // the start of the character at or after the byte.
    Position Clamped(Position at) const;
    Position EndOf(size_t line) const { return {line, lines_[line].size()}; }
    Position End() const { return EndOf(lines_.size() - 1); }
    Position NextCharacter(Position at) const;
    Position PreviousCharacter(Position at) const;

    // Replaces the text between two places with `pieces`, the lines of the
    // new text: the first continues the line where the text starts, the last
    // is followed by the rest of the line where it ends. The cursor goes
    // after the new text. `typing` merges the change with the typing just
    // before it on the same line, into one step for undo.
    void Replace(Position from, Position to, std::vector<std::string> pieces, bool typing = false);
    void ReplaceSelection(std::vector<std::string> pieces, bool typing = false) {
        Replace(anchor_, cursor_, std::move(pieces), typing);
    }

    bool CanUndo() const { return !undo_.empty(); }
    bool CanRedo() const { return !redo_.empty(); }
    // Take a step back or forward again; false when there is none.
    bool Undo();
    bool Redo();

  private:
    // One undoable change: `count` lines from `first` are in the box, and
    // `other` holds the lines they replaced (or, once undone, replace).
    struct Change {
        size_t first = 0;
        size_t count = 0;
        std::vector<std::string> other;
        Position anchorBefore, cursorBefore, cursorAfter;
        bool typing = false;
    };

    void SwapIn(Change& change);
    void Push(Change change);

    std::vector<std::string> lines_{std::string()};
    Position anchor_, cursor_;
    std::vector<Change> undo_, redo_;
};

} // namespace sortivo
