// The rehearsal of a build before it ships: for every non-empty row of its drive table, a
// simulated PC with one drive of that row's vendor and product at the revisions that
// matter (the row's bounds and one just outside each), updated by the real program once
// with an operator who accepts everything and once silently ("/S"). This header holds the
// plan (which cells, what the build means each to do) and the judgement of what a run
// did; rehearsal_run.h runs the cells.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "package/options.h"
#include "package/package_writer.h"

namespace ostrel_sim::rehearsal {

enum class Mode { Accept, Silent };

// What the build means to happen to a drive.
enum class Intent {
    Update,   // updated with `intendedSlot`'s image
    Either,   // already up to date: updated with that image, or left alone
    Untouched // not offered: nothing written
};

struct DriveIdentity {
    std::string vendor;
    std::string product;
    std::string revision;
    bool oemSignature = false; // the OEM signature in its INQUIRY data
};

struct Cell {
    int slot = 1;      // the slot (1..4) whose row the cell comes from
    int row = 0;       // that row, 0..7 within the slot's group; -1: the group takes every drive
    std::string place; // "low", "high", "below low", "above high", "any drive"
    DriveIdentity drive;
    Mode mode = Mode::Accept;
    Intent intent = Intent::Untouched;
    int intendedSlot = 0; // 1..4; 0 when untouched
};

// The bytes a drive's flash must hold from address 0 after an update with a slot: the
// image the description names as the engine writes it (a packaged image's body where the
// ATAPI engine unpacks it, the image whole otherwise), and the revision the drive then
// reports when the image carries an identity.
struct SlotTarget {
    std::vector<std::uint8_t> bytes;
    std::optional<std::string> revision;
    // Marked 'B' (stored scrambled) but written as stored, without descrambling.
    bool scrambledAsStored = false;
    char marker = 'B';         // the slot's marker, which chooses the ATAPI write method
    std::size_t imageSize = 0; // the image as stored in the slot
};

struct Plan {
    ostrel::Engine engine = ostrel::Engine::Atapi;
    std::vector<SlotTarget> targets; // slots 1..ImageCount
    std::vector<Cell> cells;
    // The button that answers the build's start-up notice ("Yes", or "OK" for the
    // checklist); empty when it shows none. The notice is shown in silent runs too, so the
    // silent pass answers it (and the table says so); any other window stops that run.
    std::string noticeButton;
    // The ANSI code page of the PCs: that of the build's language, so its texts read right.
    int codePage = 1252;
};

// The cells of a build and what it means each to do. `package` is the package the build
// ships (normally made from `build`); its options choose the engine. Throws
// std::runtime_error when the package's options do not decode.
Plan MakePlan(const ostrel::PackageBuild& build, std::span<const std::uint8_t> package);

// What one run did, as seen from outside the program.
struct Observation {
    int exitCode = 0;
    std::string stopped;        // the windows a run waited on with nobody to answer them
    bool crashed = false;       // the run's process died (its message in `stopped`)
    bool written = false;       // the flash changed
    int slotHeld = 0;           // the slot whose target the flash holds; 0: none
    std::string method;         // how the flash was written (WriteMethods' names); empty when it was not
    std::string revisionBefore; // the revision the drive reported before the run
    std::string revisionAfter;  // and after it
    std::string said;           // the program's last text about it (message or label)
    bool asked = false;         // a question about the drive's firmware was shown
};

struct Verdict {
    bool ok = true;
    bool wrongBytes = false;     // written with bytes other than the build's image
    bool silentQuestion = false; // a silent run stopped for a question
    bool wrongMethod = false;    // written by a method the engine does not use for that slot
    std::vector<std::string> problems;
};

// The ways the build's engine writes slot `slot` (1-based) to `drive`: "buffer", "banks",
// "offsets", "download", "packaged blocks", "tray-open blocks" (ATAPI), "IDE registers"
// (port I/O), "kernel driver".
std::vector<std::string> WriteMethods(const Plan& plan, int slot, const DriveIdentity& drive);

Verdict Judge(const Plan& plan, const Cell& cell, const Observation& seen);

struct Result {
    Cell cell;
    Observation seen;
    Verdict verdict;
};

// The table for a terminal: one line per cell, marked cells with "!!" and their problems,
// and a last line counting them.
std::string TerminalTable(const Plan& plan, const std::vector<Result>& results);
// The same as JSON: {"engine", "cells": [...], "marked": N}.
nlohmann::json JsonTable(const Plan& plan, const std::vector<Result>& results);

const char* ModeName(Mode mode);
const char* EngineName(ostrel::Engine engine);

} // namespace ostrel_sim::rehearsal
