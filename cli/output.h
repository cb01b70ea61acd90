#pragma once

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
    explicit Output(int fd) : fd_(fd) { buffer_.reserve(2 * kBlock); }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    void Write(std::string_view bytes) {
        buffer_.append(bytes);
        if (buffer_.size() >= kBlock)
            Flush();
    }
    void Flush();

  private:
    static constexpr size_t kBlock = size_t{64} << 10; // what a pipe holds
    int fd_;
    std::string buffer_;
};

} // namespace sortivo::cli
