// Any bytes as a competitor file. The line splitter fed in blocks of any size
// and the in-memory splitter must both give the lines a plain byte-by-byte
// reading gives; the names cut from them and the pool they fill must follow the
// rules (first match, unique, first-seen order, exclusions), and reading the
// file from disk, in pieces of whole lines, must give that same pool. The pool is then
// saved, with the same or with other patterns, and must hold exactly
// from + name + to + CR LF per entry; read back with the patterns it was saved
// with, every name whose saved line reads as that name must come back.
//
// Input layout: six length bytes (from, to, excluded text, block sizes, and the
// saving from and to; a saving from length with the high bit set saves with
// the reading patterns), then those parts, then the file's bytes.

#include "competitors/competitor_file.h"
#include "competitors/competitor_pool.h"
#include "textio/error.h"
#include "textio/mapped_lines.h"
#include "textio/text_lines.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

using sortivo::CompetitorPool;
using sortivo::ParsePatterns;
using Lines = std::vector<std::string>;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "lines_fuzzer: %s\n", what);
    std::abort();
}

struct Input {
    ParsePatterns patterns, savePatterns;
    Lines excluded;
    std::vector<size_t> blockSizes;
    std::string_view file;
};

Input Split(const uint8_t* data, size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    auto take = [&rest](size_t n) {
        const std::string_view part = rest.substr(0, std::min(n, rest.size()));
        rest.remove_prefix(part.size());
        return part;
    };
    unsigned char header[6] = {};
    const std::string_view head = take(6);
    std::copy(head.begin(), head.end(), header);

    Input in;
    in.patterns.from = take(header[0] % 8);
    in.patterns.to = take(header[1] % 8);
    // The excluded box's lines: split at LF, no empty line after a final LF.
    const std::string_view excluded = take(header[2] % 32);
    for (size_t start = 0; start < excluded.size();) {
        const size_t lf = std::min(excluded.find('\n', start), excluded.size());
        in.excluded.emplace_back(excluded.substr(start, lf - start));
        start = lf + 1;
    }
    // A size byte with the high bit set stands for a larger block.
    for (const char c : take(header[3] % 8)) {
        const auto b = static_cast<unsigned char>(c);
        in.blockSizes.push_back(b & 0x80 ? size_t(b & 0x7F) * 61 : b);
    }
    if (header[4] & 0x80) {
        in.savePatterns = in.patterns;
    } else {
        in.savePatterns.from = take(header[4] % 8);
        in.savePatterns.to = take(header[5] % 8);
    }
    in.file = rest;
    return in;
}

// The rules, one byte at a time: LF, CR and CR LF end a line, LF CR is two
// ends, 0x1A ends the file, an unterminated last line counts.
Lines ReferenceLines(std::string_view bytes) {
    Lines lines;
    std::string line;
    bool open = false;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\x1A')
            break;
        if (c == '\n' || c == '\r') {
            lines.push_back(line);
            line.clear();
            open = false;
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
            continue;
        }
        line += c;
        open = true;
    }
    if (open)
        lines.push_back(line);
    return lines;
}

std::optional<std::string> ReferenceName(const std::string& line, const ParsePatterns& p) {
    std::string rest = line;
    if (!p.from.empty()) {
        const size_t at = line.find(p.from);
        if (at == std::string::npos)
            return std::nullopt;
        rest = line.substr(at + p.from.size());
    }
    if (!p.to.empty()) {
        const size_t at = rest.find(p.to);
        if (at == std::string::npos)
            return std::nullopt;
        rest.resize(at);
    }
    return rest;
}

struct ReferencePool {
    std::set<std::string> excluded, present;
    Lines names;

    void Offer(const std::string& name) {
        if (!excluded.count(name) && present.insert(name).second)
            names.push_back(name);
    }
};

Lines PoolNames(const CompetitorPool& pool) {
    Lines names;
    for (size_t i = 0; i < pool.size(); ++i)
        names.emplace_back(pool.at(i));
    return names;
}

std::string g_dir, g_out, g_in;

void RemoveScratch() {
    ::unlink(g_out.c_str());
    ::unlink(g_in.c_str());
    ::rmdir(g_dir.c_str());
}

std::string ReadFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        Fail("cannot open the saved file");
    std::string bytes;
    char block[4096];
    ssize_t got;
    while ((got = ::read(fd, block, sizeof block)) > 0)
        bytes.append(block, static_cast<size_t>(got));
    ::close(fd);
    return bytes;
}

size_t ScratchEntries() {
    DIR* dir = ::opendir(g_dir.c_str());
    if (!dir)
        Fail("the scratch directory is gone");
    size_t count = 0;
    while (const dirent* e = ::readdir(dir))
        if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..")
            ++count;
    ::closedir(dir);
    return count;
}

Lines SplitInBlocks(const Input& in, bool& ended) {
    Lines lines;
    auto keep = [&lines](std::string_view line) { lines.emplace_back(line); };
    sortivo::LineSplitter splitter;
    const bool anySize =
        std::any_of(in.blockSizes.begin(), in.blockSizes.end(), [](size_t s) { return s > 0; });
    size_t at = 0;
    for (size_t i = 0; anySize && at < in.file.size(); ++i) {
        const size_t size = in.blockSizes[i % in.blockSizes.size()];
        splitter.Feed(in.file.substr(at, size), keep); // an empty block is fed too
        at += std::min(size, in.file.size() - at);
    }
    splitter.Feed(in.file.substr(at), keep);
    splitter.Finish(keep);
    ended = splitter.Ended();
    return lines;
}

// Each piece of the input file and the bytes read once it was taken.
template <class Reader> std::vector<std::pair<std::string, uint64_t>> PiecesOf(size_t readSize) {
    const int fd = ::open(g_in.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        Fail("cannot open the input file");
    std::vector<std::pair<std::string, uint64_t>> pieces;
    Reader reader(fd, readSize);
    while (!reader.Ended()) {
        reader.Read();
        pieces.emplace_back(reader.Piece(), reader.BytesRead());
    }
    ::close(fd);
    return pieces;
}

bool HasLineBreakOrEnd(std::string_view s) {
    return s.find_first_of("\r\n\x1A") != std::string_view::npos;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // tmpfs when there is one: the writer syncs every file it replaces.
    const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::getenv("TMPDIR");
    std::string pattern = std::string(base ? base : "/tmp") + "/lines_fuzzer.XXXXXX";
    if (!::mkdtemp(pattern.data()))
        Fail("cannot make a scratch directory");
    g_dir = pattern;
    g_out = g_dir + "/out.txt";
    g_in = g_dir + "/in.txt";
    std::atexit(RemoveScratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Input in = Split(data, size);
    const ParsePatterns& patterns = in.patterns;
    const Lines expected = ReferenceLines(in.file);

    bool ended = false;
    const Lines lines = SplitInBlocks(in, ended);
    if (lines != expected)
        Fail("the splitter fed in blocks disagrees with a byte-by-byte reading");
    if (ended != (in.file.find('\x1A') != std::string_view::npos))
        Fail("the splitter's end-of-file flag is wrong");
    if (sortivo::SplitTextLines(in.file) != expected)
        Fail("SplitTextLines disagrees with a byte-by-byte reading");

    CompetitorPool pool;
    pool.CaptureExcludedCompetitors(in.excluded);
    ReferencePool reference{{in.excluded.begin(), in.excluded.end()}, {}, {}};
    for (const std::string& line : lines) {
        const std::optional<std::string_view> name = sortivo::ExtractName(line, patterns);
        const std::optional<std::string> want = ReferenceName(line, patterns);
        if (name.has_value() != want.has_value() || (name && *name != *want))
            Fail("ExtractName cut the wrong name");
        if (!name)
            continue;
        if (HasLineBreakOrEnd(*name))
            Fail("a name holds a line break or an end-of-file byte");
        pool.AddCompetitor(*name);
        reference.Offer(*want);
    }
    const Lines names = PoolNames(pool);
    if (names != reference.names)
        Fail("the pool is not the unique, first-seen, non-excluded names");

    // The file as the program reads it: in pieces of whole lines, searched
    // many lines at a time, which must change nothing.
    try {
        {
            const int fd = ::open(g_in.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd < 0 || ::write(fd, in.file.data(), in.file.size()) != static_cast<ssize_t>(in.file.size()))
                Fail("cannot write the input file");
            ::close(fd);
        }
        const std::string_view stream = in.file.substr(0, std::min(in.file.find('\x1A'), in.file.size()));
        for (const size_t readSize : {size_t(1), in.blockSizes.empty() ? size_t(3) : in.blockSizes[0] + 1}) {
            const int fd = ::open(g_in.c_str(), O_RDONLY | O_CLOEXEC);
            std::string joined;
            Lines pieceLines;
            sortivo::ReadWholeLines(
                fd,
                [&](std::string_view piece) {
                    joined.append(piece);
                    for (std::string& line : sortivo::SplitTextLines(piece))
                        pieceLines.push_back(std::move(line));
                },
                readSize);
            ::close(fd);
            if (joined != stream)
                Fail("the pieces of whole lines do not join to the stream");
            if (pieceLines != expected)
                Fail("a piece of whole lines split a line");
            // The file mapped instead of read (it is, when larger than one
            // read): the same pieces and the same count of bytes read.
            if (PiecesOf<sortivo::FileLinesReader>(readSize) != PiecesOf<sortivo::WholeLinesReader>(readSize))
                Fail("the mapped file's pieces are not its reads' pieces");
        }
        CompetitorPool fromFile;
        fromFile.CaptureExcludedCompetitors(in.excluded);
        sortivo::ParseCompetitorFile(g_in, patterns, fromFile);
        if (PoolNames(fromFile) != reference.names)
            Fail("reading the file gave another pool than cutting its lines one by one");
    } catch (const sortivo::Error& e) {
        std::fprintf(stderr, "lines_fuzzer: file error: %s\n", e.what());
        Fail("the input file could not be read");
    }

    try {
        const ParsePatterns& saved = in.savePatterns;
        sortivo::SaveCompetitorsToFile(g_out, saved, pool);
        std::string written;
        for (const std::string& name : names)
            written += saved.from + name + saved.to + "\r\n";
        if (ReadFile(g_out) != written)
            Fail("the saved file is not from + name + to + CR LF per entry");
        if (ScratchEntries() != 2)
            Fail("the save left a temporary file behind");

        CompetitorPool back;
        sortivo::ParseCompetitorFile(g_out, saved, back);
        const Lines backNames = PoolNames(back);
        ReferencePool expectedBack;
        for (const std::string& line : ReferenceLines(written))
            if (const auto name = ReferenceName(line, saved))
                expectedBack.Offer(*name);
        if (backNames != expectedBack.names)
            Fail("reading the saved file back broke the rules");

        // A saved line from + name + to is read as that one line when it holds
        // no line break or end-of-file byte and no earlier line held 0x1A. The
        // leftmost from is then the one at its start, so the name comes back
        // whole exactly when the first `to` in name + to is the appended one
        // (always so when the name was cut with that same `to`).
        const std::set<std::string_view> found(backNames.begin(), backNames.end());
        bool everyNameReturns = true;
        for (const std::string& name : names) {
            const std::string line = saved.from + name + saved.to;
            const bool wholeLine = !HasLineBreakOrEnd(line);
            const bool toWhereWritten = saved.to.empty() || (name + saved.to).find(saved.to) == name.size();
            if (!wholeLine || !toWhereWritten) {
                everyNameReturns = false;
                if (line.find('\x1A') != std::string::npos)
                    break; // nothing after it is read
                continue;
            }
            if (!found.count(name))
                Fail("a name whose saved line reads back as itself was lost");
        }
        if (everyNameReturns && backNames != names)
            Fail("a pool whose every line reads back did not come back the same");
    } catch (const sortivo::Error& e) {
        std::fprintf(stderr, "lines_fuzzer: file error: %s\n", e.what());
        Fail("a scratch file could not be read or written");
    }
    return 0;
}
