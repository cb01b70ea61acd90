#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace sortivo::cli {

// Thrown when whoever read our standard output has gone (`| head -1`): the
// program stops quietly, as a pipeline expects.
struct ReaderGone {};

// Standard output, written in large blocks straight to the descriptor. A
// failed write throws sortivo::Error with the user-facing message ("Disk
// Full"), or ReaderGone for a closed pipe; SIGPIPE must be ignored for that.
class Output {
  public:
    // The buffer is made its full size at once: grown step by step, it would
    // be copied and would touch fresh pages at every step.
    explicit Output(int fd) : fd_(fd), buffer_(new char[2 * kBlock + kSlack]) {}
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Most writes are a name or a line end, a few bytes: copied without a
    // call, as two words that may overlap, into the buffer's slack.
    void Write(std::string_view bytes) {
        const size_t n = bytes.size();
        char* const to = buffer_.get() + used_;
        if (n >= 8 && n <= kSlack) {
            CopyWord(to, bytes.data());
            CopyWord(to + n - 8, bytes.data() + n - 8);
        } else if (n > 0 && n < 8) {
            for (size_t i = 0; i < n; ++i)
                to[i] = bytes[i];
        } else if (n > kBlock) {
            Flush();
            WriteOut(bytes.data(), n);
            return;
        } else if (n != 0) {
            std::memcpy(to, bytes.data(), n);
        }
        used_ += n;
        if (used_ >= kBlock)
            Flush();
    }
    void Flush();

  private:
    static constexpr size_t kBlock = size_t{64} << 10; // what a pipe holds
    static constexpr size_t kSlack = 16;
    static void CopyWord(char* to, const char* from) { std::memcpy(to, from, 8); }
    void WriteOut(const char* p, size_t left);

    int fd_;
    std::unique_ptr<char[]> buffer_; // used_ < kBlock between writes
    size_t used_ = 0;
};

} // namespace sortivo::cli
