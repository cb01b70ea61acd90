// Any bytes as a table file. Read side by side in windows and pieces of any
// size, it must give the rows, their lines and the failure that one reading
// from its start gives; the preview of its first rows must agree with those
// rows, and nothing may crash, hang or leak.
//
// Input layout: three bytes (the window's size, the pieces per window, the
// separator: 0 found, 1 ',', 2 ';', 3 tab), then the file's bytes. The name
// column is the header's second cell, else its first; the other column the
// first.

#include "competitors/table_file.h"
#include "textio/error.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "table_fuzzer: %s\n", what);
    std::abort();
}

struct SeenRows final : sortivo::TableRowSink {
    std::vector<std::pair<std::string, std::string>> seen;
    std::vector<uint64_t> lines;
    void Rows(const sortivo::TableRow* rows, size_t count) override {
        for (size_t i = 0; i < count; ++i) {
            seen.emplace_back(std::string(rows[i].name), std::string(rows[i].other));
            lines.push_back(rows[i].line);
        }
    }
};

std::string g_path;

void RemoveScratch() {
    if (!g_path.empty())
        ::unlink(g_path.c_str());
}

template <class Read> std::string Failure(Read&& read) {
    try {
        read();
    } catch (const sortivo::NamedFileError& e) {
        return e.what();
    }
    return {};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::getenv("TMPDIR");
    std::string pattern = std::string(base ? base : "/tmp") + "/table_fuzzer.XXXXXX.csv";
    const int fd = ::mkstemps(pattern.data(), 4);
    if (fd < 0)
        Fail("no scratch file");
    ::close(fd);
    g_path = pattern;
    std::atexit(RemoveScratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    const size_t window = 1 + data[0] % 64;
    const unsigned pieces = 1 + data[1] % 8;
    const char separators[] = {0, ',', ';', '\t'};
    const char separator = separators[data[2] % 4];
    const std::string bytes(reinterpret_cast<const char*>(data) + 3, size - 3);
    {
        FILE* out = std::fopen(g_path.c_str(), "wb");
        if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0)
            Fail("cannot write the scratch file");
    }
    sortivo::TablePreview preview;
    const std::string previewFailure =
        Failure([&] { preview = sortivo::PreviewTableFile(g_path, separator, 3); });
    sortivo::TableRequest request;
    request.separator = separator;
    request.column = preview.header.size() > 1 ? "2" : "1";
    request.otherColumn = "1";

    SeenRows whole, cut;
    const std::string failure = Failure([&] { sortivo::ReadTableFile(g_path, request, whole); });
    const std::string cutFailure =
        Failure([&] { sortivo::detail::ReadTableInPieces(g_path, request, cut, window, pieces); });
    if (failure != cutFailure)
        Fail("the pieces fail otherwise than one reading");
    if (cut.seen != whole.seen || cut.lines != whole.lines)
        Fail("the pieces give other rows than one reading");
    for (size_t i = 1; i < whole.lines.size(); ++i)
        if (whole.lines[i] <= whole.lines[i - 1])
            Fail("the rows' lines do not grow");
    // The preview's rows are the first rows, made one line.
    if (previewFailure.empty() && failure.empty() && !preview.header.empty()) {
        // "2" may be a header cell's text, which comes before the number.
        const size_t column = *sortivo::FindTableColumn(preview.header, request.column);
        for (size_t i = 0; i < preview.rows.size() && i < whole.seen.size(); ++i)
            if (preview.rows[i].size() <= column || preview.rows[i][column] != whole.seen[i].first)
                Fail("the preview shows other cells than the reading gives");
    }
    return 0;
}
