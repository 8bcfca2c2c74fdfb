// Edition 2's update wizard: the real program on a simulated PC with the demo drive, a
// scripted operator clicking through its pages, the simulated PC restarting, and the
// re-check after the restart.
#include <algorithm>
#include <map>
#include <optional>
#include <tuple>

#include "forms/Frmmainorvo.h"
#include "scenario.h"
#include "sim/os/registry.h"

namespace {

using scenario::json;

const char* const kRunOnceKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
const char* const kTitle = "NIMBRA ND-5480S Firmware Update NB1D";
const char* const kWelcome = "Welcome to the Pellmarden firmware update program.";
const char* const kSelect = "Select the supported Pellmarden drive to be updated.";
const char* const kWaiting = "Waiting for the update operation to complete.";
const char* const kComplete = "Firmware update complete.";
const char* const kFailed = "Firmware update failed.";
const char* const kSucceeded = "The firmware update was successful.";
const char* const kCancelQuestion = "Cancel the Firmware update ?";
const char* const kRestartRefused =
    "The application was unable to reboot the computer. Please reboot your computer manually.";

json Click(const std::string& text, const std::string& button, bool once = true) {
    json rule = {{"window", {{"class", "TMainOrvo"}, {"text", text}}}, {"click", button}};
    if (once) {
        rule["once"] = true;
    }
    return rule;
}
json Answer(const std::string& text, const std::string& button, bool once = false) {
    json rule = {{"window", {{"class", "TMessageForm"}, {"text", text}}}, {"click", button}};
    if (once) {
        rule["once"] = true;
    }
    return rule;
}

// Yes to the start-up notice and every question of the update; then `rules`.
json Script(std::vector<json> rules) {
    json all = json::array({{{"window", {{"class", "#32770"}}}, {"click", "Yes"}},
                            {{"window", {{"class", "#32770"}}}, {"click", "OK"}},
                            Answer("Continue with the update", "Yes"),
                            {{"window", {{"class", "TUpdateCfm"}}}, {"click", "cmdOK"}},
                            {{"window", {{"class", "TShowMsg"}}}, {"click", "cmdYes"}},
                            {{"window", {{"class", "TMostUpdate"}}}, {"click", "cmdOK"}}});
    for (auto& rule : rules) {
        all.push_back(std::move(rule));
    }
    return all;
}

// Through the pages to the update: Next on the welcome page, Next on the drive selection.
std::vector<json> ToTheUpdate() {
    return {Click(kWelcome, "btnNext"), Click(kSelect, "btnNext")};
}

class Wizard : public scenario::Scenario {
protected:
    Wizard() { SetEdition(2); }

    // The texts of the wizard's page label, in the order they were shown.
    std::vector<std::string> Pages() {
        std::vector<std::string> out;
        const auto add = [&](const std::string& text) {
            const std::string first = text.substr(0, text.find('\n'));
            if (out.empty() || out.back() != first) {
                out.push_back(first);
            }
        };
        for (const auto& e : machine.Log().Events()) {
            const json event = json::parse(e.dump());
            const auto field = [&](const char* name) { return event.value(name, json()); };
            if (field("ev") == "window-show" && field("class") == "TMainOrvo") {
                for (const auto& c : event["controls"]) {
                    if (c.value("name", "") == "lblMessage") {
                        add(c.value("text", ""));
                    }
                }
            } else if (field("ev") == "control" && field("control") == "lblMessage" &&
                       event.contains("text")) {
                add(field("text"));
            }
        }
        return out;
    }
    // Whether a control of the wizard was last made visible (true) or hidden (false).
    bool LastShown(const std::string& control) {
        bool shown = false;
        for (const auto& e : machine.Log().Events()) {
            const json event = json::parse(e.dump());
            const auto field = [&](const char* name) { return event.value(name, json()); };
            if (field("ev") == "window-show" && field("class") == "TMainOrvo") {
                shown = false;
                for (const auto& c : event["controls"]) {
                    shown = shown || c.value("name", "") == control;
                }
            } else if (field("ev") == "control" && field("control") == control && event.contains("visible")) {
                shown = field("visible");
            }
        }
        return shown;
    }
    // The last text the wizard's control showed (a window shown or a change of the control).
    std::string LastText(const std::string& control) {
        std::string text;
        for (const auto& e : machine.Log().Events()) {
            const json event = json::parse(e.dump());
            const auto field = [&](const char* name) { return event.value(name, json()); };
            if (field("ev") == "window-show" && field("class") == "TMainOrvo") {
                for (const auto& c : event["controls"]) {
                    if (c.value("name", "") == control) {
                        text = c.value("text", "");
                    }
                }
            } else if (field("ev") == "control" && field("control") == control && event.contains("text")) {
                text = field("text");
            }
        }
        return text;
    }
    // The texts of the standard message dialogs shown.
    std::vector<std::string> Dialogs() {
        std::vector<std::string> out;
        for (const auto& w : Shown("TMessageForm")) {
            for (const auto& c : w["controls"]) {
                if (c.value("name", "") == "Message") {
                    out.push_back(c.value("text", ""));
                }
            }
        }
        return out;
    }
    int Count(const std::vector<std::string>& texts, const std::string& text) {
        return static_cast<int>(std::count(texts.begin(), texts.end(), text));
    }
    std::optional<std::string> RunOnceValue() { return machine.Reg().GetString(kRunOnceKey, "OrvoFWUpdate"); }
    // The values the program wrote to RunOnce\OrvoFWUpdate.
    std::vector<std::string> RunOnceWrites() {
        std::vector<std::string> out;
        for (const auto& e : Events("reg-set")) {
            if (e.value("name", "") == "OrvoFWUpdate") {
                out.push_back(e["data"]);
            }
        }
        return out;
    }
    std::string Quoted(const std::string& revision, int row = 0) {
        return "\"" + machine.Facts().programPath + "\" /ORVOCHECK " + std::to_string(row) + " \"" +
               revision + "\"";
    }
};

// The main window is hidden at its first paint, before the user could act on it; the
// wizard bears its caption and starts on the welcome page.
TEST_F(Wizard, TakesTheMainWindowsPlace) {
    AddDemoDrive();
    Operator(Script({Click(kWelcome, "btnCancel"), Answer(kCancelQuestion, "Yes")}));
    EXPECT_EQ(Run(), 0);
    ASSERT_EQ(Shown("TMainOrvo").size(), 1u);
    EXPECT_EQ(Shown("TMainOrvo")[0]["caption"], kTitle);
    bool mainVisible = false;
    for (const auto& e : machine.Log().Events()) {
        const json event = json::parse(e.dump());
        const auto field = [&](const char* name) { return event.value(name, json()); };
        if (field("class") == "TOstrelMain" &&
            (field("ev") == "window-show" || field("ev") == "window-hide")) {
            mainVisible = field("ev") == "window-show";
        }
        if (field("ev") == "operator") {
            EXPECT_FALSE(mainVisible) << "the operator met the main window";
        }
    }
    EXPECT_EQ(Pages(), std::vector<std::string>{kWelcome});
    std::map<std::string, std::string> pictures; // each control's picture: size and fingerprint
    const json wizard = Shown("TMainOrvo")[0];
    for (const auto& c : wizard["controls"]) {
        pictures[c.value("name", "")] = c.value("picture", "");
    }
    EXPECT_EQ(pictures["imgLogo1"].substr(0, 7), "112x94 ") << "the logo, three times";
    EXPECT_EQ(pictures["imgLogo2"], pictures["imgLogo1"]);
    EXPECT_EQ(pictures["imgLogo3"], pictures["imgLogo1"]);
    EXPECT_TRUE(LastShown("lblVersion"));
    EXPECT_FALSE(LastShown("cboDrives"));
    EXPECT_EQ(Dialogs(), std::vector<std::string>{kCancelQuestion});
}

// The wizard is the program's face: it has a taskbar button of its own (its owner, the main
// window, is hidden), and "Close window" there ends the program.
TEST_F(Wizard, HasATaskbarButton) {
    AddDemoDrive();
    Operator(Script({{{"window", {{"class", "TMainOrvo"}}}, {"taskbarClose", true}}}));
    EXPECT_EQ(Run(), 0);
    const auto answers = Events("operator");
    ASSERT_FALSE(answers.empty());
    EXPECT_EQ(answers.back()["action"], "taskbar-close");
    EXPECT_EQ(Pages(), std::vector<std::string>{kWelcome});
}

// Cancel on the welcome and the selection page asks first: Yes ends the program with the
// drive untouched, No stays (the second Cancel is then answered Yes).
class CancelAnswer : public Wizard, public ::testing::WithParamInterface<std::tuple<int, bool>> {};

TEST_P(CancelAnswer, AsksBeforeEnding) {
    const auto [page, yes] = GetParam();
    AddDemoDrive();
    std::vector<json> rules;
    if (page == 2) {
        rules.push_back(Click(kWelcome, "btnNext"));
    }
    const char* pageText = page == 1 ? kWelcome : kSelect;
    if (!yes) {
        rules.push_back(Click(pageText, "btnCancel"));
        rules.push_back(Answer(kCancelQuestion, "No", true));
    }
    rules.push_back(Click(pageText, "btnCancel"));
    rules.push_back(Answer(kCancelQuestion, "Yes"));
    Operator(Script(rules));
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Count(Dialogs(), kCancelQuestion), yes ? 1 : 2);
    EXPECT_EQ(Pages().back(), pageText) << "the page stays after No";
    EXPECT_FALSE(RunOnceValue());
    EXPECT_EQ(machine.Users().restartsAccepted, 0);
}

INSTANTIATE_TEST_SUITE_P(Pages, CancelAnswer, ::testing::Combine(::testing::Values(1, 2), ::testing::Bool()));

// Pages 1 -> 2 -> 3 -> 4: the drive is written, page 4 registers the re-check under RunOnce
// (the program's path in quotes) and enters again on every tick with the same value;
// "&Shut Down" restarts the PC, and the program ends with it.
TEST_F(Wizard, UpdatesAndShutsDown) {
    sim::Drive& drive = FlashDrive('D');
    std::vector<json> rules = ToTheUpdate();
    rules.push_back(
        {{"window", {{"class", "TMainOrvo"}, {"text", kComplete}}}, {"wait", 3000}, {"once", true}});
    rules.push_back(Click(kComplete, "btnCancel"));
    Operator(Script(rules));
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Reported(drive), "NB1D");
    EXPECT_EQ(Pages(), (std::vector<std::string>{kWelcome, kSelect, kWaiting, kComplete}));
    EXPECT_EQ(Dialogs(), std::vector<std::string>{
                             "The firmware of the selected drive will now be updated to version NB1D.\n\n"
                             "Continue with the update ?"});
    const auto writes = RunOnceWrites();
    EXPECT_GE(writes.size(), 3u) << "written again on every tick";
    EXPECT_TRUE(
        std::all_of(writes.begin(), writes.end(), [&](const std::string& w) { return w == writes[0]; }));
    EXPECT_EQ(RunOnceValue(), Quoted("NB1D"));
    EXPECT_EQ(machine.Users().restartsAccepted, 1);
    EXPECT_TRUE(Shown("TOstrelMain").size() <= 1u);
}

// The drive chosen on the selection page is the main window's choice: its revisions show,
// the update writes that drive, and the re-check names its row.
TEST_F(Wizard, DriveChoiceGoesToTheMainWindow) {
    sim::Drive& first = FlashDrive('D', "NB1B");
    sim::Drive& second = FlashDrive('E', "NB1A");
    std::vector<json> rules = {Click(kWelcome, "btnNext"),
                               {{"window", {{"class", "TMainOrvo"}, {"text", kSelect}}},
                                {"select", "cboDrives"},
                                {"row", 0},
                                {"once", true}},
                               Click(kSelect, "btnNext"),
                               Click(kComplete, "btnCancel")};
    Operator(Script(rules));
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Reported(first), "NB1D");
    EXPECT_EQ(Reported(second), "NB1A");
    EXPECT_EQ(RunOnceValue(), Quoted("NB1D", 0));
    // Row 1 (the last supported drive) was chosen at start; the choice of row 0 showed its revision.
    std::vector<std::string> oldRevisions;
    for (const auto& e : Events("control")) {
        if (e.value("control", "") == "lblOldFW" && e.contains("text")) {
            oldRevisions.push_back(e["text"]);
        }
    }
    EXPECT_NE(std::find(oldRevisions.begin(), oldRevisions.end(), "NB1B"), oldRevisions.end());
}

// A failed update never reaches page 4: the completion step's failure message ends the
// program, and no re-check is registered.
TEST_F(Wizard, FailedUpdateEndsWithoutTheCompletionPage) {
    FlashDrive('D', "NB1A", "DVD-RW ND-5480S",
               [](sim::DriveSetup&, sim::DriveFlashConfig& flash) { flash.badPages = {0x30000}; });
    std::vector<json> rules = ToTheUpdate();
    rules.push_back(Click(kComplete, "btnCancel"));
    Operator(Script(rules));
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Pages().back(), kWaiting);
    const auto boxes = Events("messagebox");
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back()["text"], "Unable to flash firmware. Please contact with your vendor !");
    EXPECT_FALSE(RunOnceValue());
    EXPECT_EQ(machine.Users().restartsAccepted, 0);
}

// A refused restart: the warning, and the wizard stays on page 4 (closed here with Alt+F4).
TEST_F(Wizard, RefusedRestartWarns) {
    FlashDrive('D');
    machine.Users().restartRefused = true;
    std::vector<json> rules = ToTheUpdate();
    rules.push_back(Click(kComplete, "btnCancel"));
    rules.push_back(Answer("unable to reboot", "OK", true));
    rules.push_back({{"window", {{"class", "TMainOrvo"}, {"text", kComplete}}}, {"key", "Alt+F4"}});
    Operator(Script(rules));
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Count(Dialogs(), kRestartRefused), 1);
    EXPECT_EQ(Pages().back(), kComplete);
    EXPECT_EQ(machine.Users().restartsAccepted, 0);
    EXPECT_FALSE(sim::RestartPending(machine));
}

// Page 3 offers no button: Cancel, Back and Next are hidden while the drive is written, and a
// close (Alt+F4) meanwhile is refused, as ending the program would leave the drive half-written.
TEST_F(Wizard, UpdatingPageOffersNoWayOut) {
    sim::Drive& drive = FlashDrive('D');
    std::vector<json> rules = ToTheUpdate();
    rules.push_back(
        {{"window", {{"class", "TMainOrvo"}, {"text", kWaiting}}}, {"key", "Alt+F4"}, {"once", true}});
    rules.push_back(Click(kComplete, "btnCancel"));
    Operator(Script(rules));
    EXPECT_EQ(Run(), 0);
    bool inPage3 = false;
    int hidden = 0;
    int closes = 0;
    for (const auto& e : machine.Log().Events()) {
        const json event = json::parse(e.dump());
        const auto field = [&](const char* name) { return event.value(name, json()); };
        // From Yes to the confirmation to the completion page.
        if (field("ev") == "operator" && field("control") == "Yes") {
            inPage3 = true;
        }
        if (field("ev") == "control" && field("control") == "lblMessage" && event.contains("text") &&
            std::string(field("text")).rfind(kComplete, 0) == 0) {
            inPage3 = false;
        }
        if (inPage3 && field("ev") == "control" && event.contains("visible") && field("visible") == false &&
            (field("control") == "btnBack" || field("control") == "btnNext" ||
             field("control") == "btnCancel")) {
            ++hidden;
        }
        closes += inPage3 && field("ev") == "operator" && field("key") == "Alt+F4";
    }
    EXPECT_EQ(hidden, 3);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(Pages().back(), kComplete);
    EXPECT_EQ(Reported(drive), "NB1D");
}

// The disc check's boxes belong to the hidden main window, so the wizard can still be closed
// while one waits (here from the taskbar). The close cancels the update being prepared: no
// worker starts, nothing is written, no re-check is registered, and the program ends; the
// wizard, whose page-3 step is still under way, is not freed under it.
TEST_F(Wizard, CloseDuringTheDiscCheckCancelsTheUpdate) {
    SetOption(4, '1'); // CheckDisc
    sim::Drive& drive = FlashDrive('D', "NB1A", "DVD-RW ND-5480S",
                                   [](sim::DriveSetup& s, sim::DriveFlashConfig&) { s.disc = true; });
    json rules = json::array(
        {{{"window", {{"class", "TMainOrvo"}, {"text", kWaiting}}}, {"taskbarClose", true}, {"once", true}}});
    for (auto& rule : Script(ToTheUpdate())) {
        rules.push_back(rule);
    }
    Operator(rules);
    EXPECT_EQ(Run(), 0);
    const auto answers = Events("operator");
    EXPECT_TRUE(std::any_of(answers.begin(), answers.end(),
                            [](const json& e) { return e.value("action", "") == "taskbar-close"; }));
    EXPECT_EQ(Pages(), (std::vector<std::string>{kWelcome, kSelect, kWaiting}));
    EXPECT_TRUE(Flash(drive).Commits().empty());
    for (const auto& command : Events("cdb")) {
        EXPECT_NE(command["cdb"].get<std::string>().substr(0, 2), "3B") << "nothing is written";
    }
    EXPECT_EQ(Reported(drive), "NB1A");
    EXPECT_FALSE(RunOnceValue());
}

// An operator who presses Esc again and again on the welcome page, where no button answers
// it: nothing changes, so the simulated PC ends the run naming that, rather than asking the
// same operator for ever while no time passes.
TEST_F(Wizard, FruitlessAnswersEndTheRun) {
    AddDemoDrive();
    Operator(Script({{{"window", {{"class", "TMainOrvo"}, {"text", kWelcome}}}, {"key", "Esc"}}}));
    try {
        Run();
        ADD_FAILURE() << "the run ended normally";
    } catch (const sim::OperatorError& error) {
        EXPECT_NE(std::string(error.what()).find("the operator's answers change nothing"), std::string::npos)
            << error.what();
    }
}

// The whole story: update, "&Shut Down", the PC restarts, RunOnce starts the program once
// (its value deleted), the re-check finds the new revision: the success page. On 64-bit
// Windows too: the value goes to the machine's own (64-bit) RunOnce, which the logon runs,
// not to the 32-bit view the program would reach by default.
class WholeStory : public Wizard, public ::testing::WithParamInterface<bool> {};

TEST_P(WholeStory, AcrossTheRestart) {
    machine.Facts().wow64 = GetParam();
    sim::Drive& drive = FlashDrive('D');
    std::vector<json> rules = ToTheUpdate();
    rules.push_back(Click(kComplete, "btnCancel"));
    rules.push_back(Click(kSucceeded, "btnNext"));
    Operator(Script(rules));
    ASSERT_EQ(Run(), 0);
    ASSERT_TRUE(sim::RestartPending(machine));
    ASSERT_FALSE(RunOnceWrites().empty());
    for (const auto& e : Events("reg-set")) {
        EXPECT_EQ(e["key"], kRunOnceKey);
    }
    const auto starts = Restart();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].arguments, (std::vector<std::string>{"/ORVOCHECK", "0", "NB1D"}));
    EXPECT_EQ(exitCode, 0);
    EXPECT_FALSE(RunOnceValue()) << "the system deletes the value";
    EXPECT_EQ(Reported(drive), "NB1D");
    // The verifying page is left before the wizard is first shown: the user never sees it.
    EXPECT_EQ(Pages(), (std::vector<std::string>{kWelcome, kSelect, kWaiting, kComplete, kSucceeded}));
    EXPECT_TRUE(LastShown("imgCheck"));
    EXPECT_FALSE(LastShown("imgRedx"));
    EXPECT_FALSE(LastShown("memShowMsg"));
    EXPECT_EQ(Events("boot").size(), 1u);
    // A second boot finds nothing to run.
    EXPECT_FALSE(sim::RestartPending(machine));
}

// The re-check start after the restart does not ask the start-up notice again: it was
// accepted before the update, and a "No" now would lose the re-check for good (the system
// has already deleted the RunOnce value). Here the person would answer No to it.
TEST_F(Wizard, RecheckAfterTheRestartAsksNoNoticeAgain) {
    sim::Drive& drive = FlashDrive('D');
    std::vector<json> rules = {{{"window", {{"class", "#32770"}}}, {"click", "Yes"}, {"once", true}},
                               {{"window", {{"class", "#32770"}}}, {"click", "No"}},
                               Answer("Continue with the update", "Yes")};
    for (auto& rule : ToTheUpdate()) {
        rules.push_back(rule);
    }
    rules.push_back(Click(kComplete, "btnCancel"));
    rules.push_back(Click(kSucceeded, "btnNext"));
    Operator(rules);
    ASSERT_EQ(Run(), 0);
    ASSERT_EQ(BoxCaptions(), std::vector<std::string>{"Warning"}) << "the notice, before the update";
    ASSERT_EQ(Restart().size(), 1u);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(BoxCaptions(), std::vector<std::string>{"Warning"}) << "no notice after the restart";
    EXPECT_EQ(Reported(drive), "NB1D");
    EXPECT_EQ(Pages().back(), kSucceeded);
    EXPECT_TRUE(LastShown("imgCheck"));
}

INSTANTIATE_TEST_SUITE_P(Systems, WholeStory, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "On64Bit" : "On32Bit"; });

// RunOnce runs a command of at most 260 characters: where the program's path makes the
// re-check command longer, Next on the selection page refuses with the reason and stays
// there; nothing is written to the drive or the registry. One character less goes on.
class RunOnceLimit : public Wizard, public ::testing::WithParamInterface<bool> {};

TEST_P(RunOnceLimit, ALongerCommandIsRefusedBeforeTheUpdate) {
    const bool tooLong = GetParam();
    // "\"<path>\" /ORVOCHECK 0 \"NB1D\"": 22 characters around the path.
    const std::string folder = "C:\\" + std::string(50, 'p') + "\\" + std::string(50, 'q') + "\\" +
                               std::string(50, 'r') + "\\" + std::string(50, 's') + "\\";
    const std::string path =
        folder + std::string(260 - 22 - folder.size() - 4 + (tooLong ? 1 : 0), 'o') + ".exe";
    machine.SetProgramPath(path);
    sim::Drive& drive = FlashDrive('D');
    const std::string refusal = "The folder of this program is too deep";
    std::vector<json> rules = ToTheUpdate();
    rules.push_back(Answer(refusal, "OK"));
    rules.push_back(Click(kSelect, "btnCancel"));
    rules.push_back(Answer(kCancelQuestion, "Yes"));
    rules.push_back(Click(kComplete, "btnCancel"));
    Operator(Script(rules));
    EXPECT_EQ(Run(), 0);
    if (tooLong) {
        ASSERT_EQ(Dialogs().size(), 2u);
        EXPECT_EQ(Dialogs()[0].rfind(refusal, 0), 0u);
        EXPECT_EQ(Pages().back(), kSelect);
        EXPECT_EQ(Reported(drive), "NB1A");
        EXPECT_TRUE(Events("reg-set").empty());
    } else {
        EXPECT_EQ(Reported(drive), "NB1D");
        ASSERT_TRUE(RunOnceValue());
        EXPECT_EQ(RunOnceValue()->size(), 260u);
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, RunOnceLimit, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "TooLong" : "AtTheLimit"; });

// The program's path with blanks: only the quoted RunOnce value starts this program with
// its three arguments (unquoted, the system's runtime would split the path).
class ProgramPath : public Wizard, public ::testing::WithParamInterface<const char*> {};

TEST_P(ProgramPath, SurvivesTheRestart) {
    machine.SetProgramPath(GetParam());
    FlashDrive('D');
    std::vector<json> rules = ToTheUpdate();
    rules.push_back(Click(kComplete, "btnCancel"));
    rules.push_back(Click(kSucceeded, "btnNext"));
    Operator(Script(rules));
    ASSERT_EQ(Run(), 0);
    const auto starts = Restart();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].arguments.size(), 3u);
    EXPECT_EQ(Pages().back(), kSucceeded);
}

INSTANTIATE_TEST_SUITE_P(Paths, ProgramPath,
                         ::testing::Values("C:\\Program Files\\Pellmarden Update\\ostrel.exe",
                                           "C:\\OSTREL\\ostrel.exe"));

// The re-check start by hand: the row and revision decide the page.
struct Recheck {
    const char* name;
    const char* row;
    const char* revision;
    const char* page;
    bool details; // the mismatch's two lines
};

class RecheckStart : public Wizard, public ::testing::WithParamInterface<Recheck> {};

TEST_P(RecheckStart, EndsOnTheResultPage) {
    FlashDrive('D', "NB1D");
    Operator(Script({Click(GetParam().page, "btnNext")}));
    EXPECT_EQ(Run({"/ORVOCHECK", GetParam().row, GetParam().revision}), 0);
    // The verifying page is left before the wizard is first shown.
    EXPECT_EQ(Pages(), (std::vector<std::string>{GetParam().page}));
    const std::string picture = GetParam().page == std::string(kSucceeded) ? "imgCheck" : "imgRedx";
    const json wizard = Shown("TMainOrvo").back();
    for (const auto& c : wizard["controls"]) {
        if (c.value("name", "") == picture) {
            EXPECT_EQ(c.value("picture", "").substr(0, 6), "32x32 ");
        }
    }
    EXPECT_EQ(LastShown("imgCheck"), GetParam().page == std::string(kSucceeded));
    EXPECT_EQ(LastShown("imgRedx"), GetParam().page != std::string(kSucceeded));
    EXPECT_EQ(LastShown("memShowMsg"), GetParam().details);
    if (GetParam().details) {
        EXPECT_EQ(LastText("memShowMsg"),
                  std::string("The firmware version reported by the drive NB1D does\r\n"
                              "not match the expected version(") +
                      GetParam().revision + ").");
    }
}

INSTANTIATE_TEST_SUITE_P(Starts, RecheckStart,
                         ::testing::Values(Recheck{"Success", "0", "NB1D", kSucceeded, false},
                                           Recheck{"RevisionTrimmed", "0", "  NB1D ", kSucceeded, false},
                                           Recheck{"CaseDiffers", "0", "nb1d", kFailed, true},
                                           Recheck{"OldRevision", "0", "NB1A", kFailed, true},
                                           Recheck{"RowBeyondTheList", "5", "NB1D", kFailed, false},
                                           Recheck{"RowOneOfOne", "1", "NB1D", kFailed, false},
                                           // Not a decimal number: a drive that is not listed, never row 0.
                                           Recheck{"Letters", "abc", "NB1D", kFailed, false},
                                           Recheck{"PascalHex", "$0", "NB1D", kFailed, false},
                                           Recheck{"CHex", "0x0", "NB1D", kFailed, false},
                                           Recheck{"Negative", "-1", "NB1D", kFailed, false},
                                           Recheck{"Empty", "", "NB1D", kFailed, false},
                                           Recheck{"BeyondInt", "99999999999", "NB1D", kFailed, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The re-check reads the drive at the saved row itself. A drive the build does not support
// there (another model, a revision outside the table) has not been updated, whatever a twin
// drive elsewhere in the list reports; its own revision is named. A drive missing after the
// restart (no supported drive at all) ends on the wizard's failure page, not on the start-up
// stop for a PC without a matching drive.
struct OtherDrive {
    const char* name;
    std::vector<std::pair<const char*, const char*>> drives; // product and revision, from D: on
    const char* named; // the revision the failure names; null: no details
};

class RecheckOfAnotherDrive : public Wizard, public ::testing::WithParamInterface<OtherDrive> {};

TEST_P(RecheckOfAnotherDrive, Fails) {
    char letter = 'D';
    for (const auto& [product, revision] : GetParam().drives) {
        FlashDrive(letter++, revision, product);
    }
    Operator(Script({Click(kFailed, "btnNext")}));
    EXPECT_EQ(Run({"/ORVOCHECK", "0", "NB1D"}), 0);
    EXPECT_EQ(Pages(), std::vector<std::string>{kFailed});
    EXPECT_TRUE(LastShown("imgRedx"));
    EXPECT_FALSE(LastShown("imgCheck"));
    EXPECT_EQ(LastShown("memShowMsg"), GetParam().named != nullptr);
    if (GetParam().named != nullptr) {
        EXPECT_EQ(LastText("memShowMsg"), std::string("The firmware version reported by the drive ") +
                                              GetParam().named +
                                              " does\r\nnot match the expected version(NB1D).");
    }
    EXPECT_TRUE(BoxCaptions().empty()) << "no start-up stop, no notice";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RecheckOfAnotherDrive,
    ::testing::Values(OtherDrive{"AnotherModelBesideATwin",
                                 {{"CD-RW NC-2100", "1.00"}, {"DVD-RW ND-5480S", "NB1D"}},
                                 "1.00"},
                      OtherDrive{"RevisionOutsideTheTableBesideATwin",
                                 {{"DVD-RW ND-5480S", "NB2A"}, {"DVD-RW ND-5480S", "NB1D"}},
                                 "NB2A"},
                      OtherDrive{"OnlyAnotherModel", {{"CD-RW NC-2100", "1.00"}}, "1.00"},
                      OtherDrive{"NoDrive", {}, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Back from the result page leads to the drive selection, from which a second update runs.
TEST_F(Wizard, BackFromTheResultPageUpdatesAgain) {
    sim::Drive& drive = FlashDrive('D', "NB1A");
    std::vector<json> rules = {Click(kFailed, "btnBack"), Click(kSelect, "btnNext"),
                               Click(kComplete, "btnCancel")};
    Operator(Script(rules));
    EXPECT_EQ(Run({"/ORVOCHECK", "0", "NB1D"}), 0);
    EXPECT_EQ(Pages(), (std::vector<std::string>{kFailed, kSelect, kWaiting, kComplete}));
    EXPECT_EQ(Reported(drive), "NB1D");
    EXPECT_EQ(machine.Users().restartsAccepted, 1);
}

// The value the wizard leaves: the path in quotes, so the system's runtime reads three
// arguments after it whatever blanks the path holds.
TEST(RecheckCommandLine, QuotesThePathAndTheRevision) {
    const std::string line = ostrel::RecheckCommandLine("C:\\Program Files\\Pell\\ostrel.exe", 1, "NB 1");
    EXPECT_EQ(line, "\"C:\\Program Files\\Pell\\ostrel.exe\" /ORVOCHECK 1 \"NB 1\"");
    EXPECT_EQ(sim::SplitCommandLine(line),
              (std::vector<std::string>{"C:\\Program Files\\Pell\\ostrel.exe", "/ORVOCHECK", "1", "NB 1"}));
}

} // namespace
