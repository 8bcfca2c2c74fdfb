// The drives at the start and at the end of a run in the event log, and the exit code,
// so a log shows what the run found and what it left behind.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sim/drive/content_hash.h"

namespace sim {

class Machine;

// A firmware image a drive's flash may hold, with the name the log gives it.
struct KnownImage {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

// One `drive-initial` per drive: its identity and flash as the run finds them.
void LogInitialState(Machine& machine, const std::vector<KnownImage>& images = {});
// `exit` with the code, then one `drive-final` per drive.
void LogFinalState(Machine& machine, int exitCode, const std::vector<KnownImage>& images = {});

} // namespace sim
