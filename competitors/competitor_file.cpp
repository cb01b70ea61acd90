#include "competitors/competitor_file.h"

#include "textio/mapped_lines.h"
#include "textio/safe_file_writer.h"
#include "textio/text_lines.h"
#include "textio/text_value.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <memory>
#include <mutex>
#include <sched.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace sortivo {

std::optional<std::string_view> ExtractName(std::string_view line, const ByteSearcher& from,
                                            const ByteSearcher& to) {
    if (!from.empty()) {
        const size_t at = from.Find(line);
        if (at == std::string_view::npos)
            return std::nullopt;
        line.remove_prefix(at + from.size());
    }
    if (!to.empty()) {
        const size_t at = to.Find(line);
        if (at == std::string_view::npos)
            return std::nullopt;
        line = line.substr(0, at);
    }
    return line;
}

std::optional<std::string_view> ExtractName(std::string_view line, const ParsePatterns& patterns) {
    return ExtractName(line, ByteSearcher(patterns.from), ByteSearcher(patterns.to));
}

namespace {

// A `from` holding a line break is matched by no line; every other pattern
// pair is applied to pieces of whole lines, many lines at a time.
bool FromFitsOnALine(const ParsePatterns& patterns) {
    return patterns.from.find_first_of("\r\n") == std::string::npos;
}

// Offers the name of a line that holds `from`, given the rest of the line
// after its first `from`: up to the first `to`, when there is one.
template <class OnName> void OfferName(std::string_view rest, const ByteSearcher& to, OnName& onName) {
    if (to.empty()) {
        onName(rest);
    } else if (const size_t t = to.Find(rest); t != std::string_view::npos) {
        onName(rest.substr(0, t));
    }
}

// The names of the lines of piece[at, end) for a non-empty `from`, `at` being
// a line's start or end, or where no `from` starts before it on its line.
// Lines without `from` are passed over in one search, which is most lines of
// a saved thread.
template <class OnName>
void ScanFrom(std::string_view piece, size_t at, const ByteSearcher& from, const ByteSearcher& to,
              OnName& onName) {
    while (at < piece.size()) {
        const size_t hit = from.Find(piece.substr(at));
        if (hit == std::string_view::npos)
            return;
        // The leftmost match from a line's start is the first on its line.
        const size_t nameStart = at + hit + from.size();
        const size_t breakAt = FindLineBreak(piece.substr(nameStart));
        const size_t lineEnd = breakAt == std::string_view::npos ? piece.size() : nameStart + breakAt;
        OfferName(piece.substr(nameStart, lineEnd - nameStart), to, onName);
        at = lineEnd;
    }
}

#if defined(__x86_64__)
// Whether this processor runs AVX2 instructions.
bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

__attribute__((target("avx2"))) __m256i Load32(const char* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// ScanFrom for a `from` of 2 to 16 bytes, with AVX2, on processors that have
// it: 32 places where `from` may start are tried at once by its first,
// middle and last bytes (as ByteSearcher::Find tries 16), and a line's end,
// and a short `to` with it, are looked for 32 bytes at a time; all in one
// loop over the piece rather than in three searches per name line, whose
// setting up cost as much as the searching. Returns where it stopped, a few
// dozen bytes from the end, for ScanFrom to finish.
template <class OnName>
__attribute__((target("avx2"))) size_t ScanFromAvx2(std::string_view piece, const ByteSearcher& from,
                                                    const ByteSearcher& to, OnName& onName, bool& endByte) {
    const std::string_view needle = from.needle();
    const size_t n = needle.size();
    const char* const bytes = piece.data();
    const __m256i first = _mm256_set1_epi8(needle.front());
    const __m256i middle = _mm256_set1_epi8(needle[n / 2]);
    const __m256i last = _mm256_set1_epi8(needle.back());
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i lf = _mm256_set1_epi8('\n');
    // A short `to` without a line break is looked for in the same blocks as
    // the line's end; any other is searched for once the line's end is known.
    const std::string_view toNeedle = to.needle();
    const size_t m = toNeedle.size();
    const bool toInLoop = m >= 1 && m <= 16 && toNeedle.find_first_of("\r\n") == std::string_view::npos;
    const __m256i toFirst = _mm256_set1_epi8(m ? toNeedle.front() : 0);
    const __m256i toLast = _mm256_set1_epi8(m ? toNeedle.back() : 0);
    // Every byte before the place returned is in a block compared with
    // 0x1A on the way (those of a `from` found are `from`'s), or searched.
    const __m256i endOfFile = _mm256_set1_epi8(0x1A);
    __m256i endBytes = _mm256_setzero_si256();
    size_t at = 0;
    // A step reads from `at` to at + 31 + n - 1.
    while (at + 32 + n - 1 <= piece.size()) {
        const __m256i head = Load32(bytes + at);
        endBytes = _mm256_or_si256(endBytes, _mm256_cmpeq_epi8(head, endOfFile));
        auto starts = static_cast<uint32_t>(_mm256_movemask_epi8(
            _mm256_and_si256(_mm256_cmpeq_epi8(head, first),
                             _mm256_and_si256(_mm256_cmpeq_epi8(Load32(bytes + at + n / 2), middle),
                                              _mm256_cmpeq_epi8(Load32(bytes + at + n - 1), last)))));
        while (starts != 0 && !detail::SameBytes(bytes + at + static_cast<size_t>(__builtin_ctz(starts)) + 1,
                                                 needle.data() + 1, n - 2))
            starts &= starts - 1;
        if (starts == 0) {
            at += 32;
            continue;
        }
        const size_t nameStart = at + static_cast<size_t>(__builtin_ctz(starts)) + n;
        size_t lineEnd = nameStart;
        size_t toAt = std::string_view::npos; // the first `to` on the line, when looked for here
        bool toSearched = toInLoop;           // the line's blocks were all searched for it
        for (;;) {
            if (lineEnd + 32 + (toInLoop ? m - 1 : 0) > piece.size()) {
                toSearched = false;
                const size_t breakAt = FindLineBreak(piece.substr(lineEnd));
                const size_t searchedFrom = lineEnd;
                lineEnd = breakAt == std::string_view::npos ? piece.size() : lineEnd + breakAt;
                endByte = endByte || std::memchr(bytes + searchedFrom, 0x1A, lineEnd - searchedFrom);
                break;
            }
            const __m256i block = Load32(bytes + lineEnd);
            endBytes = _mm256_or_si256(endBytes, _mm256_cmpeq_epi8(block, endOfFile));
            const auto breaks = static_cast<uint32_t>(_mm256_movemask_epi8(
                _mm256_or_si256(_mm256_cmpeq_epi8(block, cr), _mm256_cmpeq_epi8(block, lf))));
            if (toInLoop && toAt == std::string_view::npos) {
                // Places before the line's end where `to` may start, by its
                // first and last bytes (neither is a line break).
                auto places = static_cast<uint32_t>(_mm256_movemask_epi8(
                    _mm256_and_si256(_mm256_cmpeq_epi8(block, toFirst),
                                     _mm256_cmpeq_epi8(Load32(bytes + lineEnd + m - 1), toLast))));
                if (breaks)
                    places &= (breaks & (0u - breaks)) - 1;
                for (; places != 0; places &= places - 1) {
                    const size_t place = lineEnd + static_cast<size_t>(__builtin_ctz(places));
                    if (m <= 2 || detail::SameBytes(bytes + place + 1, toNeedle.data() + 1, m - 2)) {
                        toAt = place;
                        break;
                    }
                }
            }
            if (breaks) {
                lineEnd += static_cast<size_t>(__builtin_ctz(breaks));
                break;
            }
            lineEnd += 32;
        }
        if (toAt != std::string_view::npos)
            onName(piece.substr(nameStart, toAt - nameStart));
        else if (!toSearched)
            OfferName(piece.substr(nameStart, lineEnd - nameStart), to, onName);
        at = lineEnd;
    }
    endByte = endByte || !_mm256_testz_si256(endBytes, endBytes);
    return at;
}
#endif

#if defined(__x86_64__)
// Whether ScanPiece searches for `from` with ScanFromAvx2.
bool ScansWithAvx2(const ByteSearcher& from) {
    return from.size() >= 2 && from.size() <= 16 && HasAvx2();
}
#endif

// Whether ScanPiece, given `endByte`, looks for 0x1A in the piece on the way:
// with a `from` it searches for with AVX2, which reads every byte.
bool ScanFindsEndByte(const ByteSearcher& from, bool fromFitsOnALine) {
#if defined(__x86_64__)
    return fromFitsOnALine && ScansWithAvx2(from) && from.needle().find('\x1A') == std::string_view::npos;
#else
    (void)from;
    (void)fromFitsOnALine;
    return false;
#endif
}

// Offers the name of every line of `piece` (whole lines, no 0x1A), in order,
// exactly as ExtractName cuts it line by line. When ScanFindsEndByte(),
// `endByte` is set if the piece holds 0x1A after all: what was offered is
// then to be dropped.
template <class OnName>
void ScanPiece(std::string_view piece, const ByteSearcher& from, const ByteSearcher& to, OnName&& onName,
               bool* endByte = nullptr) {
    if (from.empty()) {
        // Every line is a candidate, blank ones too: split as text line files
        // are split (a piece never parts a CR LF pair).
        size_t at = 0;
        while (at < piece.size()) {
            const size_t breakAt = FindLineBreak(piece.substr(at));
            const size_t lineEnd = breakAt == std::string_view::npos ? piece.size() : at + breakAt;
            if (const auto name = ExtractName(piece.substr(at, lineEnd - at), from, to))
                onName(*name);
            if (lineEnd == piece.size())
                break;
            at = lineEnd + 1;
            if (piece[lineEnd] == '\r' && at < piece.size() && piece[at] == '\n')
                ++at;
        }
        return;
    }
    size_t at = 0;
#if defined(__x86_64__)
    if (ScansWithAvx2(from)) {
        bool sawEndByte = false;
        at = ScanFromAvx2(piece, from, to, onName, sawEndByte);
        if (endByte)
            *endByte = sawEndByte || std::memchr(piece.data() + at, 0x1A, piece.size() - at);
    }
#endif
    ScanFrom(piece, at, from, to, onName);
}

// The names a file of `fileBytes` will add, judged from what its first piece
// added; bounded, as it only sizes the pool ahead.
size_t ExpectedNames(size_t addedByPiece, size_t pieceBytes, uint64_t fileBytes) {
    constexpr uint64_t kMost = uint64_t{1} << 22;
    if (pieceBytes == 0 || fileBytes <= pieceBytes)
        return 0;
    const double expected =
        static_cast<double>(addedByPiece) * static_cast<double>(fileBytes) / static_cast<double>(pieceBytes);
    return static_cast<size_t>(std::min(expected, static_cast<double>(kMost)));
}

constexpr size_t kReadSize = size_t{1} << 20;

// The names cut out of one part of a piece, with their tags, and their bytes.
// Both filled and refilled piece after piece, on small pages: the names of a
// part are a fraction of its bytes, for which nameBytes has room, and what
// they never reach costs nothing (cleared huge pages cost 6 MB more and no
// time saved, bench/README.md).
struct ScannedPart {
    BigArray<TaggedName> names;
    BigArray<char> nameBytes; // as many as the part holds, at most
    bool untagged = false;    // the names' tags are yet to be worked out
    size_t lineEnds = 0;      // when they are counted
    ScannedPart() {
        names.UseSmallPages();
        nameBytes.UseSmallPages();
    }
};

// A piece read ahead is cut into up to this many parts of whole lines, so
// that the pool's side, when it has caught up, can scan some of them.
constexpr size_t kParts = 8;

// One piece of a competitor file as the reading side leaves it for the pool:
// the names cut out of it, part after part, and its line ends. The names'
// bytes are copied together, so that the pool's side reads a few dense cache
// lines rather than one line of the piece per name, and never reads a
// file's mapping outside a scan, whose copies FileLinesReader::PieceIntact
// vouches for once the whole piece has been scanned. When the reads go
// unwatched (the file is read on a thread of its own), what they have to
// tell the progress comes along, and so does a failure to read.
struct ScannedPiece {
    size_t size = 0; // bytes of the piece; 0: none, the file ended or failed
    std::array<ScannedPart, kParts> parts;
    size_t partCount = 0; // parts[0, partCount) hold its names, in order
    size_t lineEnds = 0;
    bool endsWithLineEnd = true;
    std::vector<uint64_t> readsDone; // bytes read after each read that went into the piece
    std::exception_ptr failure;      // after those reads, reading failed
    bool last = false;               // no piece follows

    size_t NameCount() const {
        size_t count = 0;
        for (size_t i = 0; i < partCount; ++i)
            count += parts[i].names.size();
        return count;
    }
};

// A piece cut into parts of whole lines, each but perhaps the last ending
// with a line end (a CR LF pair whole), in order.
struct PieceParts {
    std::array<std::string_view, kParts> bytes;
    size_t count = 0;
};

// At most `most` parts, cut at the first line end after each of as many
// evenly spaced places, one per kSmallestPart of the piece at most. A line
// that runs past the next place takes that cut with it: a part is then
// longer, never a sliver.
PieceParts CutIntoParts(std::string_view piece, size_t most) {
    constexpr size_t kSmallestPart = size_t{64} << 10;
    const size_t wanted = std::clamp<size_t>(piece.size() / kSmallestPart, 1, std::min(most, kParts));
    PieceParts parts;
    size_t at = 0;
    for (size_t k = 1; k < wanted; ++k) {
        const size_t target = piece.size() / wanted * k;
        if (target < at)
            continue;
        const size_t breakAt = FindLineBreak(piece.substr(target));
        if (breakAt == std::string_view::npos)
            break;
        size_t end = target + breakAt + 1;
        if (piece[end - 1] == '\r' && end < piece.size() && piece[end] == '\n')
            ++end;
        if (end >= piece.size())
            break;
        parts.bytes[parts.count++] = piece.substr(at, end - at);
        at = end;
    }
    parts.bytes[parts.count++] = piece.substr(at);
    return parts;
}

class PieceScanner;

// Lets the pool's side, while it waits for the piece being scanned, scan some
// of that piece's parts itself: the reading side takes them from the front,
// the helper from the back, and the reading side waits for those the helper
// took before it checks the piece and hands it over. The helper thus reads
// the mapping only while the reading side holds the piece, which stays
// mapped all that time, and each part is scanned by one thread alone. Uses
// the mutex and condition of the ring the pieces go round.
class PartSharing {
  public:
    PartSharing(std::mutex& mutex, std::condition_variable& changed) : mutex_(mutex), changed_(changed) {}

    // The reading side. Offers the parts of `piece` for the taking.
    void Offer(const PieceScanner& scanner, const PieceParts& parts, ScannedPiece& piece, bool findEndByte);
    // The next part from the front, or none when all are taken.
    std::optional<size_t> TakeFront();
    // Waits for the parts the helper took and withdraws the offer. Returns
    // whether they met 0x1A; with `rethrow`, throws what one of them threw.
    bool Withdraw(bool rethrow);

    // The pool's side, with the mutex held by `lock`: scans one part from the
    // back, if one is left; returns whether it did.
    bool HelpOnce(std::unique_lock<std::mutex>& lock);

  private:
    std::mutex& mutex_;
    std::condition_variable& changed_;
    // The offer, while there is one:
    const PieceScanner* scanner_ = nullptr;
    PieceParts parts_;
    ScannedPiece* piece_ = nullptr;
    bool findEndByte_ = false;
    size_t front_ = 0, back_ = 0; // parts [front_, back_) are not taken yet
    size_t helping_ = 0;          // parts the helper is scanning
    bool helperEndByte_ = false;
    std::exception_ptr helperFailure_;
};

// The reading side: reads the file a piece of whole lines at a time, cuts the
// names out of each piece and works out their tags.
class PieceScanner {
  public:
    // `progress` watches the reads as they happen. A named file (`mayMap`)
    // of more than one read is mapped rather than read (FileLinesReader),
    // and its names are copied out of each piece. With ahead, the pieces are
    // scanned on another thread than the one that adds them: their reads
    // are noted in the piece instead, for the pool's side to tell, and their
    // names are copied out of the read buffer, which the next piece's reads
    // overwrite. Otherwise the names of a piece read from the file are views
    // into the read buffer, valid until the next call to Next().
    PieceScanner(int fd, const ParsePatterns& patterns, CountLines countLines, ReadProgress* progress,
                 bool ahead, bool mayMap)
        : reader_(fd, kReadSize, ahead ? nullptr : progress, kMaxLineBytes, mayMap), from_(patterns.from),
          to_(patterns.to), fromFitsOnALine_(FromFitsOnALine(patterns)),
          endByte_(ScanFindsEndByte(from_, fromFitsOnALine_) ? FileLinesReader::EndByte::ByCaller
                                                             : FileLinesReader::EndByte::Searched),
          countLines_(countLines == CountLines::Yes), noteReads_(ahead && progress), copyNames_(ahead) {}

    // Fills `piece` with the next piece, or with the failure that ended the
    // file. The names it copies are tagged here unless `tagCopies` is false:
    // then the pool's side tags them (ScannedPart::untagged). With
    // `sharing`, the piece's parts are offered to a helper as well.
    void Next(ScannedPiece& piece, bool tagCopies = true, PartSharing* sharing = nullptr) noexcept {
        DropScan(piece);
        piece.readsDone.clear();
        piece.failure = nullptr;
        try {
            for (;;) {
                do {
                    if (reader_.Read(endByte_) > 0 && noteReads_)
                        piece.readsDone.push_back(reader_.BytesRead());
                } while (reader_.Piece().empty() && !reader_.Ended());
                if (!reader_.Piece().empty() && Scan(reader_.Piece(), piece, tagCopies, sharing)) {
                    // The piece holds 0x1A, which ends the file: cut there.
                    reader_.EndByteInPiece();
                    DropScan(piece);
                    if (!reader_.Piece().empty())
                        Scan(reader_.Piece(), piece, tagCopies, sharing);
                }
                if (reader_.PieceIntact())
                    break;
                // The file changed under the mapping: this piece again, as
                // the file now reads.
                DropScan(piece);
            }
            piece.last = reader_.Ended();
        } catch (...) {
            piece.failure = std::current_exception();
            piece.last = true;
        }
    }

    // Cuts the names out of one part of a piece, copying them and, with
    // `tag`, tagging them. Returns true, with the names of no use, when
    // `findEndByte` and the part turned out to hold 0x1A. Reads nothing but
    // the part and the patterns: any thread may scan a part of its own.
    bool ScanPart(std::string_view bytes, ScannedPart& part, bool tag, bool findEndByte) const {
        if (part.nameBytes.size() < bytes.size())
            part.nameBytes.Resize(bytes.size());
        char* copy = part.nameBytes.data();
        part.untagged = !tag;
        return CutNames(
            bytes, part,
            findEndByte, [&](TaggedName & named, std::string_view name) __attribute__((always_inline)) {
                // Tagged as copied: the file may change under a mapping.
                named = {std::string_view(copy, name.size()),
                         tag ? ByteStringSet::CopyAndTag(copy, name.data(), name.size())
                             : (detail::CopyBytes(copy, name.data(), name.size()), 0u)};
                copy += name.size();
            });
    }

  private:
    // Cuts the names of `bytes`, whole lines, into part.names, each as
    // `name(entry, cut)` fills it in, and counts their line ends when they are
    // counted (a part's lines are whole: the parts' counts add up to the
    // piece's). Returns true, with the names of no use, when `findEndByte`
    // and the bytes turned out to hold 0x1A.
    template <class Name>
    bool CutNames(std::string_view bytes, ScannedPart& part, bool findEndByte, Name&& name) const {
        part.lineEnds = countLines_ ? CountLineEnds(bytes) : 0;
        // Room for as many names as the bytes can hold, each line holding
        // `from` and a line end but perhaps the last, so that they are
        // written through a pointer of our own: the array's size and data,
        // which any byte written might change as far as the compiler knows,
        // would be read again for every name.
        part.names.Resize(bytes.size() / (from_.size() + 1) + 1);
        TaggedName* named = part.names.data();
        bool endByte = false;
        ScanPiece(
            bytes, from_,
            to_, [&](std::string_view cut) __attribute__((always_inline)) { name(*named++, cut); },
            findEndByte ? &endByte : nullptr);
        part.names.Shrink(static_cast<size_t>(named - part.names.data()));
        return endByte;
    }

    // What Scan() took from a piece, dropped.
    static void DropScan(ScannedPiece& piece) {
        piece.size = 0;
        for (ScannedPart& part : piece.parts) {
            part.names.Shrink(0);
            part.untagged = false;
        }
        piece.partCount = 0;
        piece.lineEnds = 0;
    }

    // Returns true, with the names of no use, when the piece turned out to
    // hold 0x1A, which the reader left to the scan to find.
    bool Scan(std::string_view bytes, ScannedPiece& piece, bool tagCopies, PartSharing* sharing) const {
        piece.size = bytes.size();
        if (countLines_)
            piece.endsWithLineEnd = bytes.back() == '\n' || bytes.back() == '\r';
        if (!fromFitsOnALine_) {
            // The file is still read to its end: a read error is reported.
            piece.lineEnds = countLines_ ? CountLineEnds(bytes) : 0;
            return false;
        }
        const bool findEndByte = reader_.EndByteUnsearched();
        bool endByte = false;
        // The names of a mapped piece are copied out of it, as they are
        // only to be trusted once the whole piece has been read.
        if (copyNames_ || reader_.PieceMapped()) {
            endByte = ScanParts(bytes, piece, tagCopies, findEndByte, sharing);
        } else {
            piece.partCount = 1;
            endByte = CutNames(
                bytes, piece.parts[0], findEndByte,
                [](TaggedName & named, std::string_view name) __attribute__((always_inline)) {
                    named = {name, ByteStringSet::TagOf(name)};
                });
        }
        for (size_t i = 0; i < piece.partCount; ++i)
            piece.lineEnds += piece.parts[i].lineEnds;
        return endByte;
    }

    // Scan() of a piece whose names are copied: cut into parts, offered to
    // the helper with `sharing`, each scanned by ScanPart().
    bool ScanParts(std::string_view bytes, ScannedPiece& piece, bool tagCopies, bool findEndByte,
                   PartSharing* sharing) const {
        const PieceParts parts = CutIntoParts(bytes, sharing ? kParts : 1);
        piece.partCount = parts.count;
        bool endByte = false;
        if (!sharing) {
            for (size_t i = 0; i < parts.count; ++i)
                endByte = ScanPart(parts.bytes[i], piece.parts[i], tagCopies, findEndByte) || endByte;
            return endByte;
        }
        sharing->Offer(*this, parts, piece, findEndByte);
        try {
            while (const std::optional<size_t> i = sharing->TakeFront())
                endByte = ScanPart(parts.bytes[*i], piece.parts[*i], tagCopies, findEndByte) || endByte;
        } catch (...) {
            sharing->Withdraw(false); // the helper is done with the piece before it goes
            throw;
        }
        return sharing->Withdraw(true) || endByte;
    }

    FileLinesReader reader_;
    const ByteSearcher from_, to_;
    const bool fromFitsOnALine_;
    // A mapped piece's 0x1A is looked for by the scan that reads it anyway.
    const FileLinesReader::EndByte endByte_;
    const bool countLines_;
    const bool noteReads_;
    const bool copyNames_;
};

void PartSharing::Offer(const PieceScanner& scanner, const PieceParts& parts, ScannedPiece& piece,
                        bool findEndByte) {
    {
        const std::lock_guard lock(mutex_);
        scanner_ = &scanner;
        parts_ = parts;
        piece_ = &piece;
        findEndByte_ = findEndByte;
        front_ = 0;
        back_ = parts.count;
        helperEndByte_ = false;
        helperFailure_ = nullptr;
    }
    changed_.notify_all();
}

std::optional<size_t> PartSharing::TakeFront() {
    const std::lock_guard lock(mutex_);
    if (front_ == back_)
        return std::nullopt;
    return front_++;
}

bool PartSharing::Withdraw(bool rethrow) {
    std::unique_lock lock(mutex_);
    front_ = back_; // nothing more for the taking
    changed_.wait(lock, [&] { return helping_ == 0; });
    piece_ = nullptr;
    scanner_ = nullptr;
    if (rethrow && helperFailure_)
        std::rethrow_exception(std::exchange(helperFailure_, nullptr));
    return helperEndByte_;
}

bool PartSharing::HelpOnce(std::unique_lock<std::mutex>& lock) {
    if (!piece_ || front_ == back_)
        return false;
    const size_t i = --back_;
    ++helping_;
    const PieceScanner& scanner = *scanner_;
    const std::string_view bytes = parts_.bytes[i];
    ScannedPart& part = piece_->parts[i];
    const bool findEndByte = findEndByte_;
    lock.unlock();
    bool endByte = false;
    std::exception_ptr failure;
    try {
        // Tagged here: this side has the time, or it would not be helping.
        endByte = scanner.ScanPart(bytes, part, true, findEndByte);
    } catch (...) {
        failure = std::current_exception();
    }
    lock.lock();
    --helping_;
    helperEndByte_ = helperEndByte_ || endByte;
    if (failure && !helperFailure_)
        helperFailure_ = failure;
    changed_.notify_all();
    return true;
}

// The pool's side: tells the progress what the reads of a piece noted, stops
// where reading failed, offers the piece's names to the pool.
class PieceAdder {
  public:
    PieceAdder(CompetitorPool& pool, ReadProgress* progress, uint64_t fileBytes)
        : pool_(pool), progress_(progress), fileBytes_(fileBytes) {}

    void Add(ScannedPiece& piece) {
        for (const uint64_t done : piece.readsDone)
            if (!progress_->Continue(done, fileBytes_))
                throw ReadCancelled();
        if (piece.failure)
            std::rethrow_exception(piece.failure);
        if (piece.size == 0)
            return;
        summary_.lines += piece.lineEnds;
        lastLineEnded_ = piece.endsWithLineEnd;
        const size_t addedBefore = summary_.names.added;
        if (firstPiece_) // room for them all at once, rather than growing the table step by step
            pool_.Reserve(pool_.size() + piece.NameCount());
        for (size_t p = 0; p < piece.partCount; ++p) {
            ScannedPart& part = piece.parts[p];
            if (part.untagged) // the reading thread had no time to spare: the tags are worked out here
                for (size_t i = 0; i < part.names.size(); ++i)
                    part.names[i].tag = ByteStringSet::TagOf(part.names[i].name);
            pool_.AddCompetitors(part.names.data(), part.names.size(), summary_.names);
        }
        if (firstPiece_) {
            // From the names the first piece added, not all it offered:
            // repeats take no room, and a table larger than needed costs
            // fresh pages, which are slow to come by.
            firstPiece_ = false;
            if (const size_t expected =
                    ExpectedNames(summary_.names.added - addedBefore, piece.size, fileBytes_))
                pool_.Reserve(pool_.size() + expected);
        }
    }

    ParseSummary Summary() const {
        ParseSummary summary = summary_;
        summary.lines += lastLineEnded_ ? 0 : 1; // a last line without a line end
        return summary;
    }

  private:
    CompetitorPool& pool_;
    ReadProgress* progress_;
    uint64_t fileBytes_;
    ParseSummary summary_;
    bool lastLineEnded_ = true;
    bool firstPiece_ = true;
};

// Reads and scans the pieces on a thread of its own while the caller's thread
// adds the names of those before: cutting names and adding them to the pool
// take about as long as each other on a large file. Pieces go round a small
// ring, in order. When the caller's side has caught up and waits for a
// piece, it scans parts of that piece itself (PartSharing), so that neither
// side sits idle while the other has work left. Whatever way the caller's side stops (the end, a failure,
// a cancel), the reading side stops too before this returns; the pool then
// holds exactly the names it would hold had one thread done it all.
// Returns false, having done nothing, when no thread can be had.
bool ScanAhead(PieceScanner& scanner, PieceAdder& adder) {
    constexpr size_t kRing = 2;
    std::array<ScannedPiece, kRing> ring;
    std::mutex mutex;
    std::condition_variable changed;
    size_t scanned = 0; // pieces handed to the caller's side
    size_t added = 0;   // pieces it has done with
    bool stop = false;  // it wants no more
    PartSharing sharing(mutex, changed);

    std::thread reading;
    try {
        reading = std::thread([&] {
            for (bool last = false; !last;) {
                size_t next;
                bool ahead = false; // the caller's side is the slower one
                {
                    std::unique_lock lock(mutex);
                    ahead = scanned - added >= kRing;
                    changed.wait(lock, [&] { return stop || scanned - added < kRing; });
                    if (stop)
                        return;
                    next = scanned;
                }
                // The names are tagged by whichever side has time to spare:
                // this one when it had to wait for room, else the other.
                ScannedPiece& piece = ring[next % kRing];
                scanner.Next(piece, ahead, &sharing);
                last = piece.last;
                {
                    const std::lock_guard lock(mutex);
                    ++scanned;
                }
                changed.notify_all();
            }
        });
    } catch (const std::system_error&) {
        return false;
    }
    struct StopReading {
        std::thread& reading;
        std::mutex& mutex;
        std::condition_variable& changed;
        bool& stop;
        ~StopReading() {
            {
                const std::lock_guard lock(mutex);
                stop = true;
            }
            changed.notify_all();
            reading.join();
        }
    } stopReading{reading, mutex, changed, stop};

    for (size_t next = 0;; ++next) {
        {
            // Waiting for the piece, this side scans what it can of it.
            std::unique_lock lock(mutex);
            while (scanned <= next)
                if (!sharing.HelpOnce(lock))
                    changed.wait(lock);
        }
        ScannedPiece& piece = ring[next % kRing];
        adder.Add(piece);
        if (piece.last)
            return true;
        {
            const std::lock_guard lock(mutex);
            ++added;
        }
        changed.notify_all();
    }
}

// The processors this thread may run on.
int UsableCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return CPU_COUNT(&set);
}

ParseSummary ParseFrom(int fd, const ParsePatterns& patterns, CompetitorPool& pool, ReadProgress* progress,
                       CountLines countLines, bool mayMap) {
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const uint64_t fileBytes = regular ? static_cast<uint64_t>(st.st_size) : 0;
    // A file of more than one read is read ahead on a thread of its own when
    // its lines are searched for `from`: the search then costs about as much
    // as adding the names. A list of names, every line a name, is cut at
    // little cost, and handing its names to another core cost more than it
    // saved (bench/README.md). The reads of a file read ahead are noted for
    // the progress, which hears of them on this thread; other inputs, which
    // can keep a read waiting, are watched as they are read.
    // Only with a second core to run on: on one, the two threads take turns
    // and pay for handing the names over.
    const bool ahead = regular && fileBytes > kReadSize && !patterns.from.empty() && UsableCpus() >= 2;
    // Mapped, likewise, only to be searched for `from`: a list of names
    // would have its names copied out of the mapping, which costs the
    // memory the read buffer saved and no time that the draw could see.
    mayMap = mayMap && !patterns.from.empty();
    if (ahead) {
        PieceScanner scanner(fd, patterns, countLines, progress, true, mayMap);
        PieceAdder adder(pool, progress, fileBytes);
        if (ScanAhead(scanner, adder))
            return adder.Summary();
    }
    PieceScanner scanner(fd, patterns, countLines, progress, false, mayMap);
    PieceAdder adder(pool, progress, fileBytes);
    ScannedPiece piece;
    do {
        scanner.Next(piece);
        adder.Add(piece);
    } while (!piece.last);
    return adder.Summary();
}

} // namespace

ParseSummary ParseCompetitorFile(const std::string& path, const ParsePatterns& patterns, CompetitorPool& pool,
                                 ReadProgress* progress, CountLines countLines) {
    const UniqueFd fd = detail::OpenForReading(path);
    try {
        return ParseFrom(fd.get(), patterns, pool, progress, countLines, true);
    } catch (const LineTooLong&) {
        throw NamedFileError(LineTooLongMessage(path));
    }
}

ParseSummary ParseCompetitorStream(int fd, const ParsePatterns& patterns, CompetitorPool& pool,
                                   CountLines countLines) {
    try {
        return ParseFrom(fd, patterns, pool, nullptr, countLines, false);
    } catch (const LineTooLong&) {
        throw NamedFileError(LineTooLongMessage("standard input"));
    }
}

void SaveCompetitorsToFile(const std::string& path, const ParsePatterns& patterns,
                           const CompetitorPool& pool) {
    SafeFileWriter out(path);
    for (size_t i = 0; i < pool.size(); ++i) {
        out.Write(patterns.from);
        out.Write(pool.at(i));
        out.Write(patterns.to);
        out.Write("\r\n");
    }
    out.Commit();
}

void SaveDrawListToFile(const std::string& path, const CompetitorPool& pool) {
    if (!pool.HasTickets()) {
        SaveCompetitorsToFile(path, ParsePatterns{}, pool);
        return;
    }
    SafeFileWriter out(path);
    for (size_t i = 0; i < pool.size(); ++i) {
        out.Write(std::to_string(pool.TicketsAt(i)));
        out.Write(" ");
        out.Write(pool.at(i));
        out.Write("\r\n");
    }
    out.Commit();
}

} // namespace sortivo
