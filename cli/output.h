#pragma once

#include "competitors/byte_string_set.h"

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
    explicit Output(int fd) : fd_(fd), buffer_(2 * kBlock, '\0') {}
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    void Write(std::string_view bytes) { WriteLine(bytes, {}); }
    // bytes then end, as two Write()s would, in one go: the lines of a
    // list of names. Short ones are copied without a call.
    [[gnu::always_inline]] void WriteLine(std::string_view bytes, std::string_view end) {
        const size_t size = bytes.size() + end.size();
        if (size > buffer_.size() - used_) {
            WriteLong(bytes, end);
            return;
        }
        char* const at = buffer_.data() + used_;
        detail::CopyBytes(at, bytes.data(), bytes.size());
        detail::CopyBytes(at + bytes.size(), end.data(), end.size());
        used_ += size;
        if (used_ >= kBlock)
            Flush();
    }
    void Flush();

  private:
    static constexpr size_t kBlock = size_t{64} << 10; // what a pipe holds
    // What does not fit in the buffer (a line of more than a block: the
    // buffer is flushed from a block on): the buffer, then bytes, each
    // written in one go, then end.
    void WriteLong(std::string_view bytes, std::string_view end);
    void WriteAll(const char* p, size_t size);

    int fd_;
    std::string buffer_;
    size_t used_ = 0; // bytes of buffer_ waiting to be written
};

} // namespace sortivo::cli
