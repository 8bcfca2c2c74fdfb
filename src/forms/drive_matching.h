// Drive matching and the drive list: which detected drives this build may update, with
// which image slot, how their firmware compares with the slot's, and the lines of the
// main window's drive list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "forms/drive_engine.h"
#include "package/options.h"
#include "package/parameter_block.h"

namespace ostrel {

// The OEM signature at INQUIRY bytes 84..87 that slot markers '4' and '5' ask about.
inline constexpr char kOemSignature[4] = {'Z', 'E', 'L', 'K'};
inline constexpr int kMaxDriveRows = 16;

// The user-locale ordering of texts that vendor, product and revision comparisons use.
// Like the system's word sort for ASCII: punctuation before digits before letters,
// letters alphabetically with a lower-case letter just before its capital; any other
// byte after the letters, by value. Returns <0, 0 or >0.
int LocaleCompare(std::string_view a, std::string_view b);

// Writes Supported, SlotIndex, Newer, Same and NoUpdate of every record of the engine.
// With LongRevisions the slot's NEW_FW value is cut at byte 7 in the package itself.
void MatchDrives(DriveEngineView& engine, Package& package, const Options& options);

// One line of the drive list for a record; the record's root path may be changed (a
// leading "0" becomes a blank).
std::string DriveLine(DriveRecord& record, DriveEngineView::Kind kind, const Options& options);

struct DriveList {
    std::vector<std::string> Lines;
    std::vector<int> DriveMap;  // row -> drive number
    std::string DetectedDrives; // every line followed by "\n"
    int SelectedRow = -1;       // -1: the list is empty
};

// MatchDrives, then the list's lines, their drive numbers and the row to select: the
// last row of a supported drive, else row 0.
DriveList BuildDriveList(DriveEngineView& engine, Package& package, const Options& options);

} // namespace ostrel
