// ostrel-sim's own exit codes, apart from the program's. A shell sees only the low 8 bits
// of an exit code, and the program's codes arrive there as 0, 1, 2 (258), 3 (259), 4
// (0x40010004) and 194 (3010); ostrel-sim's own codes are chosen so that none of them can
// be mistaken for one of those.
#pragma once

namespace ostrel_sim {

constexpr int kBadSetup = 120;   // a file or option that does not do; nothing ran
constexpr int kRunAborted = 121; // the program waited for an answer no operator gave, or hung

} // namespace ostrel_sim
