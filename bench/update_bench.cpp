// The whole job: one complete update, start to exit, of the demo drive on the simulated PC
// (and of sixteen such drives at once in automatic mode), with the program's figures next
// to baselines measured in the same run:
// - host CPU time of the run next to a memcpy of every byte that crossed the simulated bus;
// - peak memory (maxrss of a fresh process per run) next to the package plus two images
//   per drive (the drive's image copy and its flash);
// - the run's virtual duration next to its floor: the waits the update method prescribes
//   plus the drive's own programming and ready times, taken from the drive's description
//   and the commits it actually carried out.
//
// And a whole 2 MiB update through the port-I/O engine (machines/port_io.json): host CPU
// next to the same number of plain indirect calls as the run made port accesses; the
// flash's virtual duration next to the part's own times (erase, program, status writes) plus
// the waits the engine prescribes inside flash mode; the size of the event log.
//
// Usage: ostrel_update_bench [--runs N]   prints the table (each run in a fresh process)
//        ostrel_update_bench --case DRIVES MODE [--log FILE]   one run (MODE normal or automatic):
//        one line of figures; the event log goes to FILE
//        ostrel_update_bench --port   one port-I/O run: one line of figures
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "forms/program.h"
#include "package/embedded_package.h"
#include "package/parameter_block.h"
#include "sim/bus/port_bus.h"
#include "sim/core/machine.h"
#include "sim/drive/drive.h"
#include "sim/drive/drive_flash.h"
#include "sim/drive/spi_flash.h"
#include "sim/kernel/mtk_kernel_driver.h"
#include "sim/ui/operator.h"
#include "sim/ui/window_manager.h"

namespace {

using nlohmann::json;

constexpr int kMaxDrives = 16;
constexpr int kAutoUpdateAllOption = 7; // position in the option string, 1-based

// Waits the update itself prescribes around a write, in ms (the worker, the buffer method
// and the completion step each sleep or wait these, whatever the drive does).
constexpr double kBufferWaitBeforeCommitMs = 3000; // FlashByBuffer, before every commit
constexpr double kPackagedSleepMs = 9000;          // the worker, after a packaged image
constexpr double kSleepAfterWriteMs = 1000;        // the worker, after every image write
constexpr double kCompletionSleepMs = 1000;        // the completion step, after re-identifying
// The completion step waits for each drive in turn; a drive that restarted after its commit
// answers its first TEST UNIT READY with a unit attention, after which the readiness wait
// pauses once for its polling interval before it asks again.
constexpr double kUnitAttentionRepeatMs = 300;

double Ms(sim::Time t) {
    return static_cast<double>(t) / sim::kMillisecond;
}

double CpuNow() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

json ReadJson(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error(path + ": cannot be read");
    }
    return json::parse(in);
}

// The default PC with its demo drive repeated `drives` times (D:, E:, ...), each on its own
// SCSI address.
std::unique_ptr<sim::Machine> MakeMachine(int drives) {
    json description = ReadJson(OSTREL_SOURCE_DIR "/machines/default.json");
    const json demo = description["drives"].at(0);
    json all = json::array();
    for (int i = 0; i < drives; ++i) {
        json drive = demo;
        const char letter = static_cast<char>('D' + i);
        drive["letter"] = std::string(1, letter);
        drive["name"] = std::string(1, letter) + ":";
        drive["address"] = {{"port", 1 + i / 2}, {"path", 0}, {"target", i % 2}, {"lun", 0}};
        all.push_back(drive);
    }
    description["drives"] = all;
    return sim::Machine::FromJson(description, "bench machine");
}

void SetAutomaticMode() {
    auto package = ostrel::EmbeddedPackage();
    package[ostrel::block::OptionString + kAutoUpdateAllOption - 1] = '1';
}

// What one run left behind.
struct RunFigures {
    int exitCode = -1;
    int written = 0; // drives whose flash now holds the new revision
    double cpuMs = 0;
    double memcpyMs = 0;      // warm
    double memcpyFreshMs = 0; // into untouched memory
    double virtualMs = 0;
    double floorMs = 0;
    double busBytes = 0;
    double peakKiB = 0;
    double baselineKiB = 0;
    double switches = 0;      // the process's host thread switches during the run (voluntary and not)
    double fiberSwitches = 0; // hand-overs between simulated threads (stack switches)
};

// The bytes that crossed the bus, one entry per command: the command block, then the data
// phase of an answered command or the sense of a refused one.
std::vector<std::size_t> BusTransfers(sim::Machine& machine) {
    constexpr std::size_t kCdbBytes = 12, kSenseBytes = 18;
    std::vector<std::size_t> transfers;
    for (const auto& e : machine.Log().Events()) {
        if (e["ev"] != "cdb") {
            continue;
        }
        const std::string outcome = e["outcome"];
        std::size_t bytes = kCdbBytes;
        if (outcome == "good") {
            bytes += e["len"].get<std::size_t>();
        } else if (outcome == "check condition") {
            bytes += kSenseBytes;
        }
        transfers.push_back(bytes);
    }
    return transfers;
}

// CPU time of copying every transfer once, from a source to a destination as large as
// all of them together (so the copy streams through memory as the image does). `warm`:
// the best of five copies into memory already touched; `fresh`: the first copy, into
// memory the process has never touched (each new page costs the system a page fault).
struct MemcpyBaseline {
    double warmMs = 0;
    double freshMs = 0;
};

MemcpyBaseline MeasureMemcpy(const std::vector<std::size_t>& transfers) {
    std::size_t total = 0;
    for (std::size_t t : transfers) {
        total += t;
    }
    std::vector<std::uint8_t> source(total);
    for (std::size_t i = 0; i < total; ++i) {
        source[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
    }
    const std::unique_ptr<std::uint8_t[]> target(new std::uint8_t[total]); // left untouched
    MemcpyBaseline baseline;
    for (int pass = 0; pass <= 5; ++pass) {
        const double start = CpuNow();
        std::size_t at = 0;
        for (std::size_t t : transfers) {
            std::memcpy(target.get() + at, source.data() + at, t);
            at += t;
        }
        asm volatile("" : : "r"(target.get()) : "memory");
        const double spent = CpuNow() - start;
        if (pass == 0) {
            baseline.freshMs = spent;
        } else if (pass == 1 || spent < baseline.warmMs) {
            baseline.warmMs = spent;
        }
    }
    return baseline;
}

// The floor of a drive's part of the update: the prescribed waits around each commit it
// carried out, and the drive's own time to program and to come back after each.
double DriveFloorMs(const sim::DriveFlash& flash) {
    double floor = 0;
    for (const sim::FlashCommit& commit : flash.Commits()) {
        if (commit.kind == "buffer") {
            floor += kBufferWaitBeforeCommitMs + kSleepAfterWriteMs;
        } else if (commit.kind == "packaged") {
            floor += kPackagedSleepMs + kSleepAfterWriteMs;
        } else {
            throw std::runtime_error("the floor knows no prescribed waits for a " + commit.kind + " commit");
        }
        floor += Ms(flash.ProgramTime(commit.length)) + Ms(flash.Config().readyTime);
    }
    return floor;
}

RunFigures RunCase(int drives, bool automatic, const std::string& logFile) {
    std::unique_ptr<sim::Machine> machine = MakeMachine(drives);
    if (!logFile.empty() && !machine->Log().OpenSink(logFile)) {
        throw std::runtime_error(logFile + ": cannot be written");
    }
    if (automatic) {
        SetAutomaticMode();
    }
    machine->PowerOn();
    machine->Windows().SetOperator(
        sim::ScriptedOperator::FromFile(OSTREL_SOURCE_DIR "/examples/operators/accept_everything.json"));
    RunFigures f;
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const std::uint64_t fiberSwitchesBefore = machine->Clock().SwitchCount();
    const double start = CpuNow();
    f.exitCode = ostrel::OstrelProgram({});
    f.cpuMs = CpuNow() - start;
    f.virtualMs = Ms(machine->Clock().Now());
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    f.peakKiB = static_cast<double>(usage.ru_maxrss);
    f.switches = static_cast<double>(usage.ru_nvcsw + usage.ru_nivcsw - before.ru_nvcsw - before.ru_nivcsw);
    f.fiberSwitches = static_cast<double>(machine->Clock().SwitchCount() - fiberSwitchesBefore);

    const ostrel::Package package(ostrel::EmbeddedPackage());
    const std::string newRevision = package.NewFw(1);
    double slowestDrive = 0;
    double imageBytes = 0;
    int restarted = 0;
    for (const auto& drive : sim::Drives(*machine).All()) {
        const auto& state = drive->Commands().State();
        if (state.flash) {
            slowestDrive = std::max(slowestDrive, DriveFloorMs(*state.flash));
            restarted += state.flash->Commits().empty() ? 0 : 1;
            imageBytes += 2.0 * static_cast<double>(package.BinSize(1));
        }
        f.written += state.flashRevision.value_or("") == newRevision ? 1 : 0;
    }
    // The drives are written side by side; the completion step runs once, after the last,
    // and takes the drives one after another.
    f.floorMs = slowestDrive + restarted * kUnitAttentionRepeatMs + kCompletionSleepMs;
    f.baselineKiB = (static_cast<double>(ostrel::PackageSize) + imageBytes) / 1024;

    const std::vector<std::size_t> transfers = BusTransfers(*machine);
    for (std::size_t t : transfers) {
        f.busBytes += static_cast<double>(t);
    }
    const MemcpyBaseline memcpy = MeasureMemcpy(transfers);
    f.memcpyMs = memcpy.warmMs;
    f.memcpyFreshMs = memcpy.freshMs;
    machine->PowerOff();
    return f;
}

void PrintFigures(const RunFigures& f) {
    std::printf("exit=%d written=%d cpu_ms=%.4f memcpy_ms=%.4f memcpy_fresh_ms=%.4f virtual_ms=%.3f "
                "floor_ms=%.3f bus_bytes=%.0f "
                "peak_kib=%.0f baseline_kib=%.0f switches=%.0f fiber_switches=%.0f\n",
                f.exitCode, f.written, f.cpuMs, f.memcpyMs, f.memcpyFreshMs, f.virtualMs, f.floorMs,
                f.busBytes, f.peakKiB, f.baselineKiB, f.switches, f.fiberSwitches);
}

// The "name=value" figures a run prints, by name.
std::map<std::string, double> ParseFields(const std::string& line) {
    std::map<std::string, double> v;
    std::istringstream in(line);
    for (std::string field; in >> field;) {
        const auto eq = field.find('=');
        if (eq != std::string::npos) {
            v[field.substr(0, eq)] = std::stod(field.substr(eq + 1));
        }
    }
    return v;
}

// Runs this program again (a fresh process) with `options`; its output, or an error that
// names it when it fails.
std::string RunSelf(const std::string& self, const std::string& options) {
    const std::string command = self + " " + options;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        throw std::runtime_error("cannot run " + command);
    }
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        output += buffer;
    }
    if (pclose(pipe) != 0) {
        throw std::runtime_error(command + " failed: " + output);
    }
    return output;
}

RunFigures ParseFigures(const std::string& line) {
    std::map<std::string, double> v = ParseFields(line);
    if (v.size() != 12) {
        throw std::runtime_error("a run printed no figures: " + line);
    }
    RunFigures f;
    f.exitCode = static_cast<int>(v["exit"]);
    f.written = static_cast<int>(v["written"]);
    f.cpuMs = v["cpu_ms"];
    f.memcpyMs = v["memcpy_ms"];
    f.memcpyFreshMs = v["memcpy_fresh_ms"];
    f.virtualMs = v["virtual_ms"];
    f.floorMs = v["floor_ms"];
    f.busBytes = v["bus_bytes"];
    f.peakKiB = v["peak_kib"];
    f.baselineKiB = v["baseline_kib"];
    f.switches = v["switches"];
    f.fiberSwitches = v["fiber_switches"];
    return f;
}

// One run in a fresh process (this program with --case), so that its peak memory is its own.
RunFigures RunFresh(const std::string& self, int drives, bool automatic) {
    const std::string options = "--case " + std::to_string(drives) + (automatic ? " automatic" : " normal");
    const std::string output = RunSelf(self, options);
    const RunFigures f = ParseFigures(output);
    if (f.exitCode != 0 || f.written != drives) {
        throw std::runtime_error(options + ": the update did not succeed: " + output);
    }
    return f;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The median of each figure over several fresh runs (the virtual figures are the same in
// every run; CPU and memory vary a little).
RunFigures MedianOf(const std::vector<RunFigures>& runs) {
    auto median = [&](double RunFigures::*field) {
        std::vector<double> values;
        for (const RunFigures& r : runs) {
            values.push_back(r.*field);
        }
        return Median(values);
    };
    RunFigures f = runs.front();
    f.cpuMs = median(&RunFigures::cpuMs);
    f.memcpyMs = median(&RunFigures::memcpyMs);
    f.memcpyFreshMs = median(&RunFigures::memcpyFreshMs);
    f.peakKiB = median(&RunFigures::peakKiB);
    f.switches = median(&RunFigures::switches);
    for (const RunFigures& r : runs) {
        if (r.virtualMs != f.virtualMs || r.floorMs != f.floorMs || r.busBytes != f.busBytes ||
            r.fiberSwitches != f.fiberSwitches) {
            throw std::runtime_error("the virtual figures differ between runs of the same case");
        }
    }
    return f;
}

const char* Verdict(bool met) {
    return met ? "met" : "MISSED";
}

void PrintPort(const std::string& self, int runs); // the port-I/O case, below
void PrintMtk(const std::string& self);            // the kernel-driver case, below

int PrintTable(const std::string& self, int runs) {
    struct Case {
        const char* name;
        int drives;
        bool automatic;
        RunFigures figures;
    };
    std::vector<Case> cases = {{"demo drive, normal mode", 1, false, {}},
                               {"1 drive, automatic mode", 1, true, {}},
                               {"16 drives, automatic mode", kMaxDrives, true, {}}};
    for (Case& c : cases) {
        std::vector<RunFigures> all;
        for (int i = 0; i < runs; ++i) {
            all.push_back(RunFresh(self, c.drives, c.automatic));
        }
        c.figures = MedianOf(all);
    }

    std::printf(
        "Whole update on the simulated PC, start to exit; medians of %d runs, each in a fresh process\n\n",
        runs);
    std::printf("%-26s %8s %8s %7s %8s %6s | %9s %9s %6s | %8s %8s %5s | %8s %8s\n", "case", "CPU ms",
                "memcpy", "ratio", "fresh", "ratio", "virtual s", "floor s", "ratio", "peak MiB", "base MiB",
                "ratio", "switches", "fibers");
    bool cpuMet = true, virtualMet = true;
    for (const Case& c : cases) {
        const RunFigures& f = c.figures;
        const double cpuRatio = f.cpuMs / f.memcpyMs;
        const double virtualRatio = f.virtualMs / f.floorMs;
        cpuMet = cpuMet && cpuRatio <= 30;
        virtualMet = virtualMet && virtualRatio <= 1.05;
        std::printf(
            "%-26s %8.2f %8.3f %6.0fx %8.3f %5.1fx | %9.3f %9.3f %5.3fx | %8.1f %8.1f %4.2fx | %8.0f %8.0f\n",
            c.name, f.cpuMs, f.memcpyMs, cpuRatio, f.memcpyFreshMs, f.cpuMs / f.memcpyFreshMs,
            f.virtualMs / 1000, f.floorMs / 1000, virtualRatio, f.peakKiB / 1024, f.baselineKiB / 1024,
            f.peakKiB / f.baselineKiB, f.switches, f.fiberSwitches);
    }
    const RunFigures& one = cases[1].figures;
    const RunFigures& many = cases[2].figures;
    const double virtualGrowth = many.virtualMs / one.virtualMs;
    const double cpuGrowth = many.cpuMs / one.cpuMs;
    std::printf("\nbus bytes: %.0f (one drive), %.0f (16 drives)\n", one.busBytes, many.busBytes);
    std::printf("\nTargets:\n");
    std::printf("  CPU <= 30x the memcpy baseline, every case:          %s\n", Verdict(cpuMet));
    std::printf("  virtual duration <= 1.05x the floor, every case:     %s\n", Verdict(virtualMet));
    std::printf("  16 drives: virtual <= 1.05x one drive (%.3fx):       %s\n", virtualGrowth,
                Verdict(virtualGrowth <= 1.05));
    std::printf("  16 drives: CPU <= 20x one drive (%.1fx):              %s\n", cpuGrowth,
                Verdict(cpuGrowth <= 20));
    const double oneFresh = one.cpuMs / one.memcpyFreshMs;
    const double manyFresh = many.cpuMs / many.memcpyFreshMs;
    std::printf("  1 drive: CPU <= 1.5x its fresh memcpy (%.2fx):        %s\n", oneFresh,
                Verdict(oneFresh <= 1.5));
    std::printf("  16 drives: CPU <= 2x their fresh memcpy (%.2fx):      %s\n", manyFresh,
                Verdict(manyFresh <= 2));
    PrintPort(self, runs);
    PrintMtk(self);
    return 0;
}

// The port-I/O run ---------------------------------------------------------------------

constexpr int kUsePortIoOption = 20;
// Waits the engine prescribes inside flash mode: WriteStatus's 1 ms and 30 ms pauses.
constexpr double kPortWriteStatusWaitsMs = 31;

struct PortFigures {
    int exitCode = -1;
    bool written = false;
    double cpuMs = 0;
    double accesses = 0;
    double callsMs = 0; // the same number of indirect calls
    double flashMs = 0; // virtual, from entering flash mode to leaving it
    double floorMs = 0;
    double logBytes = 0;
};

// One plain indirect call per port access, through a pointer the compiler cannot see through.
std::uint8_t IndirectTarget(std::uint16_t port) {
    return static_cast<std::uint8_t>(port ^ 0x5A);
}

double MeasureIndirectCalls(std::uint64_t count) {
    std::uint8_t (*volatile call)(std::uint16_t) = &IndirectTarget;
    std::uint32_t sum = 0;
    const double start = CpuNow();
    for (std::uint64_t i = 0; i < count; ++i) {
        sum += call(static_cast<std::uint16_t>(i));
    }
    asm volatile("" : : "r"(sum) : "memory");
    return CpuNow() - start;
}

PortFigures RunPort() {
    json description = ReadJson(OSTREL_SOURCE_DIR "/machines/port_io.json");
    std::unique_ptr<sim::Machine> machine = sim::Machine::FromJson(description, "bench port machine");
    auto package = ostrel::EmbeddedPackage();
    package[ostrel::block::OptionString + kUsePortIoOption - 1] = '1';
    const std::string path = std::filesystem::temp_directory_path() / "ostrel_port_bench.jsonl";
    machine->Log().OpenSink(path);
    machine->PowerOn();
    machine->Windows().SetOperator(
        sim::ScriptedOperator::FromFile(OSTREL_SOURCE_DIR "/examples/operators/accept_everything.json"));
    PortFigures f;
    const double start = CpuNow();
    f.exitCode = ostrel::OstrelProgram({});
    f.cpuMs = CpuNow() - start;
    f.accesses = static_cast<double>(sim::Ports(*machine).Accesses());
    auto& drive = *sim::Drives(*machine).All().at(0);
    f.written = drive.Commands().State().flashRevision.value_or("") == ostrel::Package(package).NewFw(1);
    const auto part = sim::SpiPartFromTable(0xC2, 0x14);
    double enter = -1;
    double leave = -1;
    double chip = 0;
    for (const auto& e : machine->Log().Events()) {
        if (e["ev"] == "ide" && e["what"] == "flash mode") {
            enter = e["t"].get<double>();
        } else if (e["ev"] == "ide" && e["what"] == "leave flash mode") {
            leave = e["t"].get<double>();
        } else if (e["ev"] == "spi") {
            const std::string op = e["op"];
            const std::uint32_t len = e["len"];
            if (op == "erase") {
                chip += Ms(len == part->size         ? part->chipEraseTime
                           : len == part->sectorSize ? part->sectorEraseTime
                                                     : part->blockEraseTime);
            } else if (op == "program") {
                chip += Ms(part->pageProgramTime);
            } else if (op == "status-write") {
                chip += Ms(part->statusWriteTime);
            }
        }
    }
    f.flashMs = leave - enter;
    f.floorMs = chip + kPortWriteStatusWaitsMs;
    machine->PowerOff();
    f.logBytes = static_cast<double>(std::filesystem::file_size(path));
    std::filesystem::remove(path);
    f.callsMs = MeasureIndirectCalls(static_cast<std::uint64_t>(f.accesses));
    return f;
}

// The median of the host figures (CPU and its baseline) over several fresh runs; the other
// figures must be the same in every run.
void PrintPort(const std::string& self, int runs) {
    std::vector<std::map<std::string, double>> all;
    for (int i = 0; i < runs; ++i) {
        std::map<std::string, double> run = ParseFields(RunSelf(self, "--port"));
        if (run.size() != 8 || run["exit"] != 0 || run["written"] != 1) {
            throw std::runtime_error("the port case did not succeed");
        }
        all.push_back(std::move(run));
    }
    std::map<std::string, double> v = all.front();
    for (const char* host : {"cpu_ms", "calls_ms"}) {
        std::vector<double> values;
        for (const auto& run : all) {
            values.push_back(run.at(host));
        }
        v[host] = Median(values);
    }
    for (const auto& run : all) {
        for (const char* fixed : {"accesses", "flash_ms", "floor_ms", "log_bytes"}) {
            if (run.at(fixed) != v[fixed]) {
                throw std::runtime_error(std::string("the port case's ") + fixed + " differs between runs");
            }
        }
    }
    std::printf("\nPort-I/O engine, 2 MiB MX25L1605 (machines/port_io.json), median of %d runs, each in a "
                "fresh process\n\n",
                runs);
    std::printf("%10s %12s %10s %7s | %10s %9s %6s | %9s\n", "CPU ms", "accesses", "calls ms", "ratio",
                "flash s", "floor s", "ratio", "log MiB");
    std::printf("%10.1f %12.0f %10.2f %6.0fx | %10.3f %9.3f %5.2fx | %9.2f\n", v["cpu_ms"], v["accesses"],
                v["calls_ms"], v["cpu_ms"] / v["calls_ms"], v["flash_ms"] / 1000, v["floor_ms"] / 1000,
                v["flash_ms"] / v["floor_ms"], v["log_bytes"] / (1024 * 1024));
    std::printf("\nTargets:\n");
    std::printf("  host CPU <= 1 s:                                     %s\n", Verdict(v["cpu_ms"] <= 1000));
    std::printf("  flash's virtual duration <= 1.05x its floor:         %s\n",
                Verdict(v["flash_ms"] <= 1.05 * v["floor_ms"]));
    std::printf("  event log < 5 MB:                                    %s\n", Verdict(v["log_bytes"] < 5e6));
}

// The kernel-driver run ------------------------------------------------------------------

constexpr int kUseMtkDriverOption = 11;

struct MtkFigures {
    int exitCode = -1;
    bool written = false;
    double cpuMs = 0;
    double requests = 0;
    double callsMs = 0; // the same number of indirect calls
    double flashMs = 0; // virtual, from the first block's write to the last block's read-back
    double floorMs = 0; // the part's own time: the chip erase and every byte programmed
};

// A whole update of the demo drive, its slot cut to 1 MiB, on machines/mtk_nt.json with the
// drive given the demo model and a 1 MiB SST39VF080 (erased whole, then programmed byte by byte).
MtkFigures RunMtk() {
    json description = ReadJson(OSTREL_SOURCE_DIR "/machines/mtk_nt.json");
    json& drive = description["drives"][0];
    drive["product"] = "DVD-RW ND-5480S";
    drive["revision"] = "NB1A";
    drive["flash"]["parallel"] = "BF D8";
    std::unique_ptr<sim::Machine> machine =
        sim::Machine::FromJson(description, "bench kernel-driver machine");
    auto package = ostrel::EmbeddedPackage();
    package[ostrel::block::OptionString + kUseMtkDriverOption - 1] = '1';
    std::memcpy(&package[ostrel::block::BinSize + ostrel::block::BinKeySize], "0001048576", 10);
    machine->PowerOn();
    machine->Windows().SetOperator(
        sim::ScriptedOperator::FromFile(OSTREL_SOURCE_DIR "/examples/operators/accept_everything.json"));
    MtkFigures f;
    const double start = CpuNow();
    f.exitCode = ostrel::OstrelProgram({});
    f.cpuMs = CpuNow() - start;
    f.requests = static_cast<double>(sim::MtkDriverOf(*machine)->Requests());
    auto& burner = *sim::Drives(*machine).Find("D:");
    f.written = burner.Commands().State().flashRevision.value_or("") == ostrel::Package(package).NewFw(1);
    double begin = -1;
    double end = -1;
    for (const auto& e : machine->Log().Events()) {
        if (e["ev"] == "control" && e.value("text", "") == "Updating ...") {
            begin = e["t"].get<double>();
        } else if (e["ev"] == "control" && e.value("text", "") == "RestorePCIData ...") {
            end = e["t"].get<double>();
        }
    }
    const sim::ParallelPartConfig part; // the part's times
    const double blocks = 1048576.0 / sim::ParallelFlash::kBlock;
    f.flashMs = end - begin;
    f.floorMs = blocks * Ms(part.byteProgramTime * sim::ParallelFlash::kBlock);
    machine->PowerOff();
    f.callsMs = MeasureIndirectCalls(static_cast<std::uint64_t>(f.requests));
    return f;
}

void PrintMtk(const std::string& self) {
    std::map<std::string, double> v = ParseFields(RunSelf(self, "--mtk"));
    if (v.size() != 7 || v["exit"] != 0 || v["written"] != 1) {
        throw std::runtime_error("the kernel-driver case did not succeed");
    }
    std::printf("\nKernel-driver engine, 1 MiB SST39VF080 (machines/mtk_nt.json), one fresh process\n\n");
    std::printf("%10s %12s %10s %7s | %10s %9s %6s\n", "CPU ms", "requests", "calls ms", "ratio", "flash s",
                "floor s", "ratio");
    std::printf("%10.1f %12.0f %10.2f %6.0fx | %10.3f %9.3f %5.3fx\n", v["cpu_ms"], v["requests"],
                v["calls_ms"], v["cpu_ms"] / v["calls_ms"], v["flash_ms"] / 1000, v["floor_ms"] / 1000,
                v["flash_ms"] / v["floor_ms"]);
    std::printf("\nTargets:\n");
    std::printf("  host CPU <= 0.5 s:                                   %s\n", Verdict(v["cpu_ms"] <= 500));
    std::printf("  flash's virtual duration <= 1.05x its floor:         %s\n",
                Verdict(v["flash_ms"] <= 1.05 * v["floor_ms"]));
}

} // namespace

int main(int argc, char** argv) {
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        if ((args.size() == 3 || (args.size() == 5 && args[3] == "--log")) && args[0] == "--case") {
            const int drives = std::stoi(args[1]);
            if (drives < 1 || drives > kMaxDrives || (args[2] != "normal" && args[2] != "automatic")) {
                throw std::runtime_error("--case DRIVES (1.." + std::to_string(kMaxDrives) +
                                         ") normal|automatic");
            }
            const RunFigures figures =
                RunCase(drives, args[2] == "automatic", args.size() == 5 ? args[4] : "");
            PrintFigures(figures);
            return figures.exitCode == 0 && figures.written == drives ? 0 : 1;
        }
        if (args.size() == 1 && args[0] == "--port") {
            const PortFigures f = RunPort();
            std::printf(
                "exit=%d written=%d cpu_ms=%.3f accesses=%.0f calls_ms=%.3f flash_ms=%.3f floor_ms=%.3f "
                "log_bytes=%.0f\n",
                f.exitCode, f.written ? 1 : 0, f.cpuMs, f.accesses, f.callsMs, f.flashMs, f.floorMs,
                f.logBytes);
            return f.exitCode == 0 && f.written ? 0 : 1;
        }
        if (args.size() == 1 && args[0] == "--mtk") {
            const MtkFigures f = RunMtk();
            std::printf(
                "exit=%d written=%d cpu_ms=%.3f requests=%.0f calls_ms=%.3f flash_ms=%.3f floor_ms=%.3f\n",
                f.exitCode, f.written ? 1 : 0, f.cpuMs, f.requests, f.callsMs, f.flashMs, f.floorMs);
            return f.exitCode == 0 && f.written ? 0 : 1;
        }
        int runs = 5;
        if (args.size() == 2 && args[0] == "--runs") {
            runs = std::max(1, std::stoi(args[1]));
        } else if (!args.empty()) {
            throw std::runtime_error(
                "usage: ostrel_update_bench [--runs N] | --case DRIVES normal|automatic [--log FILE]");
        }
        return PrintTable(std::filesystem::read_symlink("/proc/self/exe").string(), runs);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ostrel_update_bench: %s\n", error.what());
        return 1;
    }
}
