#pragma once

#include "textio/text_lines.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <sys/stat.h>

namespace sortivo {

namespace detail {

// A read-only mapping of a file's first `size` bytes that the file shrinking
// under it cannot crash. Reading a page that the file no longer has raises
// SIGBUS; for an address in a mapping of this kind, the program's handler
// (installed on the first mapping, passing any other SIGBUS on as before)
// puts zero pages there, from that page to the mapping's end, and marks the
// mapping damaged: the read that faulted goes on and reads zeros, and
// Damaged() tells the owner not to trust what it read.
class GuardedMapping {
  public:
    // Empty when the file cannot be mapped (a file system without mappings)
    // or too many mappings of this kind are open.
    static std::unique_ptr<GuardedMapping> Map(int fd, size_t size);
    GuardedMapping(const GuardedMapping&) = delete;
    GuardedMapping& operator=(const GuardedMapping&) = delete;
    ~GuardedMapping();

    const char* data() const { return data_; }
    size_t size() const { return size_; }
    // Some page was found missing since the mapping was made.
    bool Damaged() const;
    // The pages wholly before `offset` are no longer wanted: they leave the
    // process's memory (what is read of a large file then never adds up).
    void Release(size_t offset);

  private:
    GuardedMapping(const char* data, size_t size, size_t mapped, int region)
        : data_(data), size_(size), mapped_(mapped), region_(region) {}

    const char* data_ = nullptr;
    size_t size_ = 0;
    size_t mapped_ = 0;   // bytes mapped: size_ up to whole pages
    size_t released_ = 0; // pages before this are released
    int region_;          // its entry in the handler's table
};

} // namespace detail

// The read loop of WholeLinesReader, without copying the bytes of a large
// file: a regular file of more than one read, read from its start, is
// mapped, and its pieces are views into the mapping, cut exactly where its
// reads would have cut them (the same pieces, the same progress, the same
// line too long). The read that would meet the file's end, and anything
// after it, is a read of the file, which may have grown since it was
// opened; so is everything from a piece on whose bytes the file no longer
// held: the pieces, joined, are what reading the file gives.
//
// The bytes of a mapped piece are only to be trusted once PieceIntact() says
// so, after the caller has read them all: until then what it took from them
// must be kept apart. When it says no, the caller drops it, and the next
// Read() gives that piece again, read from the file.
class FileLinesReader {
  public:
    // Like WholeLinesReader's; `mayMap` false reads as WholeLinesReader
    // does (an input that others may read or seek too).
    FileLinesReader(int fd, size_t readSize, ReadProgress* progress = nullptr,
                    size_t maxLineBytes = kMaxLineBytes, bool mayMap = true);

    // Who looks for the byte 0x1A in a mapped piece, which ends the file
    // there: the reader, or the caller, who reads every byte of the piece
    // anyway and saves the reader a pass over it.
    enum class EndByte { Searched, ByCaller };

    // Drops the last piece and reads once more: returns the bytes the read
    // took, 0 at the end. Throws as WholeLinesReader does. With
    // EndByte::ByCaller, when EndByteUnsearched() the piece may hold 0x1A:
    // the caller, having met it there, calls EndByteInPiece() and takes the
    // piece anew.
    size_t Read(EndByte endByte = EndByte::Searched);
    bool EndByteUnsearched() const { return endByteUnsearched_; }
    // The piece, which holds 0x1A, is cut there and the file ends, as a
    // search by the reader would have cut it.
    void EndByteInPiece();
    bool Ended() const { return reader_ ? reader_->Ended() : ended_; }
    uint64_t BytesRead() const { return reader_ ? readerStart_ + reader_->BytesRead() : mapped_; }
    std::string_view Piece() const { return reader_ ? reader_->Piece() : piece_; }
    // Whether Piece() is a view into the mapping, which only PieceIntact()
    // vouches for.
    bool PieceMapped() const { return !reader_ && !piece_.empty(); }
    // After a mapped piece has been read: true when the file held those
    // bytes all along (always true of a piece read from the file). False
    // once: the piece is to be dropped, and the next Read() reads it again.
    bool PieceIntact();

  private:
    // Tells the progress of reads from the file as offsets in the whole file.
    struct OffsetProgress : ReadProgress {
        ReadProgress* inner = nullptr;
        uint64_t base = 0;
        bool Continue(uint64_t done, uint64_t total) override { return inner->Continue(base + done, total); }
    };

    // From here on, reads of the file from `offset`, `open` the bytes of
    // the line open there that the mapping gave.
    void ReadFromFile(uint64_t offset, std::string_view open = {});
    // What was read through the mapping up to `end` is what the file holds:
    // no page was found missing, the file is not shorter than `end`, and its
    // modification and change times are those it had when it was mapped.
    bool Holds(uint64_t end) const;

    int fd_;
    size_t readSize_;
    ReadProgress* progress_;
    size_t maxLineBytes_;
    uint64_t total_ = 0;
    timespec mappedModified_{}, mappedChanged_{}; // the file's times when it was mapped
    std::unique_ptr<detail::GuardedMapping> mapping_;
    size_t mapped_ = 0;      // bytes the reads of the mapping have taken
    size_t start_ = 0;       // where the piece starts
    std::string_view piece_; // the mapped piece, or empty
    bool ended_ = false;     // 0x1A was met in the mapping
    bool endByteUnsearched_ = false;
    OffsetProgress offsetProgress_;
    std::optional<WholeLinesReader> reader_;
    uint64_t readerStart_ = 0; // where reader_ began reading
};

} // namespace sortivo
