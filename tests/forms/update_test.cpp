// The update from end to end: the real program on a simulated PC whose drives carry a
// flash, a scripted operator, and assertions on the event log and the drives afterwards.
#include <algorithm>
#include <cstring>
#include <map>

#include "package/firmware_image.h"
#include "package/scramble.h"
#include "scenario.h"
#include "sim/drive/drive_flash.h"
#include "sim/os/files.h"
#include "sim/os/security.h"

namespace {

using scenario::json;
using scenario::kFailure;
using scenario::kSuccess;
using scenario::Rule;

constexpr int kLanguage = 1;
constexpr int kCheckDisc = 4;
constexpr int kRestartAfterUpdate = 6;
constexpr int kAutoUpdateAll = 7;
constexpr int kQuitWhenDone = 8;
constexpr int kShowSuccessMessage = 13;
constexpr int kAskBeforeRestart = 14;
constexpr int kWarnSame = 16;
constexpr int kVerifyAfterWrite = 18;
constexpr int kCheckRevisionAfterWrite = 23;
constexpr int kMessagesInSilentMode = 27;
constexpr int kAutoCloseMessages = 25;
constexpr int kAutoCloseAnswer = 26;
constexpr std::uint32_t kBootArea = 0x10000;

// What a person does at the drive before answering: first, ahead of every button.
json Deed(const std::string& text, const std::string& deed) {
    return {{"window", {{"text", text}}}, {"drive", "D:"}, {"do", deed}, {"once", true}};
}

// The deeds, Yes to the notice, OK to every box; then the listed rules; Update once, then Close.
json Script(std::vector<json> middle, std::vector<json> deeds = {}) {
    json rules = json::array();
    for (auto& deed : deeds) {
        rules.push_back(std::move(deed));
    }
    rules.push_back(Rule("#32770", "Yes"));
    rules.push_back(Rule("#32770", "OK"));
    for (auto& rule : middle) {
        rules.push_back(std::move(rule));
    }
    rules.push_back(Rule("TOstrelMain", "cmdUpdate", true));
    rules.push_back(Rule("TOstrelMain", "cmdClose"));
    return rules;
}

class Update : public scenario::Scenario {
protected:
    // Slot 1 of the embedded package, descrambled: what the drive must end up holding.
    static std::vector<std::uint8_t> SlotOneRestored() {
        ostrel::Package package(ostrel::EmbeddedPackage());
        std::vector<std::uint8_t> image(package.SlotImage(1).begin(), package.SlotImage(1).end());
        ostrel::Descramble(image, package.ImageKeyTable(1), package.NewFwSum(1));
        return image;
    }
    static bool Holds(sim::Drive& drive, const std::vector<std::uint8_t>& image, std::uint32_t from) {
        const auto cells = Flash(drive).Chip().Contents();
        return image.size() <= cells.size() &&
               std::equal(image.begin() + from, image.end(), cells.begin() + from);
    }

    // Slot 1's start, size and marker in the embedded package.
    void SetSlot(std::uint64_t start, std::uint64_t size, char marker) {
        auto package = ostrel::EmbeddedPackage();
        const auto ten = [](std::uint64_t value) {
            char text[12];
            std::snprintf(text, sizeof text, "%010llu", static_cast<unsigned long long>(value));
            return std::string(text);
        };
        std::memcpy(&package[ostrel::block::BinStart + ostrel::block::BinKeySize], ten(start).data(), 10);
        std::memcpy(&package[ostrel::block::BinSize + ostrel::block::BinKeySize], ten(size).data(), 10);
        package[ostrel::block::BinSize + 9] = static_cast<std::uint8_t>(marker);
    }

    std::vector<std::string> Texts(const std::string& kind) {
        std::vector<std::string> out;
        for (const auto& e : Events(kind)) {
            out.push_back(e.value("text", ""));
        }
        return out;
    }
    bool BoxShown(const std::string& text) {
        const auto texts = Texts("messagebox");
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
    int Restarts() { return machine.Users().restartsAccepted; }
    // lblMsg texts in the order they were shown.
    std::vector<std::string> MessageLabel() {
        std::vector<std::string> out;
        for (const auto& e : Events("control")) {
            if (e["control"] == "lblMsg" && e.contains("text")) {
                out.push_back(e["text"]);
            }
        }
        return out;
    }
    bool Showed(const std::string& text) {
        const auto texts = MessageLabel();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

    // Runs the program with the scripted operator, and, the first time a window showing
    // `text` is on screen, does `act` (something outside the program), logged as `name`.
    int RunWithOutsideAct(const json& rules, const std::string& text, const std::string& name,
                          std::function<void()> act) {
        class Outside : public sim::Operator {
        public:
            Outside(std::unique_ptr<sim::Operator> inner, sim::Machine& machine, std::string text,
                    std::string name, std::function<void()> act)
                : inner_(std::move(inner)), machine_(machine), text_(std::move(text)), name_(std::move(name)),
                  act_(std::move(act)) {}
            sim::Decision Decide(const sim::Screen& screen, sim::Time now) override {
                for (const auto& window : screen) {
                    if (!done_ && window.AllText().find(text_) != std::string::npos) {
                        done_ = true;
                        machine_.Log().Add("outside-request", {{"request", name_}});
                        act_();
                    }
                }
                return inner_->Decide(screen, now);
            }
            std::string WhyNot() const override { return inner_->WhyNot(); }
            std::optional<sim::Time> Patience() const override { return inner_->Patience(); }

        private:
            std::unique_ptr<sim::Operator> inner_;
            sim::Machine& machine_;
            std::string text_;
            std::string name_;
            std::function<void()> act_;
            bool done_ = false;
        };
        machine.PowerOn();
        machine.Windows().SetOperator(
            std::make_unique<Outside>(sim::ScriptedOperator::FromJson({{"rules", rules}}, "scenario"),
                                      machine, text, name, std::move(act)));
        exitCode = ostrel::OstrelProgram({});
        return exitCode;
    }
    // Another program asks this one to end: "close" posts WM_CLOSE to the main window (as
    // `taskkill` does), "quit" posts a quit request to the window thread.
    int RunWithRequest(const json& rules, const std::string& text, const std::string& request) {
        return RunWithOutsideAct(rules, text, request, [this, request] {
            if (request == "close") {
                machine.PostMessageA(machine.FindWindowA("TOstrelMain", nullptr), win::WM_CLOSE, 0, 0);
            } else {
                machine.PostQuitMessage(0);
            }
        });
    }
    bool OutsideRequestMade() { return Events("outside-request").size() == 1; }
    std::size_t ThreadsStarted() { return Events("thread-start").size(); }
};

// Edition 0 as built: the notice, Update, the success message and the restart question.
class RestartAnswer : public Update, public ::testing::WithParamInterface<std::pair<const char*, int>> {};

TEST_P(RestartAnswer, NormalModeWritesTheDriveAndAsksToRestart) {
    sim::Drive& drive = FlashDrive('D');
    Operator(Script({Rule("TReboot", GetParam().first)}));
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(Holds(drive, SlotOneRestored(), kBootArea)) << "the image outside the boot area";
    EXPECT_EQ(Reported(drive), "NB1D");
    EXPECT_EQ(Texts("messagebox").back(), kSuccess);
    ASSERT_EQ(Shown("TReboot").size(), 1u);
    const json reboot = Shown("TReboot")[0];
    std::map<std::string, std::string> pictures; // each control's picture: size and fingerprint
    for (const auto& control : reboot["controls"]) {
        pictures[control["name"]] = control.value("picture", "");
    }
    EXPECT_EQ(pictures["Image1"].substr(0, 6), "32x32 ") << "the dialog's picture is set on its control";
    EXPECT_EQ(pictures["cmdRebootNow"].substr(0, 6), "16x16 ") << "the yes kind's glyph";
    EXPECT_EQ(pictures["cmdRebootLater"].substr(0, 6), "16x16 ") << "the close kind's glyph";
    EXPECT_NE(pictures["cmdRebootNow"], pictures["cmdRebootLater"]);
    EXPECT_EQ(Restarts(), GetParam().second);
    EXPECT_TRUE(Showed("Programming ...")) << "the time-based progress text";
    EXPECT_TRUE(Showed("Inquiry ..."));
    EXPECT_EQ(machine.Handles().Count(), 0u) << "every device object and worker is freed";
}

INSTANTIATE_TEST_SUITE_P(Buttons, RestartAnswer,
                         ::testing::Values(std::pair<const char*, int>{"cmdRebootNow", 1},
                                           std::pair<const char*, int>{"cmdRebootLater", 0}));

// "/S" on three supported drives: three workers side by side, nothing shown but the
// notice; editions 8 and 10 always ask before the restart and leave 3010.
class SilentEdition : public Update, public ::testing::WithParamInterface<int> {};

TEST_P(SilentEdition, WritesEveryDriveAtOnce) {
    const int edition = GetParam();
    SetEdition(edition);
    sim::Drive* drives[] = {&FlashDrive('D'), &FlashDrive('E'), &FlashDrive('F')};
    Operator(Script({Rule("TReboot", "cmdRebootLater")}));
    const bool asks = edition == 8 || edition == 10;
    EXPECT_EQ(Run({"/S"}), asks ? 3010 : 0);
    for (sim::Drive* drive : drives) {
        EXPECT_EQ(Reported(*drive), "NB1D") << drive->Name();
        EXPECT_EQ(Flash(*drive).Commits().size(), 1u) << drive->Name();
    }
    std::size_t startedBeforeFirstEnd = 0;
    for (const auto& e : machine.Log().Events()) {
        if (e["ev"] == "thread-exit") {
            break;
        }
        startedBeforeFirstEnd += e["ev"] == "thread-start" ? 1 : 0;
    }
    EXPECT_EQ(startedBeforeFirstEnd, 3u) << "three workers run at once";
    EXPECT_TRUE(Shown("TOstrelMain").empty());
    EXPECT_FALSE(BoxShown(kSuccess));
    EXPECT_EQ(Shown("TReboot").size(), asks ? 1u : 0u);
    EXPECT_EQ(Restarts(), asks ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Editions, SilentEdition, ::testing::Values(0, 8, 10));

// "/S" with a drive that refuses the commit: the failure message is shown exactly when the
// build asks for messages in silent mode, and nothing claims success.
class SilentFailure : public Update, public ::testing::WithParamInterface<bool> {};

TEST_P(SilentFailure, ShowsTheFailureMessageOnlyWhenTheBuildAsks) {
    const bool messages = GetParam();
    SetOption(kMessagesInSilentMode, messages ? '1' : '0');
    FlashDrive('D', "NB1A", "DVD-RW ND-5480S", [](sim::DriveSetup& s, sim::DriveFlashConfig&) {
        s.model.faults.push_back({{0x3B, 0x05, 0x01, 0, 0, 0, 0, 0, 0, 0x80}, sim::Sense{4, 0x44, 0}});
    });
    Operator(Script({}));
    Run({"/S"});
    const auto boxes = Texts("messagebox");
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(), std::string(kFailure)), messages ? 1 : 0);
    EXPECT_FALSE(BoxShown(kSuccess));
    EXPECT_EQ(Restarts(), 0);
}

INSTANTIATE_TEST_SUITE_P(MessagesInSilentMode, SilentFailure, ::testing::Bool());

// The faults that fail an update: the failure message, the program ends, the exit code
// stays, and no success is ever claimed over a wrong flash.
struct FaultCase {
    const char* name;
    int option;                                                          // turned on, 0 for none
    std::function<void(sim::DriveSetup&, sim::DriveFlashConfig&)> fault; // on drive E
};

class Fault : public Update, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(Fault, FailsTheWholeUpdate) {
    SetEdition(8);
    SetOption(kAutoUpdateAll, '1');
    if (GetParam().option != 0) {
        SetOption(GetParam().option, '1');
    }
    sim::Drive& good = FlashDrive('D');
    FlashDrive('E', "NB1A", "DVD-RW ND-5480S", GetParam().fault);
    Operator(Script({}));
    EXPECT_EQ(Run(), 259) << "edition 8 keeps its start-up exit code";
    const auto boxes = Texts("messagebox");
    EXPECT_EQ(boxes.back(), kFailure);
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(), std::string(kFailure)), 1);
    EXPECT_FALSE(BoxShown(kSuccess));
    EXPECT_TRUE(Shown("TReboot").empty());
    EXPECT_EQ(Restarts(), 0);
    EXPECT_EQ(Reported(good), "NB1D") << "the other drive was written all the same";
    EXPECT_EQ(machine.Handles().Count(), 0u) << "both device objects are freed";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, Fault,
    ::testing::Values(
        FaultCase{"CommitRefused", 0,
                  [](sim::DriveSetup& s, sim::DriveFlashConfig&) {
                      s.model.faults.push_back(
                          {{0x3B, 0x05, 0x01, 0, 0, 0, 0, 0, 0, 0x80}, sim::Sense{4, 0x44, 0}});
                  }},
        FaultCase{"PageDoesNotProgram", 0,
                  [](sim::DriveSetup&, sim::DriveFlashConfig& f) { f.badPages = {0x30000}; }},
        FaultCase{
            "CommitCheckConditionWithoutSense", 0,
            [](sim::DriveSetup& s, sim::DriveFlashConfig&) {
                sim::DriveFault fault{{0x3B, 0x05, 0x01, 0, 0, 0, 0, 0, 0, 0x80}, sim::Sense{4, 0x44, 0}};
                fault.senseLost = true;
                s.model.faults.push_back(fault);
            }},
        FaultCase{
            "CommitRequestFails", 0,
            [](sim::DriveSetup& s, sim::DriveFlashConfig&) {
                sim::DriveFault fault{{0x3B, 0x05, 0x01, 0, 0, 0, 0, 0, 0, 0x80}, sim::Sense{4, 0x44, 0}};
                fault.requestFails = true;
                s.model.faults.push_back(fault);
            }},
        FaultCase{"NeverComesBack", 0,
                  [](sim::DriveSetup&, sim::DriveFlashConfig& f) { f.comesBack = false; }},
        FaultCase{"OldRevisionWithRevisionCheck", kCheckRevisionAfterWrite,
                  [](sim::DriveSetup&, sim::DriveFlashConfig& f) {
                      f.checksProgram = false;
                      f.badPages = {0x10100}; // the page of the image's INQUIRY template
                  }},
        FaultCase{"ReadBackDiffersWithVerify", kVerifyAfterWrite,
                  [](sim::DriveSetup&, sim::DriveFlashConfig& f) {
                      f.checksProgram = false;
                      f.badPages = {0x30000};
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

// The revision check meets a drive still restarting from its new flash: it waits for the
// drive instead of taking the refused identification as a pass, and the update succeeds on
// the revision the drive then reports.
TEST_F(Update, RevisionCheckWaitsForTheRestartedDrive) {
    SetEdition(8);
    SetOption(kAutoUpdateAll, '1');
    SetOption(kCheckRevisionAfterWrite, '1');
    sim::Drive& drive = FlashDrive('D');
    Operator(Script({Rule("TReboot", "cmdRebootLater")}));
    EXPECT_EQ(Run(), 3010);
    EXPECT_EQ(Reported(drive), "NB1D");
    EXPECT_FALSE(BoxShown(kFailure));
    bool refused = false;
    bool answeredAfter = false;
    for (const auto& e : machine.Log().Events()) {
        if (e["ev"] == "thread-exit" && refused) {
            break;
        }
        if (e["ev"] != "cdb" || e["cdb"].get<std::string>().substr(0, 14) != "12 00 00 00 60") {
            continue;
        }
        if (e.value("sense", "") == "02/04/01") {
            refused = true;
        } else if (refused && e["outcome"] == "good") {
            answeredAfter = true;
        }
    }
    EXPECT_TRUE(refused) << "the drive is still restarting when the check first asks";
    EXPECT_TRUE(answeredAfter) << "the check asks again once the drive is ready";
}

// A slot whose start and size reach past the image area: nothing is copied past it,
// nothing is written to the drive, and the failure is reported.
TEST_F(Update, SlotOutsideTheImageAreaFails) {
    SetSlot(3 * 1024 * 1024, 2 * 1024 * 1024, 'B');
    sim::Drive& drive = FlashDrive('D');
    Operator(Script({}));
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(Flash(drive).Commits().empty());
    for (const auto& command : Events("cdb")) {
        EXPECT_NE(command["cdb"].get<std::string>().substr(0, 8), "3B 05 01") << "nothing is written";
    }
    EXPECT_EQ(Texts("messagebox").back(), kFailure);
    EXPECT_FALSE(BoxShown(kSuccess));
}

// On 64-bit Windows whose pass-through drops commands without data, those commands travel
// as 16-byte data-in transfers; the drive moves no data for them and the update succeeds.
TEST_F(Update, Wow64MachineWithTheNoDataQuirk) {
    machine.Facts().wow64 = true;
    sim::Drive& drive = FlashDrive('D', "NB1A", "DVD-RW ND-5480S",
                                   [](sim::DriveSetup& s, sim::DriveFlashConfig&) { s.noDataQuirk = true; });
    Operator(Script({Rule("TReboot", "cmdRebootNow")}));
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Reported(drive), "NB1D");
    EXPECT_TRUE(Holds(drive, SlotOneRestored(), kBootArea));
    EXPECT_EQ(Texts("messagebox").back(), kSuccess);
    bool commitSeen = false;
    for (const auto& command : Events("cdb")) {
        const std::string cdb = command["cdb"];
        // The lock toggles of the device's probe are what the quirk drops; nothing after.
        if (cdb.rfind("1E", 0) != 0) {
            EXPECT_NE(command["outcome"], "dropped") << command.dump();
        }
        if (cdb.rfind("3B 05 01", 0) == 0 && cdb.substr(27, 2) == "80") {
            commitSeen = true;
            EXPECT_EQ(command["dir"], "in");
            EXPECT_EQ(command["len"], 16);
            EXPECT_EQ(command["outcome"], "good");
        }
    }
    EXPECT_TRUE(commitSeen);
}

// The up-to-date question (the drive already has NB1D): No ends the program without
// writing, Yes writes all the same.
class UpToDate : public Update, public ::testing::WithParamInterface<bool> {};

TEST_P(UpToDate, QuestionDecides) {
    const bool yes = GetParam();
    sim::Drive& drive = FlashDrive('D', "NB1D");
    Operator(Script({Rule("TShowMsg", yes ? "cmdYes" : "cmdNo"), Rule("TReboot", "cmdRebootLater")}));
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Shown("TShowMsg").size(), 1u);
    EXPECT_EQ(Flash(drive).Commits().size(), yes ? 1u : 0u);
    EXPECT_EQ(BoxShown(kSuccess), yes);
}

INSTANTIATE_TEST_SUITE_P(Answers, UpToDate, ::testing::Bool());

// Automatic mode with self-closing messages: the up-to-date question closes itself and
// AutoCloseAnswer decides whether the drive that needed it is written.
class AutoClose : public Update, public ::testing::WithParamInterface<bool> {};

TEST_P(AutoClose, AnswerDecidesTheDrive) {
    const bool answer = GetParam();
    SetOption(kAutoUpdateAll, '1');
    SetOption(kAutoCloseMessages, '1');
    SetOption(kAutoCloseAnswer, answer ? '1' : '0');
    SetOption(kQuitWhenDone, '1');
    SetOption(kRestartAfterUpdate, '0');
    sim::Drive& old = FlashDrive('D', "NB1A");
    sim::Drive& same = FlashDrive('E', "NB1D");
    Operator(json::array(), 0); // nobody answers: every window closes itself
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Shown("TShowMsg").size(), 1u);
    EXPECT_EQ(Flash(old).Commits().size(), 1u);
    EXPECT_EQ(Flash(same).Commits().size(), answer ? 1u : 0u);
    EXPECT_EQ(Texts("messagebox").back(), kSuccess);
}

INSTANTIATE_TEST_SUITE_P(Answers, AutoClose, ::testing::Bool());

// The window stays open after an update without restart, and a second update of the same
// drive in the same run writes it again.
TEST_F(Update, SecondUpdateInTheSameRun) {
    SetOption(kRestartAfterUpdate, '0');
    sim::Drive& drive = FlashDrive('D');
    json rules = Script({Rule("TShowMsg", "cmdYes")});
    rules.insert(rules.end() - 1, Rule("TOstrelMain", "cmdUpdate", true));
    Operator(rules);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Flash(drive).Commits().size(), 2u);
    const auto boxes = Texts("messagebox");
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(), std::string(kSuccess)), 2);
    EXPECT_EQ(Restarts(), 0);
}

// The disc-and-tray check runs until the drive has no disc and a closed tray; the operator
// does at the drive what the message asks before pressing OK.
struct DiscCase {
    const char* name;
    std::function<void(sim::DriveSetup&, sim::DriveFlashConfig&)> setup;
    const char* box;  // the message that asks the person
    const char* deed; // what the person does before pressing OK
};

class DiscCheck : public Update, public ::testing::WithParamInterface<DiscCase> {};

TEST_P(DiscCheck, EndsWithNoDiscAndAClosedTray) {
    SetOption(kCheckDisc, '1');
    sim::Drive& drive = FlashDrive('D', "NB1A", "DVD-RW ND-5480S", GetParam().setup);
    Operator(Script({Rule("TReboot", "cmdRebootLater")}, {Deed(GetParam().box, GetParam().deed)}));
    EXPECT_EQ(Run(), 0);
    const auto boxes = Texts("messagebox");
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(), std::string(GetParam().box)), 1)
        << "the person acted at the first message, so the check ends in its second round";
    EXPECT_TRUE(Showed("Check Disc & Tray Status..."));
    EXPECT_EQ(Showed("Tray Out ..."), std::string(GetParam().deed) == "remove-disc")
        << "only a disc is ejected";
    EXPECT_TRUE(Showed("Tray In ..."));
    EXPECT_TRUE(Showed("Waiting Drive Ready ..."));
    EXPECT_FALSE(drive.Commands().State().disc);
    EXPECT_EQ(Flash(drive).Commits().size(), 1u);
    EXPECT_EQ(Texts("messagebox").back(), kSuccess);
}

INSTANTIATE_TEST_SUITE_P(
    Drives, DiscCheck,
    ::testing::Values(
        DiscCase{"DiscThatEjects", [](sim::DriveSetup& s, sim::DriveFlashConfig&) { s.disc = true; },
                 "Please remove the disc.", "remove-disc"},
        DiscCase{"DiscLockedByAnotherProgram",
                 [](sim::DriveSetup& s, sim::DriveFlashConfig&) {
                     s.disc = true;
                     s.locked = true;
                 },
                 "Disc detected in drive. Unable to eject the disc , maybe locked by other program\n\nPlease "
                 "remove the disc manually.",
                 "remove-disc"},
        DiscCase{"TrayWithoutMotor",
                 [](sim::DriveSetup& s, sim::DriveFlashConfig&) {
                     s.trayOpen = true;
                     s.model.trayLoads = false;
                 },
                 "Please push the tray in.", "push-tray-in"}),
    [](const auto& info) { return std::string(info.param.name); });

// A hasty double press of Update: the second press arrives while the disc check lets the
// message queue run, and starts nothing.
TEST_F(Update, SecondPressDuringTheDiscCheckStartsNothing) {
    SetOption(kCheckDisc, '1');
    sim::Drive& drive = FlashDrive('D', "NB1A", "DVD-RW ND-5480S",
                                   [](sim::DriveSetup& s, sim::DriveFlashConfig&) { s.disc = true; });
    json rules = json::array(
        {Deed("remove the disc", "remove-disc"),
         Rule("#32770", "Yes"),
         Rule("#32770", "OK"),
         Rule("TReboot", "cmdRebootLater"),
         {{"window", {{"class", "TOstrelMain"}}}, {"click", "cmdUpdate"}, {"times", 2}, {"once", true}},
         Rule("TOstrelMain", "cmdClose")});
    Operator(rules);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Flash(drive).Commits().size(), 1u);
    std::size_t commits = 0;
    for (const auto& command : Events("cdb")) {
        const std::string cdb = command["cdb"];
        commits += cdb.rfind("3B 05 01", 0) == 0 && cdb.substr(27, 2) == "80" ? 1 : 0;
    }
    EXPECT_EQ(commits, 1u) << "one write of the drive";
    const auto boxes = Texts("messagebox");
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(), std::string(kSuccess)), 1);
}

// Tray cycles after a good write: eject, load, eject, load, each taken by the drive once
// it is back from the restart that follows the write; the tray ends closed.
TEST_F(Update, TrayCyclesAfterAGoodWrite) {
    std::memcpy(&ostrel::EmbeddedPackage()[ostrel::block::TrayOutInNo], "02", 2);
    sim::Drive& drive = FlashDrive('D');
    Operator(Script({Rule("TReboot", "cmdRebootLater")}));
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Reported(drive), "NB1D");
    std::vector<std::string> trayMoves;
    for (const auto& command : Events("cdb")) {
        const std::string cdb = command["cdb"];
        if (cdb.rfind("3B 05 01", 0) == 0 && cdb.substr(27, 2) == "80") {
            trayMoves.clear(); // only what follows the write
        } else if (cdb.rfind("1B 00 00 00 0", 0) == 0 && (cdb[13] == '2' || cdb[13] == '3')) {
            trayMoves.push_back(std::string(cdb[13] == '2' ? "eject " : "load ") +
                                command["outcome"].get<std::string>());
        }
    }
    EXPECT_EQ(trayMoves, (std::vector<std::string>{"eject good", "load good", "eject good", "load good"}));
    EXPECT_FALSE(drive.Commands().State().trayOpen);
    EXPECT_EQ(Texts("messagebox").back(), kSuccess);
}

// Editions 1 and 9: the confirmation, then the eject question for a disc in the drive. OK
// ejects and the write runs with the tray open; Cancel leaves the disc in and writes anyway.
class EjectQuestion : public Update, public ::testing::WithParamInterface<std::pair<int, bool>> {};

TEST_P(EjectQuestion, WritesEitherWay) {
    const auto [edition, eject] = GetParam();
    SetEdition(edition);
    SetOption(kCheckDisc, '1');
    sim::Drive& drive = FlashDrive('D', "NB1A", "DVD-RW ND-5480S",
                                   [](sim::DriveSetup& s, sim::DriveFlashConfig&) { s.disc = true; });
    Operator(Script({Rule("TUpdateCfm", "cmdOK"), Rule("TEjectDisc", eject ? "cmdOK" : "cmdCancel"),
                     Rule("TRebootLUMO", "cmdRebootLUMONow")}));
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Shown("TUpdateCfm").size(), 1u);
    EXPECT_EQ(Shown("TEjectDisc").size(), 1u);
    EXPECT_EQ(Flash(drive).Commits().size(), 1u);
    EXPECT_EQ(Reported(drive), "NB1D");
    EXPECT_EQ(drive.Commands().State().trayOpen, eject) << "the tray is not loaded again";
    EXPECT_TRUE(drive.Commands().State().disc);
    EXPECT_FALSE(BoxShown(kSuccess)) << "these editions show no success box";
    EXPECT_EQ(Shown("TRebootLUMO").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Editions, EjectQuestion,
                         ::testing::Values(std::pair{1, true}, std::pair{1, false}, std::pair{9, true},
                                           std::pair{9, false}));

// The other write methods: a slot stored plain (the packaged-image method), the tray-open
// model (written with its tray out), and a 131072-byte image (bank by bank).
TEST_F(Update, PlainSlotIsWrittenAsAPackage) {
    ostrel::TestImageRecipe recipe;
    recipe.Vendor = "NIMBRA";
    recipe.Product = "DVD-RW ND-5480S";
    recipe.Revision = "NB1D";
    recipe.TemplateOffset = 0x10100;
    recipe.Packaged = true;
    const auto packaged = ostrel::MakeTestImage(recipe);
    std::copy(packaged.begin(), packaged.end(),
              ostrel::Package(ostrel::EmbeddedPackage()).ImageArea().begin());
    SetSlot(0, packaged.size(), ' ');
    sim::Drive& drive = FlashDrive('D');
    Operator(Script({Rule("TReboot", "cmdRebootLater")}));
    EXPECT_EQ(Run(), 0);
    ASSERT_EQ(Flash(drive).Commits().size(), 1u);
    EXPECT_EQ(Flash(drive).Commits()[0].kind, "packaged");
    EXPECT_EQ(Reported(drive), "NB1D");
    EXPECT_EQ(Texts("messagebox").back(), kSuccess);
}

struct FileCase {
    const char* name;
    std::size_t size;
    std::string tag;
    std::string product;
    bool trayOpenModel;
    const char* commitKind;
};

class ExternalImage : public Update, public ::testing::WithParamInterface<FileCase> {};

TEST_P(ExternalImage, IsWrittenAsRead) {
    const FileCase& c = GetParam();
    ostrel::TestImageRecipe recipe;
    recipe.Size = c.size;
    recipe.Vendor = "NIMBRA";
    recipe.Product = c.product;
    recipe.Revision = "XB2E";
    recipe.TemplateOffset = 0x10100;
    recipe.Tag = c.tag;
    const auto image = ostrel::MakeTestImage(recipe);
    machine.Files().AddFile("C:\\FW\\new.bin", image);
    sim::Drive& drive = FlashDrive('D', "XB2A", c.product, [&](sim::DriveSetup&, sim::DriveFlashConfig& f) {
        f.trayOpenModel = c.trayOpenModel;
    });
    Operator(Script({Rule("TReboot", "cmdRebootLater")}));
    EXPECT_EQ(Run({"C:\\FW\\new.bin"}), 0);
    ASSERT_FALSE(Flash(drive).Commits().empty());
    EXPECT_EQ(Flash(drive).Commits().back().kind, c.commitKind);
    EXPECT_EQ(Reported(drive), "XB2E");
    EXPECT_TRUE(Holds(drive, image, kBootArea)) << "written exactly as read, not descrambled";
    EXPECT_FALSE(drive.Commands().State().trayOpen);
    EXPECT_EQ(Texts("messagebox").back(), kSuccess);
}

INSTANTIATE_TEST_SUITE_P(Files, ExternalImage,
                         ::testing::Values(FileCase{"TrayOpenModel", 1024 * 1024, "OSTREL-TRAYOPEN1",
                                                    "SLIMTRAY DW-T16", true, "tray-open"},
                                           FileCase{"SmallImage", 131072, "", "DVD-RW ND-5480S", false,
                                                    "buffer"},
                                           FileCase{"SmallImageOnTheTrayOpenModel", 131072,
                                                    "OSTREL-TRAYOPEN1", "SLIMTRAY DW-T16", true, "buffer"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A close that arrives while the disc check waits for the user (here another program's
// WM_CLOSE while the disc message is up) cancels the update being prepared: no worker
// starts, nothing is written, and the program ends as a close ends it.
TEST_F(Update, CloseDuringTheDiscCheckCancelsTheUpdate) {
    SetOption(kCheckDisc, '1');
    sim::Drive& drive = FlashDrive('D', "NB1A", "DVD-RW ND-5480S",
                                   [](sim::DriveSetup& s, sim::DriveFlashConfig&) { s.disc = true; });
    EXPECT_EQ(RunWithRequest(Script({}), "Please remove the disc.", "close"), 0);
    EXPECT_TRUE(OutsideRequestMade());
    EXPECT_EQ(ThreadsStarted(), 0u) << "no worker starts";
    EXPECT_TRUE(Flash(drive).Commits().empty());
    for (const auto& command : Events("cdb")) {
        EXPECT_NE(command["cdb"].get<std::string>().substr(0, 2), "3B") << "nothing is written";
    }
    EXPECT_FALSE(BoxShown(kSuccess));
    EXPECT_FALSE(BoxShown(kFailure));
    EXPECT_EQ(Texts("messagebox").back(), "Please remove the disc.") << "no further round of the check";
}

// While a worker writes, every way to end the program is refused (Alt+F4, the taskbar's
// Close, a quit request): the update runs to its end and reports its outcome.
TEST_F(Update, NothingEndsTheProgramWhileAWorkerWrites) {
    sim::Drive& drive = FlashDrive('D');
    const json writing = {{"text", "Programming .........."}};
    const json rules = Script({Rule("TReboot", "cmdRebootLater")},
                              {{{"window", writing}, {"key", "Alt+F4"}, {"once", true}},
                               {{"window", writing}, {"taskbarClose", true}, {"once", true}}});
    EXPECT_EQ(RunWithRequest(rules, "Programming ..........", "quit"), 0);
    EXPECT_TRUE(OutsideRequestMade());
    std::size_t closes = 0;
    for (const auto& e : Events("operator")) {
        closes += e.value("key", "") == "Alt+F4" || e.value("action", "") == "taskbar-close";
    }
    EXPECT_EQ(closes, 2u) << "both closes came while the worker wrote";
    EXPECT_EQ(Flash(drive).Commits().size(), 1u);
    EXPECT_EQ(Reported(drive), "NB1D");
    EXPECT_TRUE(BoxShown(kSuccess));
    EXPECT_EQ(Shown("TReboot").size(), 1u);
    EXPECT_EQ(machine.Handles().Count(), 0u) << "every device object and worker is freed";
}

// A logoff or shutdown while a worker writes is refused: the session goes on, the update
// runs to its end and the drive holds the new firmware. Where the system has them (Vista
// on), the program gives its reason while it writes and takes it back when the update ends.
struct SessionCase {
    const char* name;
    const char* how;         // "logoff" or "shutdown"
    win::DWORD majorVersion; // 5: XP, no reasons; 6: Vista
};

class SessionEndDuringWrite : public Update, public ::testing::WithParamInterface<SessionCase> {};

TEST_P(SessionEndDuringWrite, IsRefusedAndTheFlashIsWhole) {
    machine.Facts().majorVersion = GetParam().majorVersion;
    sim::Drive& drive = FlashDrive('D');
    const json endSession = {
        {"window", {{"text", "Programming ."}}}, {"session", GetParam().how}, {"once", true}};
    Operator(Script({Rule("TReboot", "cmdRebootLater")}, {endSession}));
    EXPECT_EQ(Run(), 0);
    const auto ends = Events("session-end");
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0]["how"], GetParam().how);
    EXPECT_EQ(ends[0]["accepted"], false);
    EXPECT_EQ(ends[0].value("class", ""), "TOstrelMain");
    // The session end came while the update was under way: the commit to the flash was
    // still to come back (the operator is asked once the progress stands still).
    bool committedAfter = false;
    bool ended = false;
    for (const auto& e : machine.Log().Events()) {
        ended = ended || e["ev"] == "session-end";
        committedAfter =
            committedAfter || (ended && e["ev"] == "cdb" && e["cdb"].get<std::string>().starts_with("3B"));
    }
    EXPECT_TRUE(committedAfter) << "the program went on to its commit after the refusal";
    EXPECT_EQ(Flash(drive).Commits().size(), 1u);
    EXPECT_EQ(Reported(drive), "NB1D");
    EXPECT_TRUE(Holds(drive, SlotOneRestored(), kBootArea));
    EXPECT_TRUE(BoxShown(kSuccess));
    EXPECT_EQ(Shown("TReboot").size(), 1u);
    const auto reasons = Events("shutdown-block-reason");
    if (GetParam().majorVersion >= 6) {
        EXPECT_EQ(ends[0].value("reason", ""), "A drive's firmware is being written. Please wait.");
        ASSERT_EQ(reasons.size(), 2u);
        EXPECT_TRUE(reasons[0].contains("reason"));
        EXPECT_EQ(reasons[1].value("destroyed", false), true) << "taken back when the update ends";
        // Given when the first worker starts, taken back before the success message.
        const auto& events = machine.Log().Events();
        std::size_t given = 0, started = 0, taken = 0, success = 0;
        for (std::size_t i = 0; i < events.size(); ++i) {
            const auto& e = events[i];
            if (e["ev"] == "shutdown-block-reason") {
                (e.contains("reason") ? given : taken) = i;
            } else if (e["ev"] == "thread-start" && started == 0) {
                started = i;
            } else if (e["ev"] == "messagebox" && e.value("text", "") == kSuccess) {
                success = i;
            }
        }
        EXPECT_LT(started, given);
        EXPECT_LT(given, taken);
        EXPECT_LT(taken, success) << "given only while the drive is written";
    } else {
        EXPECT_FALSE(ends[0].contains("reason"));
        EXPECT_TRUE(reasons.empty()) << "the system has no such reasons";
    }
}

INSTANTIATE_TEST_SUITE_P(Systems, SessionEndDuringWrite,
                         ::testing::Values(SessionCase{"LogoffOnXp", "logoff", 5},
                                           SessionCase{"ShutdownOnXp", "shutdown", 5},
                                           SessionCase{"LogoffOnVista", "logoff", 6}),
                         [](const auto& info) { return std::string(info.param.name); });

// The completion step waits for the written drive to come back (here 40 s) and identifies it
// again. A logoff meanwhile is answered, and refused: the outcome and the restart question
// are still to come. Unanswered, the system would take the program for hung after 5 s and
// end it with the session. The reason given while the drive was written is gone by then.
TEST_F(Update, SessionEndDuringTheCompletionStepIsAnswered) {
    machine.Facts().majorVersion = 6;
    sim::Drive& drive =
        FlashDrive('D', "NB1A", "DVD-RW ND-5480S", [](sim::DriveSetup&, sim::DriveFlashConfig& flash) {
            flash.readyTime = 40 * sim::kSecond;
        });
    machine.PowerOn();
    machine.Windows().EndSessionWhenShown("Inquiry ...", true);
    Operator(Script({Rule("TReboot", "cmdRebootLater")}));
    EXPECT_EQ(Run(), 0);
    const auto ends = Events("session-end");
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0]["accepted"], false);
    EXPECT_FALSE(ends[0].contains("notResponding"));
    EXPECT_EQ(ends[0].value("class", ""), "TOstrelMain");
    EXPECT_FALSE(ends[0].contains("reason")) << "no drive is written any more";
    EXPECT_EQ(Reported(drive), "NB1D");
    EXPECT_TRUE(BoxShown(kSuccess));
    EXPECT_EQ(Shown("TReboot").size(), 1u);
}

// With no update running, a logoff ends the session and the system ends the program: nothing
// is written and the process ends with the code the system gives it.
TEST_F(Update, LogoffWithoutAnUpdateEndsTheProgram) {
    sim::Drive& drive = FlashDrive('D');
    const json logoff = {{"window", {{"class", "TOstrelMain"}}}, {"session", "logoff"}, {"once", true}};
    Operator(Script({}, {logoff}));
    EXPECT_EQ(Run(), sim::ProcessEnded::kExitCode);
    const auto ends = Events("session-end");
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0]["accepted"], true);
    EXPECT_EQ(ThreadsStarted(), 0u);
    EXPECT_TRUE(Flash(drive).Commits().empty());
    EXPECT_EQ(Reported(drive), "NB1A");
    bool ended = false;
    for (const auto& e : machine.Log().Events()) {
        ended = ended || e["ev"] == "session-end";
        EXPECT_FALSE(ended && (e["ev"] == "messagebox" || e["ev"] == "window-show"))
            << "nothing is shown once the session has ended: " << e.dump();
    }
    for (const auto& e : Events("operator")) {
        EXPECT_NE(e.value("control", ""), "cmdUpdate") << "the program ended before Update could be pressed";
    }
}

// Before the first worker starts (here while the disc check asks for the disc), a logoff is
// let through as a close is: the update being prepared is dropped with nothing written,
// and the system ends the program.
TEST_F(Update, LogoffDuringTheDiscCheckEndsTheProgramWithNothingWritten) {
    SetOption(kCheckDisc, '1');
    sim::Drive& drive = FlashDrive('D', "NB1A", "DVD-RW ND-5480S",
                                   [](sim::DriveSetup& s, sim::DriveFlashConfig&) { s.disc = true; });
    const json logoff = {
        {"window", {{"text", "Please remove the disc."}}}, {"session", "logoff"}, {"once", true}};
    Operator(Script({}, {logoff}));
    EXPECT_EQ(Run(), sim::ProcessEnded::kExitCode);
    const auto ends = Events("session-end");
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0]["accepted"], true);
    EXPECT_EQ(ThreadsStarted(), 0u) << "no worker starts";
    EXPECT_TRUE(Flash(drive).Commits().empty());
    for (const auto& command : Events("cdb")) {
        EXPECT_NE(command["cdb"].get<std::string>().substr(0, 2), "3B") << "nothing is written";
    }
    EXPECT_TRUE(Events("shutdown-block-reason").empty());
}

// The drive list stays open during the write; a person who picks another drive meanwhile
// does not change which drive the completion step waits for and identifies again: the
// written drive, which never comes back here, fails the update.
TEST_F(Update, CompletionWaitsForTheWrittenDriveNotTheSelectedOne) {
    sim::Drive& written = FlashDrive('D', "NB1A", "DVD-RW ND-5480S",
                                     [](sim::DriveSetup&, sim::DriveFlashConfig& f) { f.comesBack = false; });
    sim::Drive& other = FlashDrive('E');
    const json pickOther = {{"window", {{"text", "Programming .........."}}},
                            {"select", "cboDrives"},
                            {"item", "E:"},
                            {"once", true}};
    const json pickWritten = {
        {"window", {{"class", "TOstrelMain"}}}, {"select", "cboDrives"}, {"item", "D:"}, {"once", true}};
    Operator(Script({pickWritten, Rule("TReboot", "cmdRebootLater")}, {pickOther}));
    EXPECT_EQ(Run(), 0);
    std::vector<int> rows;
    for (const auto& e : Events("operator")) {
        if (e.value("action", "") == "select") {
            rows.push_back(e["row"]);
        }
    }
    EXPECT_EQ(rows, (std::vector<int>{0, 1})) << "D picked before the update, E during the write";
    EXPECT_EQ(Flash(written).Commits().size(), 1u);
    EXPECT_TRUE(Flash(other).Commits().empty());
    EXPECT_EQ(Texts("messagebox").back(), kFailure);
    EXPECT_FALSE(BoxShown(kSuccess));
}

// A person picks another drive right after pressing Update: an unsupported model, or a twin
// of the drive being written. The drive fixed at the press is the one written; Update stays
// disabled until the update has ended; afterwards the list shows the picked drive by the
// usual rule, so a second press never writes a drive the build does not support.
struct PickCase {
    const char* name;
    const char* product; // of the drive at E:
    bool supported;
};

class PickAfterUpdate : public Update, public ::testing::WithParamInterface<PickCase> {};

TEST_P(PickAfterUpdate, WritesTheDriveFixedAtThePress) {
    SetOption(kShowSuccessMessage, '0'); // the window stays as the update leaves it
    SetOption(kRestartAfterUpdate, '0');
    sim::Drive& written = FlashDrive('D');
    sim::Drive& picked = FlashDrive('E', "NB1A", GetParam().product);
    json rules = json::array(
        {Rule("#32770", "Yes"),
         Rule("#32770", "OK"),
         {{"window", {{"class", "TOstrelMain"}}}, {"select", "cboDrives"}, {"item", "D:"}, {"once", true}},
         Rule("TOstrelMain", "cmdUpdate", true),
         {{"window", {{"class", "TOstrelMain"}}}, {"select", "cboDrives"}, {"item", "E:"}, {"once", true}},
         // Once the update is done, Update is pressed again if it can be.
         {{"window", {{"class", "TOstrelMain"}, {"text", "Done."}}}, {"click", "cmdUpdate"}, {"once", true}},
         Rule("TOstrelMain", "cmdClose")});
    Operator(rules);
    EXPECT_EQ(Run(), 0);

    const auto& events = machine.Log().Events();
    std::size_t press = events.size();
    std::size_t pick = events.size();
    std::size_t lastWrite = 0;
    std::size_t done = events.size();
    for (std::size_t i = 0; i < events.size(); ++i) {
        const auto& e = events[i];
        if (e["ev"] == "operator" && e.value("control", "") == "cmdUpdate" && press == events.size()) {
            press = i;
        }
        if (e["ev"] == "operator" && e.value("action", "") == "select") {
            pick = i; // the last pick: E
        }
        if (e["ev"] == "cdb" && done == events.size() && e["cdb"].get<std::string>().rfind("3B", 0) == 0) {
            lastWrite = i;
        }
        // The completion step begins: it identifies the drives again, then shows the list.
        if (e["ev"] == "control" && e["control"] == "lblMsg" && e.value("text", "") == "Inquiry ..." &&
            done == events.size()) {
            done = i;
        }
    }
    ASSERT_LT(done, events.size());
    ASSERT_LT(press, pick);
    ASSERT_LT(pick, lastWrite) << "E is picked while the worker writes D";
    for (std::size_t i = pick; i < done; ++i) {
        const auto& e = events[i];
        EXPECT_FALSE(e["ev"] == "control" && e["control"] == "cmdUpdate" && e.value("enabled", false))
            << "Update enabled while the update runs: " << e.dump();
        EXPECT_FALSE(e["ev"] == "control" && (e["control"] == "lblNewFW" || e["control"] == "lblOldFW"))
            << "the labels follow the pick while the update runs: " << e.dump();
    }
    EXPECT_EQ(Flash(written).Commits().size(), 1u);
    EXPECT_EQ(Reported(written), "NB1D");
    // The twin may be written by the second press, after the update; the unsupported model never.
    EXPECT_EQ(Flash(picked).Commits().size(), GetParam().supported ? 1u : 0u);
    bool updateEnabled = true;
    for (std::size_t i = press; i < events.size(); ++i) {
        if (events[i]["ev"] == "control" && events[i]["control"] == "cmdUpdate" &&
            events[i].contains("enabled")) {
            updateEnabled = events[i]["enabled"];
        }
    }
    EXPECT_EQ(updateEnabled, GetParam().supported) << "Update at the end, with E selected";
}

INSTANTIATE_TEST_SUITE_P(Drives, PickAfterUpdate,
                         ::testing::Values(PickCase{"UnsupportedModel", "CD-ROM NR-1000", false},
                                           PickCase{"Twin", "DVD-RW ND-5480S", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A drive that takes 45 s to come back from its new flash holds the new firmware: the
// completion step waits long enough for it and reports the success.
TEST_F(Update, SlowDriveThatComesBackLateSucceeds) {
    sim::Drive& drive =
        FlashDrive('D', "NB1A", "DVD-RW ND-5480S",
                   [](sim::DriveSetup&, sim::DriveFlashConfig& f) { f.readyTime = 45 * sim::kSecond; });
    Operator(Script({Rule("TReboot", "cmdRebootLater")}));
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Reported(drive), "NB1D");
    EXPECT_FALSE(BoxShown(kFailure));
    EXPECT_EQ(Texts("messagebox").back(), kSuccess);
    EXPECT_EQ(Shown("TReboot").size(), 1u);
}

// The tray-open model's method writes the whole image, also from a slot not marked "B":
// the read-back compares what was written and a good write passes.
TEST_F(Update, TrayOpenModelFromAPlainSlotPassesTheReadBack) {
    SetOption(kVerifyAfterWrite, '1');
    ostrel::EmbeddedPackage()[ostrel::block::BinSize + 9] = ' '; // slot 1 is not marked "B"
    ostrel::TestImageRecipe recipe;
    recipe.Size = 1024 * 1024;
    recipe.Vendor = "NIMBRA";
    recipe.Product = "SLIMTRAY DW-T16";
    recipe.Revision = "XB2E";
    recipe.TemplateOffset = 0x10100;
    recipe.Tag = "OSTREL-TRAYOPEN1";
    const auto image = ostrel::MakeTestImage(recipe);
    machine.Files().AddFile("C:\\FW\\new.bin", image);
    sim::Drive& drive =
        FlashDrive('D', "XB2A", "SLIMTRAY DW-T16",
                   [](sim::DriveSetup&, sim::DriveFlashConfig& f) { f.trayOpenModel = true; });
    Operator(Script({Rule("TReboot", "cmdRebootLater")}));
    EXPECT_EQ(Run({"C:\\FW\\new.bin"}), 0);
    ASSERT_EQ(Flash(drive).Commits().size(), 1u);
    EXPECT_EQ(Flash(drive).Commits()[0].kind, "tray-open");
    EXPECT_TRUE(Holds(drive, image, kBootArea));
    EXPECT_FALSE(BoxShown(kFailure));
    EXPECT_EQ(Texts("messagebox").back(), kSuccess);
}

// Editions 8 and 10: a failed update after a successful one in the same run leaves the
// failure's exit code, not the earlier success's 0.
class FailureAfterSuccess : public Update, public ::testing::WithParamInterface<int> {};

TEST_P(FailureAfterSuccess, LeavesTheFailureExitCode) {
    SetEdition(GetParam());
    SetOption(kRestartAfterUpdate, '0');
    sim::Drive& drive =
        FlashDrive('D', "NB1A", "DVD-RW ND-5480S", [](sim::DriveSetup& s, sim::DriveFlashConfig&) {
            sim::DriveFault commitRefused{{0x3B, 0x05, 0x01, 0, 0, 0, 0, 0, 0, 0x80}, sim::Sense{4, 0x44, 0}};
            commitRefused.skip = 1; // the second update's commit
            s.model.faults.push_back(commitRefused);
        });
    json rules = Script({Rule("TShowMsg", "cmdYes")});
    rules.insert(rules.end() - 1, Rule("TOstrelMain", "cmdUpdate", true));
    Operator(rules);
    EXPECT_EQ(Run(), 259);
    EXPECT_EQ(Flash(drive).Commits().size(), 1u);
    const auto boxes = Texts("messagebox");
    ASSERT_GE(boxes.size(), 2u);
    EXPECT_EQ(boxes[boxes.size() - 2], kSuccess) << "the first update succeeded";
    EXPECT_EQ(boxes.back(), kFailure);
}

INSTANTIATE_TEST_SUITE_P(Editions, FailureAfterSuccess, ::testing::Values(8, 10));

// An exception that leaves the worker's engine (here while it reads the flash back) fails
// that drive's update instead of being kept where nobody reads it.
TEST_F(Update, ExceptionInTheWorkerFailsTheUpdate) {
    SetOption(kVerifyAfterWrite, '1');
    sim::Drive& drive = FlashDrive('D');
    drive.Commands().SetAnswerSource(
        [](const sim::Cdb& cdb, std::span<std::uint8_t>) -> std::optional<sim::Sense> {
            if (cdb[0] == 0xDF && cdb[1] == 0x83) {
                throw std::runtime_error("engine fault");
            }
            return std::nullopt;
        });
    Operator(Script({Rule("TReboot", "cmdRebootLater")}));
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Flash(drive).Commits().size(), 1u) << "the write itself went through";
    EXPECT_EQ(Texts("messagebox").back(), kFailure);
    EXPECT_FALSE(BoxShown(kSuccess));
    EXPECT_EQ(machine.Handles().Count(), 0u);
}

// The system refuses the second of two worker threads: the first drive is written all the
// same, the completion step runs and reports the failure, and the program ends with the
// failure's exit code; nothing is freed under the running worker.
class ThreadRefused : public Update, public ::testing::WithParamInterface<bool> {};

TEST_P(ThreadRefused, FailsTheUpdateAfterTheStartedWorkerEnds) {
    const bool silent = GetParam();
    SetEdition(8);
    SetOption(kAutoUpdateAll, '1');
    machine.Facts().threadLimit = 1;
    sim::Drive& first = FlashDrive('D');
    sim::Drive& second = FlashDrive('E');
    Operator(Script({}));
    EXPECT_EQ(Run(silent ? std::vector<std::string>{"/S"} : std::vector<std::string>{}), 259);
    // The second worker, then the completion step's own thread (the step then waits for the
    // written drive on the window thread).
    EXPECT_EQ(Events("thread-refused").size(), 2u);
    EXPECT_EQ(Flash(first).Commits().size(), 1u);
    EXPECT_EQ(Reported(first), "NB1D");
    EXPECT_TRUE(Flash(second).Commits().empty());
    EXPECT_EQ(BoxShown(kFailure), !silent);
    EXPECT_FALSE(BoxShown(kSuccess));
    EXPECT_EQ(machine.Handles().Count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Modes, ThreadRefused, ::testing::Bool());

// A drive that stays becoming ready during the disc check reports neither a disc nor none:
// the check does not ask, round after round, to remove a disc it never saw; the drive is
// not written and the update fails.
TEST_F(Update, DiscCheckOnADriveThatStaysNotReadyFailsWithoutWriting) {
    SetOption(kCheckDisc, '1');
    sim::Drive& drive =
        FlashDrive('D', "NB1A", "DVD-RW ND-5480S", [](sim::DriveSetup& s, sim::DriveFlashConfig&) {
            s.becomingReadyFor = 10 * 3600 * sim::kSecond;
        });
    Operator(json::array({Rule("#32770", "Yes", true),
                          {{"window", {{"text", "Unable to eject"}}}, {"click", "OK"}, {"once", true}},
                          {{"window", {{"text", kFailure}}}, {"click", "OK"}},
                          Rule("TOstrelMain", "cmdUpdate", true),
                          Rule("TOstrelMain", "cmdClose")}));
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(ThreadsStarted(), 0u);
    EXPECT_TRUE(Flash(drive).Commits().empty());
    for (const auto& command : Events("cdb")) {
        EXPECT_NE(command["cdb"].get<std::string>().substr(0, 2), "3B") << "nothing is written";
    }
    EXPECT_EQ(Texts("messagebox").back(), kFailure);
    EXPECT_FALSE(BoxShown(kSuccess));
}

// A disc nobody removes keeps the check asking; a quit request ends it, and the program
// ends with nothing written.
TEST_F(Update, QuitRequestEndsTheDiscCheck) {
    SetOption(kCheckDisc, '1');
    sim::Drive& drive =
        FlashDrive('D', "NB1A", "DVD-RW ND-5480S", [](sim::DriveSetup& s, sim::DriveFlashConfig&) {
            s.disc = true;
            s.locked = true;
        });
    EXPECT_EQ(RunWithRequest(Script({}), "Unable to eject", "quit"), 0);
    EXPECT_TRUE(OutsideRequestMade());
    EXPECT_EQ(ThreadsStarted(), 0u);
    EXPECT_TRUE(Flash(drive).Commits().empty());
    EXPECT_FALSE(BoxShown(kSuccess));
    EXPECT_FALSE(BoxShown(kFailure));
}

// An untagged file whose length is not whole KiB: only its whole KiB are loaded, and the
// recorded length past them reaches the drive as the erased state, never as bytes the image
// area held before (here 0x5A).
TEST_F(Update, UntaggedFileOfPartKibibytesWritesNothingButItsOwnBytes) {
    ostrel::TestImageRecipe recipe;
    recipe.Size = 1024 * 1024;
    recipe.Vendor = "NIMBRA";
    recipe.Product = "DVD-RW ND-5480S";
    recipe.Revision = "XB2E";
    recipe.TemplateOffset = 0x10100;
    auto file = ostrel::MakeTestImage(recipe);
    file.resize(file.size() + 100, 0x00); // a trailing part under 1 KiB, not printable
    machine.Files().AddFile("C:\\FW\\new.bin", file);
    auto area = ostrel::Package(ostrel::EmbeddedPackage()).ImageArea();
    std::fill(area.begin() + 1024 * 1024, area.begin() + 1024 * 1024 + 4096, std::uint8_t{0x5A});
    sim::Drive& drive = FlashDrive('D', "XB2A");
    Operator(Script({Rule("TReboot", "cmdRebootLater")}));
    EXPECT_EQ(Run({"C:\\FW\\new.bin"}), 0);
    ASSERT_EQ(Flash(drive).Commits().size(), 1u);
    EXPECT_EQ(Reported(drive), "XB2E");
    const auto cells = Flash(drive).Chip().Contents();
    EXPECT_TRUE(std::equal(file.begin() + kBootArea, file.begin() + 1024 * 1024, cells.begin() + kBootArea));
    EXPECT_TRUE(std::none_of(cells.begin() + 1024 * 1024, cells.begin() + 1024 * 1024 + 4096,
                             [](std::uint8_t b) { return b == 0x5A; }))
        << "no byte of the image area past the file's loaded part reaches the drive";
    EXPECT_EQ(Texts("messagebox").back(), kSuccess);
}

// A drive plugged in between the start-up scan and the update (here one that sorts before
// the others) shifts the table: the chosen drive's own device object finds another drive
// at the chosen index. Nothing is written to that other drive; the update fails.
TEST_F(Update, DriveChangedBetweenScansIsNotWritten) {
    sim::Drive& d = FlashDrive('D');
    sim::Drive& e = FlashDrive('E');
    const json pickE = {
        {"window", {{"class", "TOstrelMain"}}}, {"select", "cboDrives"}, {"item", "E:"}, {"once", true}};
    sim::Drive* plugged = nullptr;
    EXPECT_EQ(RunWithOutsideAct(Script({pickE, Rule("TReboot", "cmdRebootLater")}),
                                "Please select target drive", "plug-in",
                                [&] {
                                    sim::DriveSetup usb = DemoDrive();
                                    usb.letter = 'G';
                                    usb.address = {0, 0, 0, 0};
                                    plugged = &sim::AddDrive(machine, usb);
                                }),
              0);
    ASSERT_NE(plugged, nullptr);
    std::vector<int> rows;
    for (const auto& e : Events("operator")) {
        if (e.value("action", "") == "select") {
            rows.push_back(e["row"]);
        }
    }
    EXPECT_EQ(rows, std::vector<int>{1}) << "E chosen from the list";
    EXPECT_TRUE(Flash(d).Commits().empty()) << "the drive now at the chosen index is not written";
    EXPECT_TRUE(Flash(e).Commits().empty());
    for (const auto& command : Events("cdb")) {
        EXPECT_NE(command["cdb"].get<std::string>().substr(0, 2), "3B") << "nothing is written";
    }
    EXPECT_EQ(Texts("messagebox").back(), kFailure);
    EXPECT_FALSE(BoxShown(kSuccess));
}

// Every TEST UNIT READY request fails in the system (DeviceIoControl returns FALSE): the
// cleared sense must not read as "ready, disc present". The disc check learns nothing of the
// drive, asks nothing of the person, and the drive is not written.
TEST_F(Update, DiscCheckTakesAFailedRequestForNoAnswer) {
    SetOption(kCheckDisc, '1');
    sim::Drive& drive =
        FlashDrive('D', "NB1A", "DVD-RW ND-5480S", [](sim::DriveSetup& s, sim::DriveFlashConfig&) {
            sim::DriveFault fault{{0x00}, sim::Sense{2, 0x04, 0x01}};
            fault.requestFails = true;
            s.model.faults.push_back(fault);
        });
    Operator(json::array({Rule("#32770", "Yes", true),
                          {{"window", {{"text", "disc"}}}, {"click", "OK"}, {"once", true}},
                          {{"window", {{"text", kFailure}}}, {"click", "OK"}},
                          Rule("TOstrelMain", "cmdUpdate", true),
                          Rule("TOstrelMain", "cmdClose")}));
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(ThreadsStarted(), 0u);
    EXPECT_TRUE(Flash(drive).Commits().empty());
    EXPECT_FALSE(Showed("Tray Out ...")) << "no disc was reported, so none is ejected";
    EXPECT_EQ(Texts("messagebox").back(), kFailure);
    EXPECT_EQ(Texts("messagebox").size(), 2u) << "the notice and the failure, nothing about a disc";
}

// A drive hung by its write answers no INQUIRY: each one takes two hours and fails. The
// re-identification on the window thread is bounded in time (every command of the step 10 s,
// the step's waits and identifications 210 s), so the outcome comes minutes after the write,
// not after 1000 such commands.
TEST_F(Update, HungDriveCannotHoldTheWindowForHours) {
    sim::Drive& drive =
        FlashDrive('D', "NB1A", "DVD-RW ND-5480S", [](sim::DriveSetup& s, sim::DriveFlashConfig&) {
            sim::DriveFault hang{{0x12, 0x00, 0x00, 0x00, 0x60}, sim::Sense{4, 0x44, 0}};
            hang.delay = 2 * 3600 * sim::kSecond;
            hang.skip = 2; // the two identifications before the write: the start-up's and the drive's own
            s.model.faults.push_back(hang);
        });
    Operator(Script({Rule("TReboot", "cmdRebootLater")}));
    EXPECT_EQ(Run(), 0);
    ASSERT_EQ(Flash(drive).Commits().size(), 1u);
    double committed = -1;
    std::size_t hungAfter = 0;
    for (const auto& e : Events("cdb")) {
        const std::string cdb = e["cdb"];
        if (cdb.rfind("3B 05 01", 0) == 0 && cdb.substr(27, 2) == "80") {
            committed = e["t"];
        } else if (committed >= 0 && cdb.rfind("12 00 00 00 60", 0) == 0) {
            hungAfter += e["outcome"] != "good" ? 1 : 0;
        }
    }
    EXPECT_GE(hungAfter, 1u) << "the identifications after the write met the hung drive";
    double outcome = -1;
    for (const auto& e : Events("messagebox")) {
        if (e.value("text", "") == kSuccess) {
            outcome = e["t"];
        }
    }
    ASSERT_GE(outcome, 0) << "the write succeeded and the drive came back: the success is shown";
    EXPECT_LT((outcome - committed) / 1000, 300.0)
        << "seconds from the write to its outcome (the log counts ms)";
}

} // namespace
