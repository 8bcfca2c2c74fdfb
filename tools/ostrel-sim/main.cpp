// ostrel-sim: runs the program on a simulated PC. The machine, the operator who answers
// the windows and the package are chosen on the command line; the event log records what
// happened; the exit code is the program's.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include "exit_codes.h"
#include "package_images.h"
#include "rehearsal_run.h"
#include "transcript.h"

#include "description.h"
#include "json_file.h"
#include "tools_version.h"

#include "forms/program.h"
#include "package/embedded_package.h"
#include "package/package_check.h"
#include "package/parameter_block.h"
#include "sim/core/machine.h"
#include "sim/setup/final_state.h"
#include "sim/setup/restart.h"
#include "sim/ui/operator.h"
#include "sim/ui/window_manager.h"

extern const char* const kDefaultMachine;

namespace {

using ostrel_sim::kBadSetup;
using ostrel_sim::kRunAborted;
// With --restart, how many restarts in a row one run follows at most (a program that asks
// for a restart at every start would otherwise never end).
constexpr int kMostRestarts = 10;

std::vector<std::uint8_t> ReadPackageFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error(path + ": cannot be read");
    }
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() != ostrel::PackageSize) {
        throw std::runtime_error(path + ": a package is " + std::to_string(ostrel::PackageSize) +
                                 " bytes, this file has " + std::to_string(bytes.size()));
    }
    return bytes;
}

// Whether the program is given a firmware file: an argument other than the silent switch
// (an argument that names no file ends the program before it writes anything). The
// wizard's re-check start carries no file.
bool GivenFirmwareFile(const std::vector<std::string>& arguments) {
    if (!arguments.empty() && (arguments[0] == "/ORVOCHECK" || arguments[0] == "/orvocheck")) {
        return false;
    }
    return std::any_of(arguments.begin(), arguments.end(),
                       [](const std::string& a) { return a != "/S" && a != "/s"; });
}

// --rehearse: every row of a build's drive table updated on simulated PCs, one table of
// outcomes. 0 only when every run is as the build intends, 1 otherwise.
int Rehearse(const std::string& descriptionFile, const std::string& packageFile, bool asJson, unsigned jobs) {
    namespace rehearsal = ostrel_sim::rehearsal;
    const std::filesystem::path path = descriptionFile;
    const ostrel::PackageBuild build =
        ostrel::pack::ReadDescription(ostrel::pack::ReadJsonFile(path), path.parent_path());
    // The package that ships: the one given, or the one the description makes.
    const std::vector<std::uint8_t> package =
        packageFile.empty() ? ostrel::MakePackage(build) : ReadPackageFile(packageFile);
    if (packageFile.empty()) {
        ostrel::CheckPackage(package);
    }
    const rehearsal::Plan plan = rehearsal::MakePlan(build, package);
    if (plan.cells.empty()) {
        throw std::runtime_error(descriptionFile + ": the build's drive table has no row to rehearse");
    }
    const auto start = std::chrono::steady_clock::now();
    const std::vector<rehearsal::Result> results = rehearsal::RunAll(plan, package, jobs);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const bool ok = std::all_of(results.begin(), results.end(), [](const auto& r) { return r.verdict.ok; });
    if (asJson) {
        nlohmann::json table = rehearsal::JsonTable(plan, results);
        table["seconds"] = seconds;
        table["jobs"] = jobs;
        std::cout << table.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    } else {
        std::cout << rehearsal::TerminalTable(plan, results);
        std::printf("%zu runs in %.1f s, %u at a time.\n", results.size(), seconds, jobs);
    }
    return ok ? 0 : 1;
}

// Whether two paths name the same file: the same place once resolved, or one file by two
// names (a link).
bool SameFile(const std::string& a, const std::string& b) {
    std::error_code errorA;
    std::error_code errorB;
    const std::filesystem::path resolvedA = std::filesystem::weakly_canonical(a, errorA);
    const std::filesystem::path resolvedB = std::filesystem::weakly_canonical(b, errorB);
    if (!errorA && !errorB && resolvedA == resolvedB) {
        return true;
    }
    return std::filesystem::equivalent(a, b, errorA);
}

// Where the transcript goes: standard output, or a file opened before the run, so that a
// path that cannot be written is refused before anything runs.
class TranscriptOut {
public:
    explicit TranscriptOut(const std::string& path) : path_(path) {
        if (!path.empty() && path != "-") {
            file_.open(path, std::ios::binary | std::ios::trunc);
            if (!file_) {
                throw std::runtime_error(path + ": cannot be written");
            }
        }
    }
    bool Wanted() const { return !path_.empty(); }
    bool Write(const std::string& text) {
        if (path_ == "-") {
            std::fwrite(text.data(), 1, text.size(), stdout);
            return std::fflush(stdout) == 0;
        }
        file_ << text;
        return static_cast<bool>(file_.flush());
    }

private:
    std::string path_;
    std::ofstream file_;
};

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"Runs the Ostrel updater on a simulated PC."};
    std::string machineFile;
    std::string packageFile;
    std::string operatorFile;
    std::string logFile;
    std::string transcriptFile;
    std::vector<std::string> programArguments;
    bool followRestarts = false;
    std::string rehearseFile;
    bool asJson = false;
    unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
    app.add_option("--machine", machineFile, "machine description (JSON); default: the built-in demo PC");
    app.add_option("--package", packageFile, "package file to run instead of the embedded one");
    app.add_option("--operator", operatorFile, "operator script (JSON), or - to answer on this terminal");
    app.add_option("--log", logFile,
                   "write the event log (JSON lines) to this file, or - for standard output");
    app.add_option("--transcript", transcriptFile,
                   "write a readable account of the run to this file, or - for standard output");
    app.add_flag("--restart", followRestarts,
                 "after an accepted restart, boot the same PC again and run what RunOnce starts");
    app.add_option("arguments", programArguments, "the program's own arguments, after --");
    auto* rehearse = app.add_option("--rehearse", rehearseFile,
                                    "rehearse the build of this description (JSON) on simulated PCs; with "
                                    "--package, rehearse that package instead of the one it makes");
    app.add_flag("--json", asJson, "with --rehearse: print the table as JSON")->needs(rehearse);
    app.add_option("--jobs", jobs, "with --rehearse: runs at a time (default: the host's cores)")
        ->needs(rehearse)
        ->check(CLI::Range(1u, 256u));
    for (const char* alone : {"--machine", "--operator", "--log", "--transcript", "--restart", "arguments"}) {
        app.get_option(alone)->excludes(rehearse);
    }
    app.set_version_flag("--version", std::string("ostrel-sim ") + ostrel::pack::kToolsVersion);
    app.footer("Exit codes: the program's own (a code above 255 is also printed on standard error, as a "
               "shell sees only its low 8 bits); 120 when a file or option does not do (nothing ran); 121 "
               "when the run was ended because the program waited for an answer nobody gave. With "
               "--rehearse: 0 when every run is as the build intends, 1 otherwise. See docs/ostrel-sim.md.");
    app.allow_extras(false);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // --help ends here with 0; a bad option is a setup that does not do.
        if (error.get_exit_code() == 0) {
            return app.exit(error);
        }
        std::fprintf(stderr, "ostrel-sim: %s (see --help)\n", error.what());
        return kBadSetup;
    }

    if (!rehearseFile.empty()) {
        try {
            return Rehearse(rehearseFile, packageFile, asJson, jobs);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "ostrel-sim: %s\n", error.what());
            return kBadSetup;
        }
    }

    std::unique_ptr<sim::Machine> machine;
    std::unique_ptr<sim::Operator> op;
    std::unique_ptr<TranscriptOut> transcript;
    try {
        if (logFile == "-" && transcriptFile == "-") {
            throw std::runtime_error("--log and --transcript cannot both go to standard output");
        }
        if (!logFile.empty() && !transcriptFile.empty() && logFile != "-" && transcriptFile != "-" &&
            SameFile(logFile, transcriptFile)) {
            throw std::runtime_error("--log and --transcript cannot both go to " + transcriptFile);
        }
        machine = machineFile.empty() ? sim::Machine::FromJson(nlohmann::json::parse(kDefaultMachine),
                                                               "built-in default machine")
                                      : sim::Machine::FromFile(machineFile);
        if (operatorFile == "-") {
            op = std::make_unique<sim::InteractiveOperator>(std::cin, std::cerr);
        } else if (!operatorFile.empty()) {
            op = sim::ScriptedOperator::FromFile(operatorFile);
        } else if (isatty(STDIN_FILENO)) {
            op = std::make_unique<sim::InteractiveOperator>(std::cin, std::cerr);
        }
        if (!packageFile.empty()) {
            const std::vector<std::uint8_t> package = ReadPackageFile(packageFile);
            std::copy(package.begin(), package.end(), ostrel::EmbeddedPackage().begin());
        }
        if (!logFile.empty() && !machine->Log().OpenSink(logFile)) {
            throw std::runtime_error(logFile + ": cannot be written");
        }
        transcript = std::make_unique<TranscriptOut>(transcriptFile);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ostrel-sim: %s\n", error.what());
        return kBadSetup;
    }

    machine->PowerOn();
    sim::LogInitialState(*machine, ostrel_sim::PackageImages(false));
    if (op) {
        machine->Windows().SetOperator(std::move(op));
    }
    // The package as the program starts with it: every start after a restart finds it so.
    const auto embedded = ostrel::EmbeddedPackage();
    const std::vector<std::uint8_t> startPackage(embedded.begin(), embedded.end());
    int exitCode = 0;
    const auto runProgram = [&](const std::vector<std::string>& arguments) {
        try {
            exitCode = ostrel::OstrelProgram(arguments);
            return true;
        } catch (const sim::ProcessEnded&) {
            // The session ended (the operator logged off or shut down): the system ended the
            // process, and the run ends with it.
            machine->EndProgram();
            exitCode = sim::ProcessEnded::kExitCode;
            return false;
        } catch (const std::exception& error) {
            std::fprintf(stderr, "ostrel-sim: the run ended: %s\n", error.what());
            machine->Log().Add("run-aborted", {{"reason", error.what()}});
            exitCode = kRunAborted;
            return false;
        }
    };
    bool going = runProgram(programArguments);
    for (int restarts = 0; going && followRestarts && sim::RestartPending(*machine); ++restarts) {
        if (restarts == kMostRestarts) {
            std::fprintf(stderr, "ostrel-sim: stopped after %d restarts in a row\n", kMostRestarts);
            break;
        }
        // Each program that ends before the PC goes on leaves its exit code here; the last
        // one's is the run's.
        machine->Log().Add("program-end", {{"code", exitCode}});
        const std::vector<sim::ProgramStart> starts = sim::Restart(*machine);
        for (std::size_t i = 0; going && i < starts.size(); ++i) {
            if (i > 0) {
                machine->Log().Add("program-end", {{"code", exitCode}});
            }
            std::copy(startPackage.begin(), startPackage.end(), ostrel::EmbeddedPackage().begin());
            going = runProgram(starts[i].arguments);
        }
    }
    // After the run: a firmware file on the command line has been loaded into the package.
    sim::LogFinalState(*machine, exitCode, ostrel_sim::PackageImages(GivenFirmwareFile(programArguments)));
    machine->PowerOff();
    if (transcript->Wanted() && !transcript->Write(ostrel_sim::Transcript(machine->Log().Events()))) {
        std::fprintf(stderr, "ostrel-sim: %s: cannot be written\n", transcriptFile.c_str());
        return kBadSetup;
    }
    if (exitCode < 0 || exitCode > 255) {
        // A shell sees only the low 8 bits (258 as 2): the whole code is told here.
        std::fprintf(stderr, "ostrel-sim: the program's exit code is %d (a shell sees %d)\n", exitCode,
                     exitCode & 0xFF);
    }
    return exitCode;
}
