#pragma once

#include "textio/big_array.h"
#include "textio/error.h"
#include "textio/unique_fd.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sortivo {

// Splits a byte stream into the lines of a text line file, block by block.
//
// A line ends at LF, at CR, or at the pair CR LF (one line end); LF CR is two.
// The byte 0x1A ends the file: bytes before it on its line still form a line.
// A last line without terminator counts; a file ending in a line end has no
// extra empty line after it. Nothing is decoded: no byte-order mark handling,
// TAB and NUL stay in the line. The splitter itself sets lines no length
// limit; the file readers below refuse one longer than kMaxLineBytes.
class LineSplitter {
  public:
    // Feeds the next block of bytes; calls onLine(std::string_view) for every
    // line completed. The view is valid only during the call.
    template <class OnLine> void Feed(std::string_view block, OnLine&& onLine);

    // Ends the stream; emits the unterminated last line, if any.
    template <class OnLine> void Finish(OnLine&& onLine);

    // True once 0x1A was seen: further input is ignored.
    bool Ended() const { return ended_; }

  private:
    template <class OnLine> void EmitSegment(std::string_view seg, bool terminated, OnLine& onLine);

    std::string pending_; // start of a line split across blocks
    bool skipLf_ = false; // the previous block ended with CR
    bool ended_ = false;
};

// The longest line a text line file may hold: 128 MiB, far more than any list
// of names or saved thread has on one line (a name of 100 MB still goes
// through whole). A longer one (a file that is not
// text, a device such as /dev/zero that never ends its line) is refused
// rather than gathered until memory runs out.
inline constexpr size_t kMaxLineBytes = size_t{128} << 20;

// A line longer than kMaxLineBytes. Those who know the file's name pass it
// on as a NamedFileError with LineTooLongMessage().
class LineTooLong : public Error {
  public:
    LineTooLong();
};

// "Line longer than 128 MiB in "<name>"".
std::string LineTooLongMessage(std::string_view name);

// What a long read tells as it goes, and how it is stopped.
class ReadProgress {
  public:
    virtual ~ReadProgress() = default;
    // Called after every block read and, while the input keeps the reader
    // waiting (a pipe, a terminal), about ten times a second. `total` is the
    // file's size, 0 when it has none. Returning false stops the read, which
    // then throws ReadCancelled.
    virtual bool Continue(uint64_t done, uint64_t total) = 0;
};

// The user stopped a read; not a failure.
class ReadCancelled : public std::exception {
  public:
    const char* what() const noexcept override { return "cancelled"; }
};

// Reads the file at `path` in large blocks and calls onLine for every line.
// Throws sortivo::Error with the user-facing message on failure (a
// NamedFileError for a line longer than kMaxLineBytes); lines already
// delivered stay delivered. A named pipe is read as `cat` reads it: until a
// writer has come and gone.
template <class OnLine> void ReadTextLines(const std::string& path, OnLine&& onLine);

// The whole file's bytes, as they are. Throws sortivo::Error.
std::string ReadWholeFile(const std::string& path);

// Reads fd to its end, or to the byte 0x1A, and hands the bytes over in pieces
// that split no line: each piece ends just after a line end (a CR LF pair stays
// whole), except the last, which ends where the stream does. Joined, the pieces
// are the stream up to 0x1A. Reads are at most readSize bytes; a line longer
// than that is gathered whole first, up to maxLineBytes: a longer line
// throws LineTooLong. The descriptor stays open. Throws sortivo::Error with
// the user-facing message, ReadCancelled when `progress` stops the read;
// pieces already handed over stay.
void ReadWholeLines(int fd, const std::function<void(std::string_view)>& onPiece,
                    size_t readSize = size_t{1} << 20, ReadProgress* progress = nullptr,
                    size_t maxLineBytes = kMaxLineBytes);

// All lines of an in-memory text, by the same rules.
std::vector<std::string> SplitTextLines(std::string_view bytes);

// ---- implementation ------------------------------------------------------

template <class OnLine>
void LineSplitter::EmitSegment(std::string_view seg, bool terminated, OnLine& onLine) {
    if (pending_.empty()) {
        if (terminated)
            onLine(seg);
        else
            pending_.assign(seg.data(), seg.size());
        return;
    }
    pending_.append(seg.data(), seg.size());
    if (terminated) {
        onLine(std::string_view(pending_));
        pending_.clear();
    }
}

template <class OnLine> void LineSplitter::Feed(std::string_view block, OnLine&& onLine) {
    if (ended_ || block.empty())
        return;
    if (const void* eof = std::memchr(block.data(), 0x1A, block.size())) {
        block = block.substr(0, static_cast<size_t>(static_cast<const char*>(eof) - block.data()));
        ended_ = true;
    }
    const char* p = block.data();
    const char* const end = p + block.size();
    if (skipLf_ && p < end) {
        skipLf_ = false;
        if (*p == '\n')
            ++p;
    }
    auto find = [end](const char* from, char c) {
        const void* hit = std::memchr(from, c, static_cast<size_t>(end - from));
        return hit ? static_cast<const char*>(hit) : end;
    };
    // Next LF and next CR at or after p; each is searched again only once p has
    // passed it, so the block is scanned about twice in all.
    const char* nextLf = p;
    const char* nextCr = p;
    bool lfKnown = false, crKnown = false;
    while (p < end) {
        if (!lfKnown || (nextLf < p && nextLf != end)) {
            nextLf = find(p, '\n');
            lfKnown = true;
        }
        if (!crKnown || (nextCr < p && nextCr != end)) {
            nextCr = find(p, '\r');
            crKnown = true;
        }
        const char* t = nextLf < nextCr ? nextLf : nextCr;
        if (t == end) {
            EmitSegment(std::string_view(p, static_cast<size_t>(end - p)), false, onLine);
            break;
        }
        EmitSegment(std::string_view(p, static_cast<size_t>(t - p)), true, onLine);
        p = t + 1;
        if (*t == '\r') {
            if (p == end)
                skipLf_ = true; // an LF opening the next block belongs to this CR
            else if (*p == '\n')
                ++p;
        }
    }
}

template <class OnLine> void LineSplitter::Finish(OnLine&& onLine) {
    if (!pending_.empty()) {
        onLine(std::string_view(pending_));
        pending_.clear();
    }
    skipLf_ = false;
}

namespace detail {
// Where the complete lines of bytes end: just after the last LF, or after the
// last CR that is not the final byte (an LF may still follow it). 0 when no line
// is complete. Where a read of whole lines cuts its piece.
size_t CompleteLinesEnd(std::string_view bytes);
// Opens for reading; throws the user-facing Error on failure.
UniqueFd OpenForReading(const std::string& path);
// The one read call: up to size bytes, again when a signal interrupts it;
// returns 0 at end; throws the user-facing Error on failure.
size_t ReadBlock(int fd, char* buffer, size_t size);
constexpr size_t kReadBlockSize = 1 << 20;

// ReadBlock for a read someone watches: `progress` hears of every block and,
// while an input that can keep the reader waiting (a pipe, a terminal) has
// nothing to give, of the wait every tenth of a second. Throws ReadCancelled
// when it says stop. Without a progress, plain ReadBlock, except that a named
// pipe's first read waits for its writer.
class WatchedReads {
  public:
    WatchedReads(int fd, ReadProgress* progress);
    size_t Read(char* buffer, size_t size);

  private:
    void WaitForInput();

    int fd_;
    ReadProgress* progress_;
    uint64_t total_ = 0;
    uint64_t done_ = 0;
    bool canWait_ = false;
    bool awaitWriter_ = false; // a named pipe not read yet
};
} // namespace detail

// The read loop of ReadWholeLines, one read at a time, for a caller that
// must know of each read, such as one that tells a progress on another
// thread: Read(), then Piece() when it is not empty.
class WholeLinesReader {
  public:
    // `progress` is told of every read, as ReadWholeLines tells it; a line
    // longer than maxLineBytes throws LineTooLong.
    WholeLinesReader(int fd, size_t readSize, ReadProgress* progress = nullptr,
                     size_t maxLineBytes = kMaxLineBytes);
    // Goes on from a reading that stopped where fd now is, with `open` the
    // bytes read after its last piece (the start of a line: no line end,
    // but perhaps a CR as its last byte), as if it had read them itself.
    WholeLinesReader(int fd, size_t readSize, ReadProgress* progress, size_t maxLineBytes,
                     std::string_view open);

    // Drops the last piece and reads once more: returns the bytes the read
    // gave, 0 at the end of the input. Throws as ReadWholeLines does.
    size_t Read();
    // The input has ended (its end or 0x1A was read): Read() reads no more.
    bool Ended() const { return ended_; }
    // Every byte the reads gave, 0x1A and what follows it included.
    uint64_t BytesRead() const { return bytesRead_; }
    // The piece the last read completed: the whole lines read since the last
    // piece and, once the input has ended, the rest of it. Empty when the
    // read completed no line.
    std::string_view Piece() const { return {buffer_.data(), pieceEnd_}; }

  private:
    detail::WatchedReads reads_;
    size_t maxLineBytes_;
    size_t readSize_;
    BigArray<char> buffer_; // its size is its capacity
    // buffer_[0, pieceEnd_) is the piece; buffer_[pieceEnd_, length_) the
    // start of a line: it holds no line end, except perhaps a CR as its last
    // byte.
    size_t pieceEnd_ = 0;
    size_t length_ = 0;
    uint64_t bytesRead_ = 0;
    bool ended_ = false;
};

template <class OnLine> void ReadTextLines(const std::string& path, OnLine&& onLine) {
    const UniqueFd fd = detail::OpenForReading(path);
    // The one read loop for text line files; its pieces hold whole lines, so
    // the splitter keeps none of its own.
    LineSplitter splitter;
    try {
        ReadWholeLines(
            fd.get(), [&](std::string_view piece) { splitter.Feed(piece, onLine); }, detail::kReadBlockSize);
    } catch (const LineTooLong&) {
        throw NamedFileError(LineTooLongMessage(path));
    }
    splitter.Finish(onLine);
}

} // namespace sortivo
