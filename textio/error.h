#pragma once

#include <stdexcept>
#include <string>

namespace sortivo {

// A failure that ends the command that met it. Its message is exactly what the
// user is shown in the error report, so throw it with the final wording.
class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A failure whose message already names the file it was met on, so that no
// one names it twice.
class NamedFileError : public Error {
  public:
    using Error::Error;
};

// The user-facing message for a failed file operation, from the system's error
// number ("File not found", "Access denied", "Disk Full", ...).
std::string FileErrorMessage(int err);

enum class FileAccess { Read, Write };

// Throws the Error a user should see when opening `path` failed with `err`.
// Tells a missing file ("File not found") from a missing directory on the way
// to it ("Invalid filename").
[[noreturn]] void ThrowOpenError(int err, const std::string& path, FileAccess access);

[[noreturn]] void ThrowFileError(int err);

} // namespace sortivo
