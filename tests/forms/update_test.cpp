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
constexpr int kAutoCloseMessages = 25;
constexpr int kAutoCloseAnswer = 26;
constexpr std::uint32_t kBootArea = 0x10000;

const char* const kSuccess = "Firmware has been updated successfully !";
const char* const kFailure = "Unable to flash firmware. Please contact with your vendor !";

json Rule(const std::string& className, const std::string& button, bool once = false) {
    json rule = {{"window", {{"class", className}}}, {"click", button}};
    if (once) {
        rule["once"] = true;
    }
    return rule;
}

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
    ::testing::Values(FaultCase{"CommitRefused", 0,
                                [](sim::DriveSetup& s, sim::DriveFlashConfig&) {
                                    s.model.faults.push_back(
                                        {{0x3B, 0x05, 0x01, 0, 0, 0, 0, 0, 0, 0x80}, sim::Sense{4, 0x44, 0}});
                                }},
                      FaultCase{"PageDoesNotProgram", 0,
                                [](sim::DriveSetup&, sim::DriveFlashConfig& f) { f.badPages = {0x30000}; }},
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

} // namespace
