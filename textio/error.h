#pragma once

#include <stdexcept>
#include <string>
#include <utility>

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

// An Error met on one file: the report shows its message, then the file.
// what() is the message alone.
class FileError : public Error {
  public:
    FileError(const std::string& message, std::string path) : Error(message), path_(std::move(path)) {}
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// Runs `command`; an Error it throws comes out as a FileError about `path`
// (one that is already about a file goes on as it is).
template <class Command> void OnFile(const std::string& path, Command&& command) {
    try {
        command();
    } catch (const FileError&) {
        throw;
    } catch (const Error& e) {
        throw FileError(e.what(), path);
    }
}

// The line of an error report that names the file `path`: File: "path", or
// Folder: "path" when it is one. Empty when `message` names it already.
std::string FileReportLine(const std::string& message, const std::string& path);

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
