// A whole-program scenario: the real program on a simulated PC with the demo drive, a
// scripted operator answering its windows, and the event log to look at afterwards.
// The embedded package can be changed for the run (options, edition) and is restored after.
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "forms/program.h"
#include "package/embedded_package.h"
#include "package/parameter_block.h"
#include "sim/core/machine.h"
#include "sim/drive/drive.h"
#include "sim/drive/drive_flash.h"
#include "sim/os/security.h"
#include "sim/setup/restart.h"
#include "sim/ui/operator.h"
#include "sim/ui/window_manager.h"

namespace scenario {

using nlohmann::json;

// The demo build's options ("This build").
inline const std::string kDemoOptions = "0010010011001101000000000000000";

class Scenario : public ::testing::Test {
protected:
    Scenario() {
        auto package = ostrel::EmbeddedPackage();
        saved_.assign(package.begin(), package.end());
    }
    ~Scenario() override { std::copy(saved_.begin(), saved_.end(), ostrel::EmbeddedPackage().begin()); }

    // The demo drive at D:, with a firmware revision of our choice.
    sim::Drive& AddDemoDrive(const std::string& revision = "NB1A", const std::string& vendor = "NIMBRA") {
        return sim::AddDrive(machine, DemoDrive(revision, vendor));
    }
    static sim::DriveSetup DemoDrive(const std::string& revision = "NB1A",
                                     const std::string& vendor = "NIMBRA") {
        sim::DriveSetup setup;
        setup.letter = 'D';
        setup.address = {1, 0, 0, 0};
        setup.model.vendor = vendor;
        setup.model.product = "DVD-RW ND-5480S";
        setup.model.revision = revision;
        return setup;
    }

    // A drive of the demo model (or another product) with a 2 MiB flash at `letter`.
    sim::Drive& FlashDrive(char letter, const std::string& revision = "NB1A",
                           const std::string& product = "DVD-RW ND-5480S",
                           const std::function<void(sim::DriveSetup&, sim::DriveFlashConfig&)>& adjust = {}) {
        sim::DriveSetup setup;
        setup.letter = letter;
        setup.address = {1, 0, letter - 'D', 0};
        setup.model.vendor = "NIMBRA";
        setup.model.product = product;
        setup.model.revision = revision;
        setup.model.flashId = 0xC2140021;
        setup.model.extendedInquiry = sim::ExtendedInquiryBlock{"MARQUELL", 10, 0xC2140021, 0};
        sim::DriveFlashConfig flash;
        if (adjust) {
            adjust(setup, flash);
        }
        sim::Drive& drive = sim::AddDrive(machine, setup);
        drive.Commands().State().flash = std::make_shared<sim::DriveFlash>(flash);
        return drive;
    }

    static sim::DriveFlash& Flash(sim::Drive& drive) { return *drive.Commands().State().flash; }
    static std::string Reported(sim::Drive& drive) {
        const auto& revision = drive.Commands().State().flashRevision;
        return revision ? *revision : drive.Commands().Model().revision;
    }

    // Sets option digits, 1-based position by position.
    void SetOption(int position, char digit) {
        std::string options = OptionString();
        options[static_cast<std::size_t>(position - 1)] = digit;
        SetOptions(options);
    }
    void SetOptions(const std::string& digits) {
        auto package = ostrel::EmbeddedPackage();
        std::memset(&package[ostrel::block::OptionString], 0, ostrel::block::OptionStringSize);
        std::memcpy(&package[ostrel::block::OptionString], digits.data(), digits.size());
    }
    std::string OptionString() { return ostrel::Package(ostrel::EmbeddedPackage()).OptionString(); }
    void SetEdition(int edition) {
        ostrel::EmbeddedPackage()[ostrel::block::EditionCode] = static_cast<std::uint8_t>(edition);
    }

    void Operator(const json& rules, int patienceMs = 0) {
        json script = {{"rules", rules}};
        if (patienceMs > 0) {
            script["patience"] = patienceMs;
        }
        op_ = script;
    }

    // Runs the program; the machine is switched off afterwards so the log is complete.
    int Run(const std::vector<std::string>& arguments = {}) {
        machine.PowerOn();
        if (!op_.is_null()) {
            machine.Windows().SetOperator(sim::ScriptedOperator::FromJson(op_, "scenario"));
        }
        auto package = ostrel::EmbeddedPackage();
        startPackage_.assign(package.begin(), package.end());
        try {
            exitCode = ostrel::OstrelProgram(arguments);
        } catch (const sim::ProcessEnded&) {
            // The session ended and the system ended the process.
            machine.EndProgram();
            exitCode = sim::ProcessEnded::kExitCode;
        }
        return exitCode;
    }

    // After the run with an accepted restart: the same PC boots again and the system runs
    // its RunOnce values; each start of the program runs, with the package the first run
    // started with, and leaves its exit code. Returns those starts.
    std::vector<sim::ProgramStart> Restart() {
        const std::vector<sim::ProgramStart> starts = sim::Restart(machine);
        for (const sim::ProgramStart& start : starts) {
            std::copy(startPackage_.begin(), startPackage_.end(), ostrel::EmbeddedPackage().begin());
            exitCode = ostrel::OstrelProgram(start.arguments);
        }
        return starts;
    }

    std::vector<json> Events(const std::string& kind) {
        std::vector<json> out;
        for (const auto& e : machine.Log().OfKind(kind)) {
            out.push_back(json::parse(e.dump()));
        }
        return out;
    }
    // The message boxes shown, by caption.
    std::vector<std::string> BoxCaptions() {
        std::vector<std::string> out;
        for (const auto& e : Events("messagebox")) {
            out.push_back(e["caption"]);
        }
        return out;
    }
    std::vector<json> Shown(const std::string& className) {
        std::vector<json> out;
        for (const auto& e : Events("window-show")) {
            if (e["class"] == className) {
                out.push_back(e);
            }
        }
        return out;
    }
    // A control of the last time the main window was shown (or changed).
    json MainControl(const std::string& name) {
        json found;
        for (const auto& w : Shown("TOstrelMain")) {
            for (const auto& c : w["controls"]) {
                if (c["name"] == name) {
                    found = c;
                }
            }
        }
        return found;
    }
    double Ms() { return static_cast<double>(machine.Clock().Now()) / sim::kMillisecond; }

    sim::Machine machine;
    int exitCode = -1;

private:
    std::vector<std::uint8_t> saved_;
    std::vector<std::uint8_t> startPackage_;
    json op_;
};

// The update's closing message boxes.
inline const char* const kSuccess = "Firmware has been updated successfully !";
inline const char* const kFailure = "Unable to flash firmware. Please contact with your vendor !";
// The stop for a user without administrator rights on the NT family.
inline const char* const kAccessDenied =
    "Access denied ! You must have administrator privilege to flash drives.";

// A rule that clicks `button` on a window of `className` (only the first time with `once`).
inline json Rule(const std::string& className, const std::string& button, bool once = false) {
    json rule = {{"window", {{"class", className}}}, {"click", button}};
    if (once) {
        rule["once"] = true;
    }
    return rule;
}

// Rules that look at the main window and close it.
inline json CloseMainWindow() {
    return {{{"window", {{"class", "TOstrelMain"}}}, {"click", "cmdClose"}}};
}

} // namespace scenario
