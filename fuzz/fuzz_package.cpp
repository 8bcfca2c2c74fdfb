// The embedded package from outside bytes: the parameter block and key tables (the
// input, laid over the default package) go through the whole start-up chain of the
// real program on the demo PC, with an operator who accepts everything. Start-up ends
// in a window or a clear stop: the program shows a window or message, or ends with an
// exit code of failure; the only exceptions that may end the run are the simulated PC's
// own (no operator answer, every thread waiting). Builds of the quiet editions (4, 6, 7
// and codes outside 0..10) show nothing when no drive is supported and end with 0.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "forms/program.h"
#include "package/embedded_package.h"
#include "package/parameter_block.h"
#include "sim/core/machine.h"
#include "sim/drive/drive.h"
#include "sim/ui/operator.h"
#include "sim/ui/window_manager.h"

namespace {

const char* const kOperator = R"({"patience": 600000, "rules": [
    {"window": {"class": "#32770"}, "click": "Yes"},
    {"window": {"class": "#32770"}, "click": "OK"},
    {"window": {"class": "TMessageForm"}, "key": "Enter"},
    {"window": {"class": "TUpdateCfm"}, "click": "cmdOK"},
    {"window": {"class": "TfrmWarning"}, "click": "cmdOK"},
    {"window": {"class": "TShowMsg"}, "click": "cmdYes"},
    {"window": {}, "close": true}]})";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<std::uint8_t> original(
        ostrel::EmbeddedPackage().begin(), ostrel::EmbeddedPackage().begin() + ostrel::ImageAreaOffset);
    auto package = ostrel::EmbeddedPackage();
    std::copy(original.begin(), original.end(), package.begin());
    std::memcpy(package.data(), data, std::min(size, ostrel::ImageAreaOffset));

    sim::Machine machine;
    sim::DriveSetup setup;
    setup.letter = 'D';
    setup.address = {1, 0, 0, 0};
    setup.model.vendor = "NIMBRA";
    setup.model.product = "DVD-RW ND-5480S";
    setup.model.revision = "NB1A";
    sim::AddDrive(machine, setup);
    machine.PowerOn();
    machine.Windows().SetOperator(sim::ScriptedOperator::FromJson(nlohmann::json::parse(kOperator), "fuzz"));
    int exitCode = 0;
    bool stopped = false;
    try {
        exitCode = ostrel::OstrelProgram({});
    } catch (const sim::OperatorError&) {
        stopped = true;
    } catch (const sim::StuckError&) {
        stopped = true;
    }
    const bool shown =
        !machine.Log().OfKind("window-show").empty() || !machine.Log().OfKind("messagebox").empty();
    const int edition = ostrel::Package(package).EditionCode();
    const bool quietEdition = edition == 4 || edition == 6 || edition == 7 || edition < 0 || edition > 10;
    if (!stopped && !shown && exitCode == 0 && !quietEdition) {
        std::fprintf(stderr, "start-up ended with success and showed nothing\n");
        std::abort();
    }
    machine.PowerOff();
    return 0;
}
