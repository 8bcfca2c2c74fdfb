// The firmware images of the package the program runs, in the form the drive receives
// them, so the log can tell whether a drive's flash holds one.
#pragma once

#include <vector>

#include "sim/setup/final_state.h"

namespace ostrel_sim {

// Every slot with an image, named by its new revision. `external`: the program was given
// a firmware file, which it loaded as slot 1 and writes without descrambling. A build
// with the port-I/O engine writes every slot as it is stored.
std::vector<sim::KnownImage> PackageImages(bool external);

} // namespace ostrel_sim
