// The simulated ASPI for Win32 of a 9x machine: the module "WNASPI32.DLL" with its two
// exports, answering from the machine's drive bay (host adapters, targets, luns).
#pragma once

namespace sim {

class Machine;

// Makes "WNASPI32.DLL" loadable on `machine` (its missing marks still apply).
void DefineAspiModule(Machine& machine);

} // namespace sim
