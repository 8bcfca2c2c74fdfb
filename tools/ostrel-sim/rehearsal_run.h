// Running a rehearsal's cells: each on a simulated PC built in memory for the build's
// engine, with the real program, in a process of its own.
//
// The runs go to child processes (fork) rather than host threads: the program keeps
// process-wide state that two simulated PCs in one process would share — the win layer's
// active system (win::SetActive), the embedded package array the program reads and
// rewrites, the program-wide options (ProgramOptions), the form pointers and the command
// line — so one process runs one PC at a time, and the cores are used by running several
// processes at once.
#pragma once

#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "rehearsal.h"

namespace ostrel_sim::rehearsal {

// The machine description of one cell: the engine's PC with one drive of that identity,
// a flash large enough for the largest image and the plan's code page. Throws
// std::runtime_error for an engine that has no rehearsal machine.
nlohmann::json MachineFor(const Plan& plan, const DriveIdentity& drive);

// Runs one cell in this process: the program with `package`, on the cell's machine.
Observation RunCell(const Plan& plan, const Cell& cell, std::span<const std::uint8_t> package);

// Every cell, up to `jobs` at a time in child processes; runs with the same drive and mode
// are made once. Results come in the order of the plan's cells.
std::vector<Result> RunAll(const Plan& plan, std::span<const std::uint8_t> package, unsigned jobs);

} // namespace ostrel_sim::rehearsal
