#include "rehearsal_run.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include "exit_codes.h"
#include "forms/drive_matching.h"
#include "forms/program.h"
#include "package/embedded_package.h"
#include "payload/mtk_chip_table.h"
#include "sim/core/machine.h"
#include "sim/drive/drive.h"
#include "sim/drive/drive_flash.h"
#include "sim/ui/operator.h"
#include "sim/ui/window_manager.h"

extern const char* const kDefaultMachine;
extern const char* const kPortIoMachine;
extern const char* const kMtkMachine;
extern const char* const kAcceptOperator;

namespace ostrel_sim::rehearsal {

using nlohmann::json;

namespace {

std::size_t FlashKiB(std::size_t largestImage) {
    std::size_t kib = 2048;
    while (kib * 1024 < largestImage) {
        kib *= 2;
    }
    return kib;
}

// The drive's identity in a machine description. A revision longer than the 4 characters
// of the INQUIRY answer (a build with long revisions) is the drive's extended id.
void PutIdentity(json& d, const DriveIdentity& drive) {
    d["vendor"] = drive.vendor;
    d["product"] = drive.product;
    d["revision"] = drive.revision.substr(0, 4);
    if (drive.revision.size() > 4) {
        d["extendedId"] = drive.revision;
    }
}

// The demo PC (machines/default.json) with its drive at D: made the cell's drive.
json AtapiMachine(const DriveIdentity& drive, std::size_t largestImage) {
    json m = json::parse(kDefaultMachine);
    json& d = m["drives"][0];
    PutIdentity(d, drive);
    d["flash"]["sizeKiB"] = FlashKiB(largestImage);
    return m;
}

// The system's name of an IDE CD-ROM device: the drive's vendor and product padded to 37
// characters and its revision to 8, spaces made underscores.
std::string IdeDeviceName(const DriveIdentity& drive) {
    std::string name = drive.vendor + "_" + drive.product;
    std::replace(name.begin(), name.end(), ' ', '_');
    name.resize(std::max<std::size_t>(name.size(), 37), '_');
    std::string revision = drive.revision;
    std::replace(revision.begin(), revision.end(), ' ', '_');
    revision.resize(std::max<std::size_t>(revision.size(), 8), '_');
    return name + revision;
}

// Renames the device node of the machine's drive `driveName` after the cell's drive.
void NameDeviceNode(json& m, const DriveIdentity& drive, const std::string& instance,
                    const char* driveName = nullptr) {
    for (json& device : m["devices"]) {
        if (device["class"] == "cdrom" && (driveName == nullptr || device.value("drive", "") == driveName)) {
            device["id"] = "IDE\\CDROM" + IdeDeviceName(drive) + "\\" + instance;
        }
    }
}

// The port-I/O PC (machines/port_io.json): the drive on the secondary channel's slave
// position, and its device node named after it as the system names IDE CD-ROM devices.
json PortIoMachine(const DriveIdentity& drive, std::size_t) {
    json m = json::parse(kPortIoMachine);
    PutIdentity(m["drives"][0], drive);
    NameDeviceNode(m, drive, "5&1A2B3C4D&0&1.1.0");
    return m;
}

// The kernel-driver PC (machines/mtk_nt.json): the drive at D: on the secondary channel's
// master position. Its parallel part is the machine's own when the build's largest image
// fits in it, else the first part of the chip table that holds it, so that no cell fails
// for want of room.
json MtkMachine(const DriveIdentity& drive, std::size_t largestImage) {
    json m = json::parse(kMtkMachine);
    json& d = m["drives"][0];
    PutIdentity(d, drive);
    unsigned maker = 0;
    unsigned device = 0;
    std::sscanf(d["flash"]["parallel"].get<std::string>().c_str(), "%2x %2x", &maker, &device);
    if (ostrel::FindMtkChip(static_cast<std::uint8_t>(maker), static_cast<std::uint8_t>(device)).size <
        largestImage) {
        for (std::size_t i = 0; i + 1 < ostrel::kMtkChipRows; ++i) {
            const ostrel::MtkChipRow& row = ostrel::MtkChipTable[i];
            if (row.size >= largestImage) {
                char ids[8];
                std::snprintf(ids, sizeof ids, "%02X %02X", row.maker, row.device);
                d["flash"]["parallel"] = ids;
                break;
            }
        }
    }
    NameDeviceNode(m, drive, "5&2B3C4D5E&0&1.0.0", "D:");
    return m;
}

// Engine -> the PC its drives sit in.
struct EngineMachine {
    ostrel::Engine engine;
    json (*make)(const DriveIdentity&, std::size_t);
};
constexpr EngineMachine kEngineMachines[] = {
    {ostrel::Engine::Atapi, AtapiMachine},
    {ostrel::Engine::PortIo, PortIoMachine},
    {ostrel::Engine::Mtk, MtkMachine},
};

// How the flash was written, from what reached the drive: the IDE registers' flash mode,
// the kernel driver's erase or device reset after its block writes, or the write commands of the ATAPI
// methods (the bank method names a bank in byte 10 of its buffer writes, the buffer method none;
// the offset variant writes with mode 6; the tray-open model's blocks follow its opening command).
std::string WriteMethod(const std::vector<sim::EventLog::Fields>& events) {
    std::string method;
    for (const auto& e : events) {
        if (e.value("ev", "") == "ide" && e.value("what", "") == "flash mode") {
            return "IDE registers";
        }
        if (e.value("ev", "") == "mtk-erase" || e.value("ev", "") == "mtk-reset") {
            return "kernel driver";
        }
        if (e.value("ev", "") != "cdb") {
            continue;
        }
        const std::string cdb = e.value("cdb", "");
        if (cdb.starts_with("F0 00")) {
            return "tray-open blocks";
        }
        if (cdb.starts_with("3B 06")) {
            return "offsets";
        }
        if (cdb.starts_with("FA")) {
            return "packaged blocks";
        }
        if (cdb.starts_with("F2 03")) {
            return "download";
        }
        if (cdb.starts_with("3B 05")) {
            if (cdb.size() >= 32 && cdb.substr(30, 2) != "00") {
                return "banks";
            }
            method = "buffer";
        }
    }
    return method;
}

// Whether the flash holds `image` from address 0 on; apart from what the drive protects
// unless `exact` (an ATAPI commit without the boot area leaves the drive's own bytes there;
// the other engines write the whole image themselves).
bool Holds(const sim::FlashChip& chip, const std::vector<std::uint8_t>& image, bool exact) {
    if (image.empty() || image.size() > chip.Size()) {
        return false;
    }
    const auto cells = chip.Contents();
    for (std::uint32_t a = 0; a < image.size(); ++a) {
        if (cells[a] != image[a] && (exact || !chip.IsProtected(a))) {
            return false;
        }
    }
    return true;
}

std::string Clipped(const std::string& text) {
    return text.size() > 1000 ? text.substr(0, 1000) + "..." : text;
}

json ToJson(const Observation& o) {
    return {{"exitCode", o.exitCode},     {"stopped", Clipped(o.stopped)},
            {"crashed", o.crashed},       {"written", o.written},
            {"slotHeld", o.slotHeld},     {"method", o.method},
            {"before", o.revisionBefore}, {"after", o.revisionAfter},
            {"said", Clipped(o.said)},    {"asked", o.asked}};
}

Observation FromJson(const json& j) {
    Observation o;
    o.exitCode = j.at("exitCode");
    o.stopped = j.at("stopped");
    o.crashed = j.at("crashed");
    o.written = j.at("written");
    o.slotHeld = j.at("slotHeld");
    o.method = j.at("method");
    o.revisionBefore = j.at("before");
    o.revisionAfter = j.at("after");
    o.said = j.at("said");
    o.asked = j.at("asked");
    return o;
}

std::string Reported(sim::Drive& drive) {
    const auto& state = drive.Commands().State();
    return state.flashRevision.value_or(drive.Commands().Model().revision);
}

} // namespace

json MachineFor(const Plan& plan, const DriveIdentity& drive) {
    std::size_t largest = 0;
    for (const SlotTarget& t : plan.targets) {
        largest = std::max(largest, t.bytes.size());
    }
    for (const EngineMachine& m : kEngineMachines) {
        if (m.engine == plan.engine) {
            json machine = m.make(drive, largest);
            machine["os"]["codePage"] = plan.codePage;
            if (drive.oemSignature) {
                machine["drives"][0]["oemSignature"] =
                    std::string(ostrel::kOemSignature, sizeof ostrel::kOemSignature);
            }
            return machine;
        }
    }
    throw std::runtime_error(std::string("no rehearsal machine for the ") + EngineName(plan.engine) +
                             " engine yet");
}

Observation RunCell(const Plan& plan, const Cell& cell, std::span<const std::uint8_t> package) {
    auto machine = sim::Machine::FromJson(MachineFor(plan, cell.drive), "rehearsal machine");
    std::copy(package.begin(), package.end(), ostrel::EmbeddedPackage().begin());
    machine->PowerOn();
    sim::Drive& drive = *sim::Drives(*machine).All().at(0);
    const sim::FlashChip& chip = drive.Commands().State().flash->Chip();
    const std::vector<std::uint8_t> before(chip.Contents().begin(), chip.Contents().end());

    Observation seen;
    seen.revisionBefore = Reported(drive);
    if (cell.mode == Mode::Accept) {
        machine->Windows().SetOperator(
            sim::ScriptedOperator::FromJson(json::parse(kAcceptOperator), "accept"));
    } else if (!plan.noticeButton.empty()) {
        // The installer answers the build's start-up notice, which the program shows in
        // silent runs too; nothing else.
        const json rule = {{"window", {{"class", "#32770"}, {"caption", "Warning"}}},
                           {"click", plan.noticeButton},
                           {"once", true}};
        machine->Windows().SetOperator(
            sim::ScriptedOperator::FromJson({{"rules", json::array({rule})}}, "silent installer"));
    }
    try {
        seen.exitCode = ostrel::OstrelProgram(cell.mode == Mode::Silent ? std::vector<std::string>{"/S"}
                                                                        : std::vector<std::string>{});
    } catch (const sim::ProcessEnded&) {
        machine->EndProgram();
        seen.exitCode = sim::ProcessEnded::kExitCode;
    } catch (const std::exception& error) {
        seen.exitCode = ostrel_sim::kRunAborted; // as ostrel-sim ends such a run
        seen.stopped = error.what();
    }
    const auto& events = machine->Log().Events();
    // The start-up notice is no word about the drive: its box (the first "Warning") is passed over.
    bool noticePassed = plan.noticeButton.empty();
    for (const auto& e : events) {
        const std::string kind = e.value("ev", "");
        if (kind == "operator-error") {
            seen.stopped = e.value("message", seen.stopped);
        } else if (kind == "messagebox" && !noticePassed && e.value("caption", "") == "Warning") {
            noticePassed = true;
        } else if (kind == "messagebox") {
            seen.said = e.value("text", "");
        } else if (kind == "control" && e.value("control", "") == "lblUpdateMsg" && e.contains("text")) {
            seen.said = e["text"];
        } else if (kind == "window-show") {
            const std::string cls = e.value("class", "");
            seen.asked = seen.asked || cls == "TShowMsg" || cls == "TMostUpdate";
            for (const auto& c : e.value("controls", json::array())) {
                if (c.value("name", "") == "lblUpdateMsg" && c.contains("text")) {
                    seen.said = c["text"];
                }
            }
        }
    }
    seen.written = !std::equal(before.begin(), before.end(), chip.Contents().begin());
    seen.method = WriteMethod(events);
    for (std::size_t s = 0; s < plan.targets.size() && seen.written; ++s) {
        if (Holds(chip, plan.targets[s].bytes, plan.engine != ostrel::Engine::Atapi)) {
            seen.slotHeld = static_cast<int>(s) + 1;
            break;
        }
    }
    seen.revisionAfter = Reported(drive);
    machine->PowerOff();
    return seen;
}

std::vector<Result> RunAll(const Plan& plan, std::span<const std::uint8_t> package, unsigned jobs) {
    jobs = std::max(1u, jobs);
    // One run per drive and mode.
    std::map<std::tuple<std::string, std::string, std::string, bool, Mode>, std::size_t> runOf;
    std::vector<const Cell*> runs;
    std::vector<std::size_t> cellRun;
    for (const Cell& cell : plan.cells) {
        auto key = std::make_tuple(cell.drive.vendor, cell.drive.product, cell.drive.revision,
                                   cell.drive.oemSignature, cell.mode);
        auto [it, fresh] = runOf.emplace(key, runs.size());
        if (fresh) {
            runs.push_back(&cell);
        }
        cellRun.push_back(it->second);
    }
    // Checked before any child starts, so an engine without a machine fails once, plainly.
    MachineFor(plan, plan.cells.empty() ? DriveIdentity{} : plan.cells[0].drive);

    std::vector<Observation> seen(runs.size());
    std::map<pid_t, std::pair<std::size_t, int>> running; // child -> run, read end of its pipe
    auto reap = [&] {
        int status = 0;
        const pid_t pid = waitpid(-1, &status, 0);
        auto it = running.find(pid);
        if (it == running.end()) {
            return;
        }
        const auto [run, fd] = it->second;
        running.erase(it);
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
            text.append(buffer, static_cast<std::size_t>(n));
        }
        close(fd);
        try {
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                throw std::runtime_error(WIFSIGNALED(status)
                                             ? "signal " + std::to_string(WTERMSIG(status))
                                             : "exit status " + std::to_string(WEXITSTATUS(status)));
            }
            seen[run] = FromJson(json::parse(text));
        } catch (const std::exception& error) {
            seen[run].crashed = true;
            seen[run].stopped = error.what();
        }
    };
    for (std::size_t i = 0; i < runs.size(); ++i) {
        while (running.size() >= jobs) {
            reap();
        }
        int fds[2];
        if (pipe(fds) != 0) {
            throw std::runtime_error("no pipe for a rehearsal run");
        }
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid < 0) {
            throw std::runtime_error("no process for a rehearsal run");
        }
        if (pid == 0) {
            close(fds[0]);
            json out;
            try {
                out = ToJson(RunCell(plan, *runs[i], package));
            } catch (const std::exception& error) {
                Observation o;
                o.crashed = true;
                o.stopped = error.what();
                out = ToJson(o);
            }
            const std::string text = out.dump(-1, ' ', false, json::error_handler_t::replace);
            for (std::size_t done = 0; done < text.size();) {
                const ssize_t n = write(fds[1], text.data() + done, text.size() - done);
                if (n <= 0) {
                    _exit(1);
                }
                done += static_cast<std::size_t>(n);
            }
            _exit(0);
        }
        close(fds[1]);
        running[pid] = {i, fds[0]};
    }
    while (!running.empty()) {
        reap();
    }

    std::vector<Result> results;
    for (std::size_t c = 0; c < plan.cells.size(); ++c) {
        const Observation& o = seen[cellRun[c]];
        results.push_back({plan.cells[c], o, Judge(plan, plan.cells[c], o)});
    }
    return results;
}

} // namespace ostrel_sim::rehearsal
