// The end of a run in the event log: the exit code, then each drive's identity as it now
// reports it and a hash of its flash, so a log shows what the run left behind.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace sim {

class Machine;

// 64-bit FNV-1a of the bytes, as 16 hex digits.
std::string ContentHash(std::span<const std::uint8_t> bytes);

void LogFinalState(Machine& machine, int exitCode);

} // namespace sim
