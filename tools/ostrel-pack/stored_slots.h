// Slots marked "B" (scrambled) that the built program will nevertheless write as stored,
// without descrambling: the whole build when its engine is port I/O, and a slot whose
// drive table names the drive model written with its tray open. Such a slot sends
// scrambled bytes to the drive, so whoever makes the build is warned (not refused: a
// build may carry such a slot on purpose).
#pragma once

#include <string>
#include <vector>

#include "package/parameter_block.h"

namespace ostrel::pack {

// One line per affected slot, naming the slot and the reason; empty when none is.
std::vector<std::string> StoredScrambledSlotWarnings(const Package& package);

} // namespace ostrel::pack
