/*
 * Builds a machine's drives from the "drives" section of its description. ConfigureDrives accepts
 * either a bare array of units or an object holding "aspi" and "units", and applies the "aspi"
 * settings to the machine's drive bay first. Each unit is read by ReadDriveSetup, checked for a
 * reused letter or ASPI address, and added. It may then get a flash state from its "flash" key and
 * an IDE face from its "ide" key, read by ReadIde. Problems are reported through the Reader's Fail
 * with a field path such as drives[2].ide.
 */
#include "sim/drive/drives.h"

#include <cctype>
#include <cstdio>
#include <set>

#include "sim/core/json_text.h"
#include "sim/core/machine.h"
#include "sim/drive/description_reader.h"
#include "sim/drive/drive.h"
#include "sim/drive/drive_flash_config.h"
#include "sim/drive/drive_ide.h"
#include "sim/drive/drive_unit_config.h"

namespace sim {

namespace {

using Json = nlohmann::json;
using Reader = DescriptionReader;

// "ide": where the drive sits on an IDE channel and how its register face behaves.
DriveIdeSetup ReadIde(const Reader& r, const Json& d) {
    r.Keys(d, {"base", "position", "resetMs", "bootMs", "staysBusy", "busyAfterCommands", "noSignature",
               "flashModeStatus", "mailboxStopsAfter", "chipNeverReady", "misreadAddress", "multiwordDma",
               "ultraDma", "keepsDrq", "partMaximumTimes", "chipEraseMs"});
    DriveIdeSetup setup;
    // "base" is the one required key; every other key leaves the DriveIdeSetup default in place
    // when it is absent.
    if (!d.contains("base")) {
        r.Fail("base", "missing");
    }
    // A port base as a number or as hexadecimal text ("0x1F0").
    if (d["base"].is_string()) {
        const std::string text = r.Text(d, "base", 6);
        unsigned value = 0;
        char end = 0;
        // The scan returns 1 only when the hexadecimal number ends the text, because a trailing
        // character fills `end` and makes it 2: "0x1F0" gives 0x1F0 and passes, "0x1F0h" fails,
        // and "1F0" without the prefix returns 0 and fails.
        if (std::sscanf(text.c_str(), "0x%x%c", &value, &end) != 1 || value < 0x100 || value > 0xFFF8) {
            r.Fail("base", "expected a port from 0x100 to 0xFFF8");
        }
        setup.base = static_cast<std::uint16_t>(value);
    } else {
        setup.base = static_cast<std::uint16_t>(r.Number(d, "base", 0x100, 0xFFF8));
    }
    if (d.contains("position")) {
        // Only "slave" maps to 1; "master" gives 0.
        setup.position = r.Choice(d, "position", {"master", "slave"}) == "slave" ? 1 : 0;
    }
    if (d.contains("resetMs")) {
        setup.resetTime = r.Milliseconds(d, "resetMs");
    }
    if (d.contains("bootMs")) {
        setup.bootTime = r.Milliseconds(d, "bootMs");
    }
    if (d.contains("staysBusy")) {
        setup.staysBusy = r.Flag(d, "staysBusy");
    }
    if (d.contains("busyAfterCommands")) {
        setup.busyAfterCommands = static_cast<int>(r.Number(d, "busyAfterCommands", 0, 1000000));
    }
    // The DMA modes selected at power-on: a mode number, or null for none.
    for (const char* field : {"multiwordDma", "ultraDma"}) {
        if (d.contains(field)) {
            const bool multiword = std::string(field) == "multiwordDma";
            (multiword ? setup.multiwordDma : setup.ultraDma) =
                d[field].is_null() ? -1 : static_cast<int>(r.Number(d, field, 0, multiword ? 2 : 5));
        }
    }
    if (d.contains("noSignature")) {
        setup.noSignature = r.Flag(d, "noSignature");
    }
    if (d.contains("keepsDrq")) {
        setup.keepsDrq = r.Flag(d, "keepsDrq");
    }
    if (d.contains("partMaximumTimes")) {
        setup.partMaximumTimes = r.Flag(d, "partMaximumTimes");
    }
    if (d.contains("chipEraseMs")) {
        setup.chipEraseTime = r.Milliseconds(d, "chipEraseMs");
    }
    if (d.contains("flashModeStatus")) {
        // The accepted range 0x71-0x73 covers the statuses FlashModeConfig allows.
        const auto status = r.Number(d, "flashModeStatus", 0x71, 0x73);
        setup.flashMode.status = static_cast<std::uint8_t>(status);
    }
    if (d.contains("mailboxStopsAfter")) {
        setup.flashMode.stopsAnsweringAfter =
            static_cast<int>(r.Number(d, "mailboxStopsAfter", 0, 100000000));
    }
    // Both faults are kept optional so that setup.part is built only when at least one fault key
    // is present; with neither key it stays untouched.
    std::optional<bool> neverReady;
    if (d.contains("chipNeverReady")) {
        neverReady = r.Flag(d, "chipNeverReady");
    }
    std::optional<std::uint32_t> misread;
    if (d.contains("misreadAddress")) {
        misread = static_cast<std::uint32_t>(r.Number(d, "misreadAddress", 0, 0xFFFFFF));
    }
    if (neverReady || misread) {
        // Faults of the part: its row is taken when the face is attached; here only marked.
        SpiPartConfig part;
        part.neverReady = neverReady.value_or(false);
        part.misreadAddress = misread;
        setup.part = part;
        setup.partFaultsOnly = true;
    }
    return setup;
}

// Copies each present key into the bay's ASPI fields and leaves the bay's value for each absent
// key; status and adapters must lie in 0-255.
void ReadAspi(const Reader& r, const Json& a, DriveBay& bay) {
    r.Keys(a, {"status", "adapters", "neverCompletes", "asynchronous"});
    if (a.contains("status")) {
        bay.aspiSupportStatus = static_cast<std::uint8_t>(r.Number(a, "status", 0, 255));
    }
    if (a.contains("adapters")) {
        bay.aspiAdapters = static_cast<int>(r.Number(a, "adapters", 0, 255));
    }
    if (a.contains("neverCompletes")) {
        bay.aspiNeverCompletes = r.Flag(a, "neverCompletes");
    }
    if (a.contains("asynchronous")) {
        bay.aspiAsynchronous = r.Flag(a, "asynchronous");
    }
}

} // namespace

void ConfigureDrives(Machine& machine, const nlohmann::json& drives, const std::string& source) {
    DriveBay& bay = Drives(machine);
    // Starts at the whole section so that a bare array is taken as the unit list.
    const Json* units = &drives;
    if (drives.is_object()) {
        Reader(source, "drives").Keys(drives, {"aspi", "units"});
        if (drives.contains("aspi")) {
            ReadAspi(Reader(source, "drives.aspi"), drives["aspi"], bay);
        }
        // Static, because `units` keeps its address after this block ends; an object without
        // "units" then yields no drives.
        static const Json kNone = Json::array();
        units = drives.contains("units") ? &drives["units"] : &kNone;
    }
    // A bare section that is neither object nor array lands here, and so does a "units" value that
    // is not an array.
    if (!units->is_array()) {
        Reader(source, "drives")
            .Fail("", "expected an array of drives, or an object with \"aspi\" and \"units\"");
    }
    // Letters seen so far. Letter 0 means none and is never inserted, so any number of drives may
    // go without a letter.
    std::set<char> letters;
    for (std::size_t i = 0; i < units->size(); ++i) {
        const Reader r(source, "drives[" + std::to_string(i) + "]");
        DriveSetup setup = ReadDriveSetup((*units)[i], source, "drives[" + std::to_string(i) + "]");
        if (setup.letter != 0 && !letters.insert(setup.letter).second) {
            r.Fail("letter", "drive letter used twice");
        }
        // Checked before AddDrive, so only drives added by earlier units can collide with this
        // address.
        if (setup.aspi && bay.AtAspi(setup.aspi->port, setup.aspi->target, setup.aspi->lun) != nullptr) {
            r.Fail("aspi", "address used twice");
        }
        // `setup` is moved away here; later steps read the unit's JSON again instead.
        Drive& drive = AddDrive(machine, std::move(setup));
        if ((*units)[i].contains("flash")) {
            const std::string where = "drives[" + std::to_string(i) + "]";
            // ReadDriveFlash takes the added drive's model, so this has to come after AddDrive.
            drive.Commands().State().flash =
                ReadDriveFlash((*units)[i]["flash"], drive.Commands().Model(), source, where);
        }
        if ((*units)[i].contains("ide")) {
            const Reader ir = r.Sub("ide");
            DriveIdeSetup ide = ReadIde(ir, (*units)[i]["ide"]);
            try {
                // bay.All().back() is taken as the drive this unit just added; an invalid_argument
                // from AttachIde is turned into a failure at drives[i].ide.
                AttachIde(machine, bay.All().back(), std::move(ide));
            } catch (const std::invalid_argument& e) {
                ir.Fail("", e.what());
            }
        }
    }
}

} // namespace sim
