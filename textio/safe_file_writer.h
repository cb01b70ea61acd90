#pragma once

#include <string>
#include <string_view>

namespace sortivo {

// Writes a file so that it is either replaced whole or not at all: the bytes go
// to a temporary file beside the target, which takes the target's name only on
// Commit(). A writer destroyed without Commit() removes its temporary file and
// leaves any earlier file at the path byte for byte.
//
// A target that exists and is not a regular file (a device such as /dev/full, a
// pipe) cannot be replaced; it is written directly. A symbolic link is followed
// so the file it points to is replaced and the link stays.
//
// Every failure throws sortivo::Error with the user-facing message.
class SafeFileWriter {
  public:
    explicit SafeFileWriter(const std::string& path);
    ~SafeFileWriter();
    SafeFileWriter(const SafeFileWriter&) = delete;
    SafeFileWriter& operator=(const SafeFileWriter&) = delete;

    void Write(std::string_view bytes);
    void Commit();

  private:
    void FlushBuffer();
    void Abandon() noexcept;

    std::string target_;
    std::string temp_; // empty when writing the target directly
    std::string buffer_;
    int fd_ = -1;
    bool committed_ = false;
};

} // namespace sortivo
