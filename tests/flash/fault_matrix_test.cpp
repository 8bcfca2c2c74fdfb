// The fault matrix: every write method of the ATAPI engine, called as the flash worker
// calls it (the write, then the optional revision check and read-back verification), on
// a simulated drive that produces one fault. Each run is classed by what the program
// reports against what the flash holds; a run that reports success while the flash does
// not hold the image is a false success, and there must be none. The table of outcomes
// (docs/fault-matrix.md) is written to the file named by OSTREL_FAULT_MATRIX_OUT.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "device/hi_timer.h"
#include "flash/atapi_block_write.h"
#include "flash/atapi_flash.h"
#include "flash_fixture.h"
#include "package/image_sums.h"

namespace flashtest {
namespace {

constexpr std::uint32_t k128K = 128 * 1024;
const char* const kNewRevision = "2.10"; // what MakeImage writes into the image

enum class Outcome { Success, Failure, FalseSuccess };

// One write method: the drive it needs, the bytes it is handed and how the worker calls
// it. `flashed` is the part of the image that must end up in the flash.
struct Method {
    const char* name;
    std::uint32_t size;
    std::function<void(sim::DriveModel&, sim::DriveFlashConfig&)> drive;
    std::function<bool(ostrel::AtapiDevice&, const std::vector<std::uint8_t>&)> write;
    std::function<std::vector<std::uint8_t>(const std::vector<std::uint8_t>&)> handed =
        [](const std::vector<std::uint8_t>& image) { return image; };
};

std::vector<std::uint8_t> Packaged(const std::vector<std::uint8_t>& body) {
    std::vector<std::uint8_t> package(ostrel::kPackageHeadSize, 0x11);
    package.insert(package.end(), body.begin(), body.end());
    for (std::uint16_t v : {ostrel::AdditiveSum16(body), ostrel::BsdChecksum16(body)}) {
        package.push_back(static_cast<std::uint8_t>(v));
        package.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return package;
}

std::uint32_t Size(const std::vector<std::uint8_t>& bytes) {
    return static_cast<std::uint32_t>(bytes.size());
}

const std::vector<Method>& Methods() {
    static const std::vector<Method> methods = {
        {"buffer", 3 * k128K / 2, [](auto&, auto&) {},
         [](auto& d, const auto& i) { return ostrel::FlashByBuffer(d, i.data(), Size(i), false); }},
        {"banks", 3 * k128K / 2,
         [](auto& model, auto& config) {
             model.extendedInquiry->flags = 0x01;
             config.banked = true;
         },
         [](auto& d, const auto& i) { return ostrel::FlashByBuffer(d, i.data(), Size(i), false); }},
        {"download", k128K, [](auto&, auto&) {},
         [](auto& d, const auto& i) { return ostrel::FlashByDownload(d, i.data(), Size(i)); }},
        {"offset", k128K,
         [](auto& model, auto& config) {
             model.vendorReadBuffer = false;
             config.offsetMethod = true;
         },
         [](auto& d, const auto& i) { return ostrel::FlashByBuffer(d, i.data(), Size(i), false); }},
        {"packaged", k128K, [](auto&, auto&) {},
         [](auto& d, const auto& p) { return ostrel::WritePackagedImage(d, p.data(), Size(p)); }, Packaged},
        {"tray-open", k128K, [](auto&, auto& config) { config.trayOpenModel = true; },
         [](auto& d, const auto& i) {
             // The worker opens the tray, waits up to 5 s for it, writes and closes it.
             d.EjectTray();
             ostrel::HiTimer timer;
             while (!d.IsTrayOpen()) {
                 if (timer.Elapsed() > 5.0) {
                     return false;
                 }
             }
             const bool ok = ostrel::FlashTrayOpenModel(d, i.data(), Size(i));
             d.LoadTray();
             return ok;
         }},
        {"small image", k128K, [](auto&, auto&) {},
         [](auto& d, const auto& i) {
             return d.ReadFlashId() ? ostrel::FlashBanks(d, i.data(), Size(i), 4096, false)
                                    : ostrel::FlashByDownload(d, i.data(), Size(i));
         }},
    };
    return methods;
}

// One fault the drive produces; positional faults hit the command at `position`,
// counted from the first command of the write.
struct Fault {
    const char* name;
    bool positional;
    std::function<void(sim::DriveModel&, sim::DriveFlashConfig&, int position)> apply;
};

sim::DriveFault At(int position, std::optional<sim::Sense> sense, sim::Time delay = 0) {
    sim::DriveFault fault;
    fault.sense = sense;
    fault.delay = delay;
    fault.times = 1;
    fault.skip = position;
    return fault;
}

const std::vector<Fault>& Faults() {
    static const std::vector<Fault> faults = {
        {"none", false, [](auto&, auto&, int) {}},
        {"refused command", true,
         [](auto& model, auto&, int at) { model.faults.push_back(At(at, sim::sense::kInvalidField)); }},
        {"time-out", true,
         [](auto& model, auto&, int at) {
             model.faults.push_back(At(at, std::nullopt, 200000 * sim::kSecond));
         }},
        {"unit attention", true,
         [](auto& model, auto&, int at) { model.faults.push_back(At(at, sim::sense::kPowerOnReset)); }},
        {"damaged buffer byte once", false,
         [](auto&, auto& config, int) {
             config.damagedAddress = 0x12345;
             config.damagedTimes = 1;
         }},
        {"damaged buffer byte always", false,
         [](auto&, auto& config, int) {
             config.damagedAddress = 0x12345;
             config.damagedTimes = -1;
         }},
        {"page does not program", false, [](auto&, auto& config, int) { config.badPages = {0x15000}; }},
        {"no return after commit", false, [](auto&, auto& config, int) { config.comesBack = false; }},
    };
    return faults;
}

struct RunResult {
    Outcome outcome;
    std::size_t before;   // commands of the identification, before the write
    std::size_t commands; // commands the write sent
};

// A whole write as the worker does it, with result code 0 (success), 42 (the write or
// the revision check failed) or 208 (the verification failed).
RunResult RunOnce(const Method& method, const Fault& fault, int position, bool verify, bool checkRevision,
                  std::size_t startCommands) {
    sim::Machine machine;
    sim::DriveModel model = Model(0x00);
    sim::DriveFlashConfig config = FlashConfig(method.size);
    method.drive(model, config);
    fault.apply(model, config, static_cast<int>(startCommands) + position);
    sim::DriveSetup setup;
    setup.letter = 'D';
    setup.model = model;
    sim::Drive& drive = sim::AddDrive(machine, std::move(setup));
    auto flash = std::make_shared<sim::DriveFlash>(config);
    drive.Commands().State().flash = flash;
    machine.PowerOn();
    ostrel::OSInfo::LookUpIsWow64Process();
    ostrel::AtapiDevice device;
    EXPECT_TRUE(device.SelectDrive(0));
    device.BlockSize = 32768;

    const auto image = MakeImage(method.size);
    auto imageWithTail = image;
    if (std::string(method.name) == "tray-open") {
        std::fill(imageWithTail.end() - 16, imageWithTail.end(), 'T'); // printable, as the model wants
    }
    const std::size_t before = machine.Log().OfKind("cdb").size();
    const bool written = method.write(device, method.handed(imageWithTail));
    const std::size_t commands = machine.Log().OfKind("cdb").size() - before;
    int result = written ? 0 : 42;
    if (written && checkRevision && device.Identify()) {
        std::string reported(device.CurrentRevision());
        std::transform(reported.begin(), reported.end(), reported.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        result = reported == kNewRevision ? 0 : 42;
    }
    if (result == 0 && verify && !ostrel::VerifyFlash(device, imageWithTail.data(), method.size, false)) {
        result = 208;
    }
    const auto cells = flash->Chip().Contents();
    bool holds = true;
    for (std::uint32_t a = 0; a < method.size && holds; ++a) {
        holds = flash->Chip().IsProtected(a) || cells[a] == imageWithTail[a];
    }
    if (result != 0) {
        return {Outcome::Failure, before, commands};
    }
    return {holds ? Outcome::Success : Outcome::FalseSuccess, before, commands};
}

// The outcomes of every run of one cell.
struct Cell {
    int success = 0;
    int failure = 0;
    std::vector<std::string> falseSuccesses; // where they happened
};

std::string Text(const Cell& cell) {
    std::ostringstream out;
    if (!cell.falseSuccesses.empty()) {
        out << "FALSE SUCCESS " << cell.falseSuccesses.size() << " ";
    }
    if (cell.success > 0) {
        out << "success " << cell.success << " ";
    }
    if (cell.failure > 0) {
        out << "failure " << cell.failure;
    }
    std::string text = out.str();
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

std::string MatrixTable(const std::vector<std::pair<std::string, std::vector<Cell>>>& rows) {
    std::ostringstream out;
    out << "# The fault matrix\n\n"
        << "Generated by the `FaultMatrix` test (tests/flash/fault_matrix_test.cpp); do not edit.\n"
        << "Regenerate: `OSTREL_FAULT_MATRIX_OUT=$PWD/docs/fault-matrix.md OSTREL_SOURCE_DIR=$PWD "
           "build/debug/tests/test_flash --gtest_filter='FaultMatrix.*'`.\n\n"
        << "Each row is a write method of the ATAPI engine as the flash worker calls it, with the\n"
        << "read-back verification (+verify) and the revision check (+revision) after it. Each\n"
        << "column is a fault of the simulated drive; a command fault is tried at every command\n"
        << "position of the write, one run each. A cell counts the runs by outcome: **success**\n"
        << "(reported and the flash holds the image), **failure** (reported as a failure) and\n"
        << "**FALSE SUCCESS** (reported as a success while the flash does not hold the image).\n\n"
        << "| method |";
    for (const auto& fault : Faults()) {
        out << " " << fault.name << " |";
    }
    out << "\n|---|";
    for (std::size_t i = 0; i < Faults().size(); ++i) {
        out << "---|";
    }
    out << "\n";
    for (const auto& [name, cells] : rows) {
        out << "| " << name << " |";
        for (const auto& cell : cells) {
            out << " " << Text(cell) << " |";
        }
        out << "\n";
    }
    return out.str();
}

TEST(FaultMatrix, NoFaultOfTheDriveEndsInAFalseSuccess) {
    std::vector<std::pair<std::string, std::vector<Cell>>> rows;
    for (const Method& method : Methods()) {
        for (const bool verify : {false, true}) {
            for (const bool checkRevision : {false, true}) {
                std::string name = method.name;
                name += verify ? " +verify" : "";
                name += checkRevision ? " +revision" : "";
                // The clean run counts the commands of the identification and of the write.
                const RunResult clean = RunOnce(method, Faults()[0], 0, verify, checkRevision, 0);
                ASSERT_EQ(clean.outcome, Outcome::Success) << name << " without a fault";
                const std::size_t start = clean.before;
                std::vector<Cell> cells;
                for (const Fault& fault : Faults()) {
                    Cell cell;
                    const int positions = fault.positional ? static_cast<int>(clean.commands) : 1;
                    for (int at = 0; at < positions; ++at) {
                        const RunResult run = RunOnce(method, fault, at, verify, checkRevision, start);
                        if (run.outcome == Outcome::Success) {
                            ++cell.success;
                        } else if (run.outcome == Outcome::Failure) {
                            ++cell.failure;
                        } else {
                            cell.falseSuccesses.push_back(fault.positional ? "command " + std::to_string(at)
                                                                           : std::string("the run"));
                        }
                    }
                    for (const auto& where : cell.falseSuccesses) {
                        ADD_FAILURE() << name << ", " << fault.name << " at " << where
                                      << ": success reported, the flash does not hold the image";
                    }
                    cells.push_back(cell);
                }
                rows.emplace_back(name, cells);
            }
        }
    }
    const std::string table = MatrixTable(rows);
    if (const char* out = std::getenv("OSTREL_FAULT_MATRIX_OUT")) {
        std::ofstream(out) << table;
    }
}

} // namespace
} // namespace flashtest
