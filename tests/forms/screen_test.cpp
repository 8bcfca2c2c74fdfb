// The program's answers to what the real screen does: its self-closing message leaves other
// programs' windows alone, a close the main window does not offer (Alt+F4, the taskbar)
// ends the program as its Close button would, the main window is the active one again after
// every dialog and box, and a worker thread never waits for the window thread.
#include <cstdio>

#include "device/os_info.h"
#include "forms/Frmostrel.h"
#include "scenario.h"
#include "vcl/forms.h"
#include "win/api.h"

namespace {

using scenario::json;

class Screen : public scenario::Scenario {};

constexpr int kCheckBatteryPower = 19;
constexpr int kAutoCloseMessages = 25;

json Accept() {
    return {{{"window", {{"class", "#32770"}, {"caption", {{"equals", "Warning"}}}}}, {"click", "Yes"}}};
}

TEST_F(Screen, SelfClosingMessageLeavesAnotherProgramsWarningAlone) {
    AddDemoDrive();
    SetOption(kCheckBatteryPower, '1');
    SetOption(kAutoCloseMessages, '1');
    machine.Facts().power.ACLineStatus = win::AC_LINE_OFFLINE;
    machine.Facts().power.BatteryFlag = win::BATTERY_FLAG_LOW;
    // Another program's topmost "Warning", found first by a search of the whole desktop.
    sim::OtherWindow other;
    other.caption = "Warning";
    other.topmost = true;
    other.process = 0x2000;
    const win::HWND theirs = machine.Windows().AddOtherWindow(other);
    EXPECT_EQ(Run(), 0); // no operator: the program's own warning must close itself
    EXPECT_TRUE(machine.Windows().IsWindow(theirs));
    ASSERT_EQ(Shown("TMessageForm").size(), 1u);
    const auto hidden = Events("window-hide");
    ASSERT_FALSE(hidden.empty());
    EXPECT_EQ(hidden.front()["class"], "TMessageForm");
    EXPECT_TRUE(Events("operator").empty());
}

struct MainClose {
    const char* what;
    json action;
    int edition;
    int exitCode;
};

class MainWindowClose : public scenario::Scenario, public ::testing::WithParamInterface<MainClose> {};

TEST_P(MainWindowClose, EndsTheProgramAsItsCloseButtonWould) {
    const MainClose& c = GetParam();
    AddDemoDrive();
    SetEdition(c.edition);
    json rule = c.action;
    rule["window"] = {{"class", "TOstrelMain"}};
    Operator({Accept()[0], rule});
    EXPECT_EQ(Run(), c.exitCode);
    ASSERT_EQ(Shown("TOstrelMain").size(), 1u);
    EXPECT_EQ(Shown("TOstrelMain")[0]["closeBox"], "disabled");
    const auto acts = Events("operator");
    ASSERT_EQ(acts.size(), 2u);
    EXPECT_EQ(acts[1]["window"], Shown("TOstrelMain")[0]["caption"]);
}

INSTANTIATE_TEST_SUITE_P(Ways, MainWindowClose,
                         ::testing::Values(MainClose{"AltF4", {{"key", "Alt+F4"}}, 0, 0},
                                           MainClose{"Taskbar", {{"taskbarClose", true}}, 0, 0},
                                           MainClose{"AltF4Edition8", {{"key", "Alt+F4"}}, 8, 259}),
                         [](const auto& info) { return std::string(info.param.what); });

// Another program's window lies on the desktop. After each modal dialog and message box the
// main window is the active one again: a dialog hidden while its owner is still disabled,
// or a box whose owner is hidden, would hand the activation (and the front of the screen)
// to the other program.
TEST_F(Screen, MainWindowIsActiveAgainAfterEveryDialogAndBox) {
    sim::Drive& drive = FlashDrive('D', "NB1D"); // up to date: the question dialog comes first
    sim::OtherWindow editor;
    editor.caption = "Editor";
    editor.width = 800;
    editor.height = 600;
    machine.Windows().AddOtherWindow(editor);
    const auto rule = [](const char* cls, const char* button, bool once = false) {
        json r = {{"window", {{"class", cls}}}, {"click", button}};
        if (once) {
            r["once"] = true;
        }
        return r;
    };
    Operator({rule("#32770", "Yes"), rule("#32770", "OK"), rule("TShowMsg", "cmdYes"),
              rule("TReboot", "cmdRebootLater"), rule("TOstrelMain", "cmdUpdate", true),
              rule("TOstrelMain", "cmdClose")});
    EXPECT_EQ(Run(), 0);
    ASSERT_EQ(Flash(drive).Commits().size(), 1u);
    // From the main window's first showing until it goes: every dialog and box that closes
    // leaves it active, and no other program's window is ever activated.
    json active;
    bool mainShown = false;
    std::vector<std::string> closed;
    for (const auto& event : machine.Log().Events()) {
        const json e = json::parse(event.dump());
        if (e["ev"] == "window-show" && e["class"] == "TOstrelMain") {
            mainShown = true;
        }
        if (!mainShown) {
            continue;
        }
        if (e["ev"] == "window-hide" && e["class"] == "TOstrelMain") {
            break;
        }
        if (e["ev"] == "activate") {
            EXPECT_FALSE(e.contains("program")) << e.dump();
            active = e;
        }
        // A dialog of the program's own is checked as it goes, a message box once it is answered.
        if ((e["ev"] == "window-hide" && e["class"] != "#32770") || e["ev"] == "messagebox") {
            const std::string what = e.value("class", "message box") + " " + e.value("caption", "");
            closed.push_back(what);
            EXPECT_EQ(active.value("class", ""), "TOstrelMain") << "after " << what;
        }
    }
    // The question, the success box and the restart question came and went.
    EXPECT_GE(closed.size(), 3u);
}

// The engines call ProgressCallback and MessageCallback on their worker thread. They reach
// the main window's controls without waiting for the window thread, so a window thread that
// waits for the worker meanwhile does not hang; a worker that set a control itself would
// wait for the window thread, which waits for it: the simulator reports that deadlock,
// naming both threads, as Windows would hang.
class WorkerTouch : public scenario::Scenario {
protected:
    static win::DWORD OSTREL_WINAPI Callbacks(win::LPVOID) {
        ostrel::ProgressCallback(40);
        ostrel::MessageCallback("Writing the flash");
        return 0;
    }
    static win::DWORD OSTREL_WINAPI SetsTheLabelItself(win::LPVOID) {
        ostrel::OstrelMain->lblMsg->SetCaption("Writing the flash");
        return 0;
    }
    static std::string Hex(win::DWORD id) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(id));
        return text;
    }
    // The program's main window, built on the demo drive (its start-up notice accepted).
    void MakeMainWindow() {
        AddDemoDrive();
        machine.PowerOn();
        machine.Windows().SetOperator(sim::ScriptedOperator::FromJson(
            {{"rules", {{{"window", {{"class", "#32770"}}}, {"click", "Yes"}}}}}, "worker touch"));
        ostrel::OSInfo::LookUpIsWow64Process();
        application_ = std::make_unique<vcl::TApplication>();
        ostrel::TOstrelMain* form = nullptr;
        application_->CreateForm(form);
        form->Show();
    }
    std::unique_ptr<vcl::TApplication> application_;
};

TEST_F(WorkerTouch, CallbacksFromAWorkerDoNotWaitForTheWindowThread) {
    MakeMainWindow();
    win::HANDLE worker = win::CreateThread(nullptr, 0, Callbacks, nullptr, 0, nullptr);
    ASSERT_EQ(win::WaitForSingleObject(worker, win::INFINITE), win::WAIT_OBJECT_0);
    vcl::Application->ProcessMessages(); // the window thread applies what the worker queued
    EXPECT_EQ(ostrel::OstrelMain->pbar->Position(), 40);
    EXPECT_EQ(ostrel::OstrelMain->lblPercent->Caption(), "40 %");
    EXPECT_EQ(ostrel::OstrelMain->lblMsg->Caption(), "Writing the flash");
    win::CloseHandle(worker);
}

TEST_F(WorkerTouch, AWorkerSettingAControlItselfWhileTheWindowThreadWaitsIsADeadlock) {
    MakeMainWindow();
    win::DWORD workerId = 0;
    win::HANDLE worker = win::CreateThread(nullptr, 0, SetsTheLabelItself, nullptr, 0, &workerId);
    try {
        win::WaitForSingleObject(worker, win::INFINITE);
        ADD_FAILURE() << "the wait ended";
    } catch (const sim::StuckError& error) {
        const std::string what = error.what();
        const std::string main = Hex(win::GetCurrentThreadId());
        EXPECT_NE(what.find("thread " + Hex(workerId) + " waits in SendMessage for thread " + main),
                  std::string::npos)
            << what;
        EXPECT_NE(what.find("thread " + main + " waits without taking messages"), std::string::npos) << what;
    }
    EXPECT_NE(machine.Windows().Text(ostrel::OstrelMain->lblMsg->Handle()), "Writing the flash");
}

} // namespace
