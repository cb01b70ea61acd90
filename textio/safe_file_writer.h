#pragma once

#include "textio/unique_fd.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace sortivo {

// Saves a file so that neither a failure nor a crash leaves it half-written,
// and so that it stays the same file to everyone else: owner, group, mode,
// extended attributes and ACLs, file flags, hard links and place are kept.
// No temporary file outlives a crash. A file written in place has a copy of
// its old bytes beside it, NAME.sortivo-old, until its new bytes are on
// disk: a crash meanwhile leaves that copy, with the file old, new or mixed.
// How a save goes is decided when the writer is made (the rule is spelled out
// in safe_file_writer.cpp).
//
// A symbolic link is followed, so the file it points to is saved and the link
// stays; a loop of links is "Invalid filename". A device or a pipe is written
// directly. A writer destroyed without Commit() leaves the file as it was.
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

    // How the save goes, for tests and for whoever wonders.
    enum class Route {
        Replace, // an unnamed file beside the target takes its place when complete
        InPlace, // the bytes are gathered aside, then written over the file itself,
                 // a copy of the old bytes standing beside it meanwhile
        Direct,  // a device or pipe, written as the bytes come
    };
    Route route() const { return route_; }

  private:
    void OpenReplacement(bool exists);
    void FlushBuffer();
    void StartWriteback(uint64_t offset, size_t size) const;
    void CommitReplace();
    void CommitInPlace();
    std::string KeepOldCopy();
    std::string LinkUnderTemporaryName();
    void SyncFolder() const;

    std::string target_;   // the file to save, links followed
    std::string name_;     // its name inside dir_
    UniqueFd dir_;         // its folder
    UniqueFd out_;         // where the bytes go until Commit()
    UniqueFd existing_;    // the file that exists now, open for writing
    std::string tempName_; // out_'s name in dir_ when it has one
    Route route_ = Route::Replace;
    bool exists_ = false;
    std::string buffer_;
    uint64_t written_ = 0;
    bool committed_ = false;
};

} // namespace sortivo
