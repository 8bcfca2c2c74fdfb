// The ASPI test double's drives: read from wnaspi32.json beside the library, each a drive
// unit of the simulated PC (src/sim/drive) on the system's clock, and the report of their
// final state the check reads when the program has ended.
//
// wnaspi32.json:
//   "timeScale":  how many times faster than the system's clock the drives' time runs
//                 (1 or more; 20 makes a 2 MiB chip's 40 s of erasing and programming 2 s)
//   "drives":     drives as in a machine description's "drives" (identity, "aspi" address,
//                 state at start, "faults", "flash"), each with an "image": a file beside
//                 the library the flash holds at start
// Beside the library the double writes wnaspi32-log.jsonl (one line per command block, as
// the simulated PC's event log has it) and, when the program ends, wnaspi32-report.json
// and each drive's flash contents (wnaspi32-flash-N.bin, N counting the drives from 0).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/drive/drive_unit.h"

struct DoubleDrive {
    std::unique_ptr<sim::Drive> unit;
    int commands = 0;                   // command blocks the drive received
    std::map<std::string, int> opcodes; // by operation code, as two hex digits
};

struct DoubleDescription {
    std::vector<std::unique_ptr<DoubleDrive>> drives;
};

// Throws std::exception naming the file and the field.
std::unique_ptr<DoubleDescription> ReadDoubleDescription(const std::string& folder);
// Writes the report (and the flash files); `description` is null and `error` says why when
// the description could not be read.
void WriteDoubleReport(const std::string& folder, const DoubleDescription* description,
                       const std::string& error);
