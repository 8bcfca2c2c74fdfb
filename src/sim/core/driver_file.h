// Where a driver's binary path points in the machine's file system.
#pragma once

#include <string>

namespace sim {

class Machine;

// "\??\C:\...", "\SystemRoot\..." and paths relative to the Windows directory
// ("System32\Drivers\x.sys") are understood.
std::string DriverFile(Machine& machine, const std::string& binaryPath);

} // namespace sim
