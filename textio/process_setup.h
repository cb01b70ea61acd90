#pragma once

#include <string>

namespace sortivo {

// What the program sets up about its own process before anything else runs.
//
// SIGXFSZ is ignored: under a file size limit (ulimit -f) a write past it then
// fails with EFBIG, which a save reports as "Disk Full" while the window and
// its data carry on, instead of the signal ending the program on the spot.
void SetUpProcess();

// The process's current folder as the system names it, byte for byte (a
// folder name need not be UTF-8); empty when it cannot be had.
std::string CurrentDirectory();

} // namespace sortivo
