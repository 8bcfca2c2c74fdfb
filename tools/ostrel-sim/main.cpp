// ostrel-sim: runs the program on a simulated PC. The machine, the operator who answers
// the windows and the package are chosen on the command line; the event log records what
// happened; the exit code is the program's.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include "forms/program.h"
#include "package/embedded_package.h"
#include "package/parameter_block.h"
#include "sim/setup/final_state.h"
#include "sim/core/machine.h"
#include "sim/ui/operator.h"
#include "sim/ui/window_manager.h"

extern const char* const kDefaultMachine;

namespace {

// Exit codes of ostrel-sim itself, apart from the program's own.
constexpr int kBadSetup = 2;   // a file or option that does not do; nothing ran
constexpr int kRunAborted = 3; // the program waited for an answer no operator gave, or hung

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

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"Runs the Ostrel updater on a simulated PC."};
    std::string machineFile;
    std::string packageFile;
    std::string operatorFile;
    std::string logFile;
    std::vector<std::string> programArguments;
    app.add_option("--machine", machineFile, "machine description (JSON); default: the built-in demo PC");
    app.add_option("--package", packageFile, "package file to run instead of the embedded one");
    app.add_option("--operator", operatorFile, "operator script (JSON), or - to answer on this terminal");
    app.add_option("--log", logFile,
                   "write the event log (JSON lines) to this file, or - for standard output");
    app.add_option("arguments", programArguments, "the program's own arguments, after --");
    app.allow_extras(false);
    CLI11_PARSE(app, argc, argv);

    std::unique_ptr<sim::Machine> machine;
    std::unique_ptr<sim::Operator> op;
    try {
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
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ostrel-sim: %s\n", error.what());
        return kBadSetup;
    }

    machine->PowerOn();
    if (op) {
        machine->Windows().SetOperator(std::move(op));
    }
    int exitCode = 0;
    try {
        exitCode = ostrel::OstrelProgram(programArguments);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ostrel-sim: the run ended: %s\n", error.what());
        machine->Log().Add("run-aborted", {{"reason", error.what()}});
        exitCode = kRunAborted;
    }
    sim::LogFinalState(*machine, exitCode);
    machine->PowerOff();
    return exitCode;
}
