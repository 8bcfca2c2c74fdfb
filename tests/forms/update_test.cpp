// The update from end to end: the real program on a simulated PC whose drives carry a
// flash, a scripted operator, and assertions on the event log and the drives afterwards.
#include <algorithm>
#include <cstring>

#include "package/firmware_image.h"
#include "package/scramble.h"
#include "scenario.h"
#include "sim/drive_flash.h"
#include "sim/files.h"
#include "sim/security.h"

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

// Yes to the notice, OK to every box; then the listed rules; Update once, then Close.
json Script(std::vector<json> middle) {
    json rules = json::array();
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
    EXPECT_EQ(Shown("TReboot").size(), 1u);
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

} // namespace
