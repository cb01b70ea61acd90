#pragma once

namespace sortivo {

// What the program sets up about its own process before anything else runs.
//
// SIGXFSZ is ignored: under a file size limit (ulimit -f) a write past it then
// fails with EFBIG, which a save reports as "Disk Full" while the window and
// its data carry on, instead of the signal ending the program on the spot.
void SetUpProcess();

} // namespace sortivo
