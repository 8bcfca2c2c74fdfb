// The fault matrix: every write method of the ATAPI engine, run by the program's own flash
// worker (the write, then the optional revision check and read-back verification), on a
// simulated drive that produces one fault. Each run is classed by the result code the
// worker leaves (what the completion step shows and returns) against what the flash
// holds; a run that reports success while the flash does not hold the image is a false
// success, and there must be none. The table of outcomes (docs/fault-matrix.md) is
// written to the file named by OSTREL_FAULT_MATRIX_OUT. The port-I/O engine has a table of its
// own: its families against the faults of the flash part, the mailbox and the drive.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "flash/mtk_driver.h"
#include "flash/parser.h"
#include "flash/serial_driver.h"
#include "package/image_sums.h"
#include "payload/firmware_layout.h"
#include "payload/mtk_driver.h"
#include "payload/vendor_values.h"
#include "sim/bus/pci_space.h"
#include "sim/core/machine.h"
#include "sim/devices/device_tree.h"
#include "sim/drive/drive.h"
#include "sim/drive/drive_flash.h"
#include "sim/kernel/mtk_kernel_driver.h"
#include "support/flash_rig.h"

namespace {

constexpr std::uint32_t k64K = 64 * 1024;
const char* const kNewRevision = "2.10"; // what the image names in its INQUIRY template

// The stored form of the packaged method: head, body and the body's two sums.
std::vector<std::uint8_t> Packaged(const std::vector<std::uint8_t>& body) {
    std::vector<std::uint8_t> package(ostrel::kPackageHeadSize, 0x11);
    package.insert(package.end(), body.begin(), body.end());
    for (std::uint16_t v : {ostrel::AdditiveSum16(body), ostrel::BsdChecksum16(body)}) {
        package.push_back(static_cast<std::uint8_t>(v));
        package.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return package;
}

// One write method: the drive that makes the worker choose it and the image it writes.
// The worker takes a 128 KiB image as a small image whatever the drive, so the other
// methods write 192 KiB.
struct Method {
    const char* name;
    std::uint32_t size;
    std::function<void(sim::DriveModel&, sim::DriveFlashConfig&)> drive;
    bool packaged = false;
    std::uint32_t damagedAddress = 0x12345; // a buffer address every write of the method carries
};

const std::vector<Method>& Methods() {
    static const std::vector<Method> methods = {
        {"buffer", 3 * k64K, [](auto&, auto&) {}},
        {"banks", 3 * k64K,
         [](auto& model, auto& config) {
             model.extendedInquiry->flags = 0x01;
             config.banked = true;
         },
         false, 0xA345}, // the buffer holds one bank
        {"download", 2 * k64K, [](auto& model, auto&) { model.flashId.reset(); }},
        {"offset", 3 * k64K,
         [](auto& model, auto& config) {
             model.vendorReadBuffer = false;
             config.offsetMethod = true;
         }},
        {"packaged", 2 * k64K, [](auto&, auto&) {}, true},
        {"tray-open", 3 * k64K,
         [](auto& model, auto& config) {
             model.product = std::string(ostrel::kTrayOpenModel);
             config.trayOpenModel = true;
         }},
        {"small image", 2 * k64K, [](auto&, auto&) {}},
    };
    return methods;
}

// One fault the drive produces. A command fault is tried at representative commands of
// the worker's clean run (see Positions); the others once.
struct Fault {
    const char* name;
    std::optional<sim::DriveFault> command; // set for a command fault; its skip is filled in
    std::function<void(sim::DriveFlashConfig&, const Method&, std::uint32_t templateAt)> flash;
    // A fault the drive does not report: only a check after the write can see it.
    bool onlyChecksSee = false;
    // A command fault that only changes a block with data for the host: tried at those only.
    bool dataInOnly = false;
    // The drive is reached through ASPI on a 9x machine instead of the pass-through.
    bool aspi = false;
};

sim::DriveFault CommandFault(std::optional<sim::Sense> sense, sim::Time delay) {
    sim::DriveFault fault;
    fault.sense = sense;
    fault.delay = delay;
    fault.times = 1;
    fault.onArrival = true;
    return fault;
}

// A block whose data phase ends after half of it, answered GOOD; every later one of the
// same bytes too, so that no retry gets the whole answer.
sim::DriveFault ShortTransfer() {
    sim::DriveFault fault = CommandFault(std::nullopt, 0);
    fault.shortTransfer = true;
    fault.times = -1;
    return fault;
}

const std::vector<Fault>& Faults() {
    static const std::vector<Fault> faults = {
        {"none", std::nullopt, [](auto&, auto&, auto) {}},
        {"refused command", CommandFault(sim::sense::kInvalidField, 0), {}},
        {"time-out", CommandFault(std::nullopt, 200000 * sim::kSecond), {}},
        {"unit attention", CommandFault(sim::sense::kPowerOnReset, 0), {}},
        {"damaged buffer byte once", std::nullopt,
         [](auto& config, const Method& m, auto) {
             config.damagedAddress = m.damagedAddress;
             config.damagedTimes = 1;
         }},
        {"damaged buffer byte always", std::nullopt,
         [](auto& config, const Method& m, auto) {
             config.damagedAddress = m.damagedAddress;
             config.damagedTimes = -1;
         }},
        {"page does not program", std::nullopt,
         [](auto& config, auto&, auto) { config.badPages = {0x15000}; }},
        {"page does not program, unnoticed by the drive", std::nullopt,
         [](auto& config, auto&, std::uint32_t templateAt) {
             config.checksProgram = false;
             config.badPages = {templateAt}; // the revision check can see this one too
         },
         true},
        {"no return after commit", std::nullopt, [](auto& config, auto&, auto) { config.comesBack = false; }},
        {"short read (pass-through)", ShortTransfer(), {}, false, true},
        {"short read (ASPI)", ShortTransfer(), {}, false, true, true},
    };
    return faults;
}

// The checks after the write that the worker runs in a row.
struct Checks {
    bool verify = false;
    bool revision = false;
};

enum class Outcome {
    Success,      // success reported, the flash holds the image
    Failure,      // failure reported
    Unseen,       // success reported over a fault only an after-write check could see, none asked
    FalseSuccess, // success reported, the flash does not hold the image
};

struct RunResult {
    Outcome outcome = Outcome::Success;
    std::vector<std::string> identification; // the commands the drive received before the worker's
    std::vector<std::string> cdbs;           // the commands the drive received from the worker
    std::vector<bool> dataIn;                // of each of `cdbs`: whether it asked for data
};

// One command a fault hits: its block and how many identical blocks the drive received
// before it (the identification's included).
struct Position {
    std::string cdb;
    int before = 0;
};

std::vector<std::uint8_t> Hex(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    std::istringstream in(text);
    for (std::string b; in >> b;) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(b, nullptr, 16)));
    }
    return bytes;
}

// The worker's run on a drive with `fault` (hitting `at` for a command fault).
RunResult RunOnce(const Method& method, Checks checks, const Fault& fault, const Position* at) {
    sim::DriveModel model = testrig::Model(0x00);
    sim::DriveFlashConfig config = testrig::FlashConfig(method.size);
    method.drive(model, config);
    const std::uint32_t templateAt = testrig::TemplateAddress(method.size);
    auto image = testrig::MakeImage(method.size, 1, kNewRevision);
    if (std::string(method.name) == "tray-open") {
        std::fill(image.end() - 16, image.end(), 'T'); // printable, as the model wants
    }
    if (fault.flash) {
        fault.flash(config, method, templateAt);
    }
    if (fault.command && at != nullptr) {
        sim::DriveFault hit = *fault.command;
        hit.match = Hex(at->cdb);
        hit.skip = at->before;
        model.faults.push_back(hit);
    }
    testrig::FlashRig rig;
    rig.AddDrive(model, config, fault.aspi);
    EXPECT_TRUE(rig.Open(32768));

    std::vector<std::uint8_t> handed = method.packaged ? Packaged(image) : image;
    ostrel::_STRUCT_THREAD_PARAMETER parameter;
    parameter.device = rig.device.get();
    parameter.image = handed.data();
    parameter.imageSize = static_cast<std::int32_t>(handed.size());
    parameter.plainImage = method.packaged;
    parameter.verifyAfterWrite = checks.verify;
    parameter.checkRevision = checks.revision;
    parameter.newRevision = kNewRevision;
    auto* worker = new ostrel::Parser(parameter);
    worker->FreeOnTerminate = false; // no application here to run its completion
    worker->Start();
    worker->WaitFor();
    delete worker;

    RunResult run;
    const auto events = rig.machine.Log().OfKind("cdb");
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i]["outcome"] != "dropped") {
            (i < rig.start ? run.identification : run.cdbs).push_back(events[i]["cdb"].get<std::string>());
            if (i >= rig.start) {
                run.dataIn.push_back(events[i]["dir"] == "in");
            }
        }
    }
    // Whether the flash holds the image outside the areas the drive protects.
    const auto cells = rig.flash->Chip().Contents();
    bool holds = true;
    std::uint32_t from = 0;
    auto areas = rig.flash->Chip().ProtectedAreas();
    std::sort(areas.begin(), areas.end());
    for (const auto& [first, last] : areas) {
        if (first > from) {
            const std::uint32_t end = std::min(first, method.size);
            holds = holds && std::equal(image.begin() + from, image.begin() + end, cells.begin() + from);
        }
        from = std::max(from, last + 1);
    }
    if (from < method.size) {
        holds = holds && std::equal(image.begin() + from, image.end(), cells.begin() + from);
    }
    // The completion step counts the update as failed when the worker's result is not good
    // or when a written drive does not come back within its wait (TOstrelMain::ComeBack).
    constexpr double kComeBackWait = 30.0;
    const bool reported =
        rig.device->ResultCode == ostrel::kFlashGood && rig.device->WaitUntilReady(kComeBackWait);
    rig.device.reset();
    if (!reported) {
        run.outcome = Outcome::Failure;
    } else if (holds) {
        run.outcome = Outcome::Success;
    } else if (fault.onlyChecksSee && !checks.verify && !checks.revision) {
        run.outcome = Outcome::Unseen;
    } else {
        run.outcome = Outcome::FalseSuccess;
    }
    rig.machine.PowerOff();
    return run;
}

// The commands a command fault is tried at: of every kind of command in the clean run
// (operation code, its sub-code and the control byte of a buffer write), the first and
// the last. Commands of one kind in between take the same road through the program (the
// next chunk of the same loop), so trying each of them would only repeat a cell.
std::vector<Position> Positions(const RunResult& clean, bool dataInOnly) {
    std::map<std::string, int> seen;
    for (const auto& cdb : clean.identification) {
        ++seen[cdb];
    }
    std::vector<Position> all;
    for (std::size_t i = 0; i < clean.cdbs.size(); ++i) {
        const int before = seen[clean.cdbs[i]]++;
        if (!dataInOnly || clean.dataIn[i]) {
            all.push_back({clean.cdbs[i], before});
        }
    }
    const auto kind = [](const std::string& cdb) {
        const auto bytes = Hex(cdb);
        std::string key = cdb.substr(0, 5);
        if (bytes.size() > 9 && bytes[0] == 0x3B) {
            key += "/" + std::to_string(bytes[9]);
        }
        return key;
    };
    std::map<std::string, std::pair<std::size_t, std::size_t>> ends; // kind -> first, last index
    for (std::size_t i = 0; i < all.size(); ++i) {
        auto [it, inserted] = ends.try_emplace(kind(all[i].cdb), i, i);
        it->second.second = i;
    }
    std::set<std::size_t> chosen;
    for (const auto& [key, range] : ends) {
        chosen.insert(range.first);
        chosen.insert(range.second);
    }
    std::vector<Position> positions;
    for (std::size_t i : chosen) {
        positions.push_back(all[i]);
    }
    return positions;
}

// The outcomes of every run of one cell.
struct Cell {
    std::map<Outcome, int> counts;
    Outcome Worst() const { return counts.empty() ? Outcome::Success : counts.rbegin()->first; }
};

// How the table shows an outcome: its colour marker and its name, in the order of Outcome.
struct OutcomeLook {
    const char* marker;
    const char* name;
};
constexpr OutcomeLook kLooks[] = {
    {"🟩", "success"}, {"🟦", "failure"}, {"⬜", "unseen"}, {"🟥", "FALSE SUCCESS"}};

const char* Marker(Outcome outcome) {
    return kLooks[static_cast<int>(outcome)].marker;
}

const char* Name(Outcome outcome) {
    return kLooks[static_cast<int>(outcome)].name;
}

std::string Text(const Cell& cell) {
    std::string text = Marker(cell.Worst());
    for (auto it = cell.counts.rbegin(); it != cell.counts.rend(); ++it) {
        text += std::string(" ") + Name(it->first) + " " + std::to_string(it->second);
    }
    return text;
}

struct Row {
    std::string name;
    std::vector<Cell> cells;
};

// A table's fault names after its first header cell, the line under the header, and a line
// a row.
template <class FaultList> std::string Grid(const FaultList& faults, const std::vector<Row>& rows) {
    std::ostringstream out;
    for (const auto& fault : faults) {
        out << " " << fault.name << " |";
    }
    out << "\n|---|";
    for (std::size_t i = 0; i < faults.size(); ++i) {
        out << "---|";
    }
    out << "\n";
    for (const auto& row : rows) {
        out << "| " << row.name << " |";
        for (const auto& cell : row.cells) {
            out << " " << Text(cell) << " |";
        }
        out << "\n";
    }
    return out.str();
}

std::string MatrixTable(const std::vector<Row>& rows) {
    std::map<Outcome, int> totals;
    for (const auto& row : rows) {
        for (const auto& cell : row.cells) {
            for (const auto& [outcome, n] : cell.counts) {
                totals[outcome] += n;
            }
        }
    }
    std::ostringstream out;
    out << "# The fault matrix\n\n"
        << "Generated by the `FaultMatrix` test (tests/matrix/fault_matrix_test.cpp); do not edit.\n"
        << "Regenerate: `OSTREL_FAULT_MATRIX_OUT=$PWD/docs/fault-matrix.md "
           "build/debug/tests/test_fault_matrix`.\n\n"
        << "Each row is a write method of the ATAPI engine, run by the program's flash worker, with\n"
        << "the read-back verification (+verify) and the revision check (+revision) after it. Each\n"
        << "column is a fault of the simulated drive. A command fault (refused, timed out, unit\n"
        << "attention) hits one command the drive receives from the worker: of every kind of command\n"
        << "of the clean run (operation code, sub-code, control byte of a buffer write) the first and\n"
        << "the last, one run each. A short read hits a command that asks for data, and every later\n"
        << "one of the same bytes: the drive answers GOOD after half of the data, through the\n"
        << "pass-through (which returns the count) or through ASPI on a 9x machine (the manager\n"
        << "reports an underrun). A cell counts its runs by outcome and takes the colour of the worst:\n\n"
        << "- 🟩 **success**: success reported and the flash holds the image;\n"
        << "- 🟦 **failure**: failure reported (result code 42 or 208: the failure message, no restart);\n"
        << "- ⬜ **unseen**: success reported over a page the drive did not program and did not report,\n"
        << "  in a row that asks for no check after the write (nothing the program reads can show it);\n"
        << "- 🟥 **FALSE SUCCESS**: success reported while the flash does not hold the image.\n\n"
        << "Runs: ";
    for (auto it = totals.rbegin(); it != totals.rend(); ++it) {
        out << (it == totals.rbegin() ? "" : ", ") << Name(it->first) << " " << it->second;
    }
    out << ".\n\n| method |";
    out << Grid(Faults(), rows);
    return out.str();
}

// The port-I/O engine: one row per serial flash family (a part of each), run by the program's
// worker through TSerialDriver, against the chip's and the channel's faults.
struct PortFault {
    const char* name;
    const char* ide;       // fields added to the drive's "ide" object
    const char* flash;     // fields added to its "flash" object
    bool usbDrive = false; // a USB CD-ROM device in the device tree besides the drive's own
};

const std::vector<PortFault>& PortFaults() {
    static const std::vector<PortFault> faults = {
        {"none", "", ""},
        {"chip busy for ever", R"(, "chipNeverReady": true)", ""},
        {"page does not program", "", R"(, "badPages": [256])"},
        {"mailbox stops answering", R"(, "mailboxStopsAfter": 60)", ""},
        {"device hangs busy", R"(, "busyAfterCommands": 2)", ""},
        {"byte reads back wrong", R"(, "misreadAddress": 300)", ""},
        {"mailbox stops mid-page", R"(, "mailboxStopsAfter": 400)", ""},
        {"chip erase of 4 s", R"(, "chipEraseMs": 4000)", ""},
        {"device keeps DRQ", R"(, "keepsDrq": true)", ""},
        {"USB CD-ROM device", "", "", true},
    };
    return faults;
}

const std::vector<std::pair<const char*, const char*>>& PortParts() {
    static const std::vector<std::pair<const char*, const char*>> parts = {
        {"family 1 ST M25P080", "13 13"},      {"family 2 SST 25LF040", "BF 44"},
        {"family 2 SST 25VF040B", "BF 8D"},    {"family 2 SST 25VF016B 2 MiB", "BF 41"},
        {"family 3 ATMEL AT25F4096", "1F 64"}, {"family 6 W25X40", "EF 52"},
        {"family 7 S25FL016A 2 MiB", "01 14"}, {"family 8 PM25LV040", "9D 7E"},
        {"family 9 MX25L1605 2 MiB", "C2 14"},
    };
    return parts;
}

Outcome PortRun(const char* part, const PortFault& fault) {
    // A reading of the counter costs 1 ms here, so that the 3-second waits of a hung part or
    // mailbox take few polls; every wait stays bounded by its own limit.
    auto machine = sim::Machine::FromJson(
        nlohmann::json::parse(std::string(R"({"clock": {"counterReadCostNs": 1000000}, "drives": [
            {"name": "burner", "letter": "D", "ide": {"base": "0x170", "position": "slave")") +
                              fault.ide + R"(}, "flash": {"part": ")" + part + "\"" + fault.flash + "}}" +
                              (fault.usbDrive ? R"(, {"name": "usb", "letter": "E"}])" : "]") + R"(,
            "devices": [{"id": "PCI\\IDE", "class": "hdc", "io": ["0x170-0x177"]},
                        {"id": "IDE\\CDROM", "class": "cdrom", "parent": "PCI\\IDE", "drive": "burner"})" +
                              (fault.usbDrive ? R"(,
                        {"id": "USB\\HUB", "class": "{36FC9E60-C465-11CF-8056-444553540000}"},
                        {"id": "USBSTOR\\CDROM", "class": "cdrom", "parent": "USB\\HUB", "drive": "usb"})"
                                              : "") +
                              "]}"),
        "matrix");
    machine->PowerOn();
    auto& chip = sim::Drives(*machine).Find("burner")->Commands().State().flash->Chip();
    chip.Load(std::vector<std::uint8_t>(chip.Size(), 0x00)); // old contents: a missing erase shows
    auto image = testrig::MakeImage(2 * 256 + 40, 3, kNewRevision);
    auto engine = std::make_unique<ostrel::TSerialDriver>();
    EXPECT_TRUE(engine->CreatePortObjects());
    engine->ScanPorts(true);
    ostrel::_STRUCT_THREAD_PARAMETER parameter;
    parameter.portDriver = engine.get();
    parameter.usePortIo = true;
    parameter.driveNumber = 0;
    parameter.image = image.data();
    parameter.imageSize = static_cast<std::int32_t>(image.size());
    auto* worker = new ostrel::Parser(parameter);
    worker->FreeOnTerminate = false;
    worker->Start();
    worker->WaitFor();
    delete worker;
    // The completion step counts the update good only when the engine's code is 0.
    const bool reported = engine->DriveCount > 0 && engine->ErrorCode == 0;
    const bool holds = std::equal(image.begin(), image.end(), chip.Contents().begin());
    engine.reset();
    // The engine's end brings back every CD-ROM device the scan removed.
    for (const auto& node : sim::Devices(*machine).Nodes()) {
        EXPECT_TRUE(node.present) << part << ", " << fault.name << ": " << node.instanceId;
    }
    machine->PowerOff();
    return !reported ? Outcome::Failure : holds ? Outcome::Success : Outcome::FalseSuccess;
}

std::string PortTable(const std::vector<Row>& rows) {
    std::ostringstream out;
    out << "\n## The port-I/O engine\n\n"
        << "Each row is a serial flash family (one part of it), written by the program's worker\n"
        << "through TSerialDriver over the IDE registers (an image of two pages and a part of one, on\n"
        << "a flash holding old bytes), the CD-ROM devices removed by the scan. Each column is a fault\n"
        << "of the part, the controller's mailbox, the drive or the device tree: a part that never\n"
        << "leaves busy after its first write, a page that does not program, a mailbox that stops\n"
        << "answering after 60 commands (in the erase) or after 400 (in the first page), a drive whose\n"
        << "firmware hangs busy after its second packet command, a byte that reads back wrong, a\n"
        << "whole-chip erase of 4 s (longer than some parts' worst case: those fail, the others wait\n"
        << "for it), a drive whose data phases never end (each times out and resets the drive: the\n"
        << "scan lists it, the flash fails), a USB CD-ROM device besides the drive. One run a cell;\n"
        << "after every run each CD-ROM device is back. The family without an erase path (3) fails in\n"
        << "every column.\n\n| part |";
    out << Grid(PortFaults(), rows);
    return out.str();
}

// The kernel-driver engine: one row per kind of parallel part on each family, run by the
// program's worker through MtkDriver and the simulated MediaTek driver, against the part's,
// the driver's and the drive's faults. After every run the CD-ROM devices are started and
// the SiS controller's timing is as it was.
struct MtkFault {
    const char* name;
    const char* flash;       // fields added to the drive's "flash" object
    const char* refuses;     // the request the driver refuses, by name; null for none
    bool neverReady = false; // the drive's firmware never answers
    // Faults of the driver from the machine description's "mtkDriver", set once the drive
    // is listed (so that they meet the flash rather than the first identification).
    const char* driver = nullptr;
};

const std::vector<MtkFault>& MtkFaults() {
    static const std::vector<MtkFault> faults = {
        {"none", "", nullptr},
        {"block fails to write", R"(, "failingBlocks": [{"address": 256, "times": -1}])", nullptr},
        {"byte reads back wrong", R"(, "misreadBytes": [300])", nullptr},
        {"erase fails", R"(, "eraseFails": true)", nullptr},
        {"driver refuses the block write", "", "write"},
        {"driver refuses the byte read", "", "readByte"},
        {"driver refuses the flash ids", "", "readIds"},
        {"drive never becomes ready", "", nullptr, true},
        {"driver refuses the selection", "", nullptr, false,
         R"({"refusedSelections": [{"position": 3, "times": -1}]})"},
        {"status read fails", "", nullptr, false,
         R"({"failingStatusReads": [{"position": 3, "times": -1}]})"},
    };
    return faults;
}

const std::vector<std::pair<const char*, std::pair<const char*, const char*>>>& MtkParts() {
    static const std::vector<std::pair<const char*, std::pair<const char*, const char*>>> parts = {
        {"NT, type 1 AM29F010", {"nt", "01 20"}},
        {"NT, type 0 SST29EE010", {"nt", "BF 07"}},
        {"9x, type 1 AM29F010", {"9x", "01 20"}},
        {"9x, type 0 SST29EE010", {"9x", "BF 07"}},
    };
    return parts;
}

Outcome MtkRun(const char* family, const char* part, const MtkFault& fault) {
    auto machine =
        sim::Machine::FromJson(nlohmann::json::parse(std::string(R"({"os": {"family": ")") + family + R"("},
            "pci": {"hostVendor": "0x1039", "sisIde": {"device": 2, "timing40": 1234, "timing44": 5678}},
            "drives": [{"name": "burner", "letter": "D", "ide": {"base": "0x170", "position": "slave"},
                        "flash": {"parallel": ")" + part +
                                                     "\"" + fault.flash + R"(}}],
            "devices": [{"id": "PCI\\IDE", "class": "hdc"},
                        {"id": "IDE\\CDROM", "class": "cdrom", "parent": "PCI\\IDE", "drive": "burner"}]})"),
                               "matrix");
    machine->PowerOn();
    auto& drive = *sim::Drives(*machine).Find("burner");
    auto& chip = drive.Commands().State().flash->Chip();
    chip.Load(std::vector<std::uint8_t>(chip.Size(), 0x00)); // old contents: a missing erase shows
    if (fault.neverReady) {
        drive.Commands().Restart(std::numeric_limits<sim::Time>::max());
    }
    if (fault.refuses != nullptr) {
        const bool nt = std::string(family) == "nt";
        const auto& codes = nt ? ostrel::mtk::kNtCodes : ostrel::mtk::kVxdCodes;
        const std::string which = fault.refuses;
        const std::uint32_t code = which == "readIds"             ? codes.readFlashIds
                                   : which == "readByte"          ? codes.readFlashByte
                                   : std::string(part) == "BF 07" ? codes.writeBlockType0
                                                                  : codes.writeBlockType1;
        sim::MtkDriverOf(*machine)->Refuse(code);
    }
    auto image = testrig::MakeImage(2 * 128 + 40, 3, kNewRevision);
    auto engine = std::make_unique<ostrel::MtkDriver>();
    engine->InstallDriver();
    engine->SelectDrive(3);
    if (fault.driver != nullptr) {
        // The description's faults, laid onto the driver once the drive is listed.
        const nlohmann::json described = nlohmann::json::parse(fault.driver);
        auto* driver = sim::MtkDriverOf(*machine);
        for (const auto& f : described.value("refusedSelections", nlohmann::json::array())) {
            driver->RefuseSelections(f["position"], f["times"]);
        }
        for (const auto& f : described.value("failingStatusReads", nlohmann::json::array())) {
            driver->FailStatusReads(f["position"], f["times"]);
        }
    }
    ostrel::_STRUCT_THREAD_PARAMETER parameter;
    parameter.mtkDriver = engine.get();
    parameter.useMtk = true;
    parameter.driveNumber = 3;
    parameter.image = image.data();
    parameter.imageSize = static_cast<std::int32_t>(image.size());
    parameter.mtkRequest.writeFlash = true;
    parameter.mtkRequest.imageSize = parameter.imageSize;
    auto* worker = new ostrel::Parser(parameter);
    worker->FreeOnTerminate = false;
    worker->Start();
    worker->WaitFor();
    delete worker;
    // The completion step counts the update good only when the engine's code is 0; the
    // update starts only with a drive listed.
    const bool reported = engine->PresentCount() > 0 && engine->FlashResult == 0;
    const bool holds = std::equal(image.begin(), image.end(), chip.Contents().begin());
    for (const auto& node : sim::Devices(*machine).Nodes()) {
        EXPECT_TRUE(node.present) << family << " " << part << ", " << fault.name << ": " << node.instanceId;
    }
    auto& pci = sim::Pci(*machine);
    EXPECT_EQ(pci.Read(pci.SisAddress() | 0x40), 1234u) << family << " " << part << ", " << fault.name;
    EXPECT_EQ(pci.Read(pci.SisAddress() | 0x44), 5678u) << family << " " << part << ", " << fault.name;
    engine.reset();
    machine->PowerOff();
    return !reported ? Outcome::Failure : holds ? Outcome::Success : Outcome::FalseSuccess;
}

std::string MtkTable(const std::vector<Row>& rows) {
    std::ostringstream out;
    out << "\n## The kernel-driver engine\n\n"
        << "Each row is a kind of parallel part (type 1: erased whole first; type 0: page writes) on\n"
        << "one family, written by the program's worker through MtkDriver and the MediaTek driver (an\n"
        << "image of two blocks and a part of one, on a flash holding old bytes). Each column is a\n"
        << "fault of the part, the driver or the drive: a block whose writes all fail, a byte that\n"
        << "reads back wrong, a chip erase that fails (type 1 parts only erase), the driver refusing\n"
        << "a request, a drive whose firmware never answers, the driver refusing to select the drive\n"
        << "(it stays on its earlier selection) or failing its status reads (both from once the drive\n"
        << "is listed). One run a cell; after every run the CD-ROM devices are started and the\n"
        << "controller's timing is as it was.\n\n| part |";
    out << Grid(MtkFaults(), rows);
    return out.str();
}

TEST(FaultMatrix, NoFaultOfTheDriveEndsInAFalseSuccess) {
    std::vector<Row> rows;
    for (const Method& method : Methods()) {
        for (const Checks checks :
             {Checks{false, false}, Checks{true, false}, Checks{false, true}, Checks{true, true}}) {
            Row row{std::string(method.name) + (checks.verify ? " +verify" : "") +
                        (checks.revision ? " +revision" : ""),
                    {}};
            // The clean run (through each transport): its commands are where the command
            // faults are tried.
            const RunResult clean = RunOnce(method, checks, Faults()[0], nullptr);
            ASSERT_EQ(clean.outcome, Outcome::Success) << row.name << " without a fault";
            Fault throughAspi = Faults()[0];
            throughAspi.aspi = true;
            const RunResult cleanAspi = RunOnce(method, checks, throughAspi, nullptr);
            ASSERT_EQ(cleanAspi.outcome, Outcome::Success) << row.name << " without a fault, through ASPI";
            for (const Fault& fault : Faults()) {
                Cell cell;
                if (fault.command) {
                    for (const Position& at : Positions(fault.aspi ? cleanAspi : clean, fault.dataInOnly)) {
                        const RunResult run = RunOnce(method, checks, fault, &at);
                        ++cell.counts[run.outcome];
                        EXPECT_NE(run.outcome, Outcome::FalseSuccess)
                            << row.name << ", " << fault.name << " at " << at.cdb << " (#" << at.before
                            << "): success reported, the flash does not hold the image";
                    }
                } else {
                    const RunResult run =
                        fault.name == std::string("none") ? clean : RunOnce(method, checks, fault, nullptr);
                    ++cell.counts[run.outcome];
                    EXPECT_NE(run.outcome, Outcome::FalseSuccess)
                        << row.name << ", " << fault.name
                        << ": success reported, the flash does not hold the image";
                }
                row.cells.push_back(cell);
            }
            rows.push_back(row);
        }
    }
    std::vector<Row> portRows;
    for (const auto& [name, part] : PortParts()) {
        Row row{name, {}};
        for (const PortFault& fault : PortFaults()) {
            Cell cell;
            const Outcome outcome = PortRun(part, fault);
            ++cell.counts[outcome];
            EXPECT_NE(outcome, Outcome::FalseSuccess)
                << name << ", " << fault.name << ": success reported, the flash does not hold the image";
            row.cells.push_back(cell);
        }
        portRows.push_back(row);
    }
    std::vector<Row> mtkRows;
    for (const auto& [name, where] : MtkParts()) {
        Row row{name, {}};
        for (const MtkFault& fault : MtkFaults()) {
            Cell cell;
            const Outcome outcome = MtkRun(where.first, where.second, fault);
            ++cell.counts[outcome];
            EXPECT_NE(outcome, Outcome::FalseSuccess)
                << name << ", " << fault.name << ": success reported, the flash does not hold the image";
            row.cells.push_back(cell);
        }
        mtkRows.push_back(row);
    }
    const std::string table = MatrixTable(rows) + PortTable(portRows) + MtkTable(mtkRows);
    if (const char* out = std::getenv("OSTREL_FAULT_MATRIX_OUT")) {
        std::ofstream(out) << table;
        return;
    }
    // The published table is what this run found: a change of outcomes shows in review.
    std::ifstream published(OSTREL_FAULT_MATRIX_DOC);
    const std::string committed((std::istreambuf_iterator<char>(published)),
                                std::istreambuf_iterator<char>());
    EXPECT_EQ(committed, table) << OSTREL_FAULT_MATRIX_DOC
                                << " differs from this run's outcomes; regenerate it as its head says";
}

} // namespace
