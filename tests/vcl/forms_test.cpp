// The form library on the simulated PC, as a user meets it: windows shown, answered by a
// scripted operator, and what the event log records.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include <unistd.h>

#include <gtest/gtest.h>

#include "sim/core/machine.h"
#include "sim/ui/operator.h"
#include "sim/ui/window_manager.h"
#include "vcl/forms.h"
#include "vcl/thread.h"
#include "win/api.h"

namespace {

using nlohmann::json;

// Each test gets its own machine, powered on before the body builds an application on it. Script,
// Ms and Events are the only ways the tests drive the operator, read the virtual clock and inspect
// the event log.
class FormsTest : public ::testing::Test {
protected:
    void SetUp() override { machine.PowerOn(); }
    // Wraps the rules array as the "rules" field and installs an operator built from them, named
    // "test script". Each call installs a new operator, so a test can change the answers between
    // cases.
    void Script(const json& rules) {
        machine.Windows().SetOperator(sim::ScriptedOperator::FromJson({{"rules", rules}}, "test script"));
    }
    // Divides the virtual clock's reading by kMillisecond as a double, so a wait of 1500 ms reads
    // exactly 1500.0 whatever unit the clock counts in.
    double Ms() { return static_cast<double>(machine.Clock().Now()) / sim::kMillisecond; }
    // Returns the log entries of one kind in log order, each dumped and parsed back into json so a
    // test can index fields such as ["caption"].
    std::vector<json> Events(const char* kind) {
        std::vector<json> out;
        for (const auto& e : machine.Log().OfKind(kind)) {
            out.push_back(json::parse(e.dump()));
        }
        return out;
    }
    sim::Machine machine;
};

TEST_F(FormsTest, TimerClosesMessageBoxByCaptionInsideItsModalLoop) {
    vcl::TApplication app;
    vcl::TTimer timer(&app);
    // The timer is disabled while its interval and handler are set and enabled only at the end,
    // once OnTimer exists for the first tick.
    timer.SetEnabled(false);
    timer.SetInterval(1500);
    int ticks = 0;
    timer.OnTimer = [&](vcl::TObject*) {
        ++ticks;
        // Disabling the timer before sending the close means no second tick can fire inside the
        // handler's work, so ticks stays at 1.
        timer.SetEnabled(false);
        if (win::HWND box = win::FindWindowA(nullptr, "Warning")) {
            win::SendMessageA(box, win::WM_CLOSE, 0, 0);
        }
    };
    timer.SetEnabled(true);
    // No script is installed, so the box is ended only by the timer's WM_CLOSE from inside its
    // modal loop. The clock then stands at exactly the 1500 ms interval, and the log records the
    // answer as coming from "close".
    const int answer =
        win::MessageBoxA(nullptr, "Update notice", "Warning", win::MB_OK | win::MB_ICONINFORMATION);
    EXPECT_EQ(answer, win::IDOK);
    EXPECT_EQ(ticks, 1);
    EXPECT_DOUBLE_EQ(Ms(), 1500.0);
    const auto boxes = Events("messagebox");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]["caption"], "Warning");
    EXPECT_EQ(boxes[0]["answer"], win::IDOK);
    EXPECT_EQ(boxes[0]["by"], "close");
}

// While a stay-on-top form is up, the application's boxes and dialogs lie above it where a
// person can answer them; a box owned by the hidden application window without the topmost
// flag would lie under it, and the operator refuses it, naming the form that covers it.
TEST_F(FormsTest, BoxesShownOverAStayOnTopFormCanBeAnswered) {
    vcl::TApplication app;
    vcl::TForm* form = nullptr;
    // The form is stay-on-top and shown before any box, so each box below must appear above it for
    // the operator to reach it.
    app.CreateForm(form);
    form->SetCaption("Main");
    form->SetFormStyle(vcl::fsStayOnTop);
    form->SetClientSize(494, 140);
    form->Position = vcl::poScreenCenter;
    form->Show();
    // The rule has no "once", so it answers all three boxes in turn; that gives the three operator
    // events checked after the loop.
    Script({{{"window", {{"caption", "Note"}}}, {"click", "OK"}}});
    struct Case {
        const char* what;
        std::function<int()> show;
    };
    const Case cases[] = {
        {"application message box", [&] { return app.MessageBox("A note.", "Note", win::MB_OK); }},
        {"standard message dialog",
         [&] {
             // The dialog's caption is expected to come from the application title, and setting it
             // to "Note" is what lets the rule's caption match.
             app.SetTitle("Note");
             return vcl::MessageDlg("A note.", vcl::mtCustom, vcl::mbOK, 0);
         }},
        {"exception display",
         [&] {
             app.SetTitle("Note");
             app.ShowException(std::runtime_error("A note"));
             // ShowException returns nothing, so the case returns 1, the value of IDOK, and the
             // shared check in the loop holds for it.
             return 1;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.show(), win::IDOK);
    }
    EXPECT_EQ(Events("operator").size(), 3u);
    // The box a wrong program would show: under the form, unreachable.
    try {
        // This box is owned by the hidden application window and is not topmost, so the operator
        // refuses it. The error names the form that covers it, and a covered box answered at all
        // counts as a failure.
        win::MessageBoxA(app.Handle(), "A note.", "Note", win::MB_OK);
        ADD_FAILURE() << "a covered box was answered";
    } catch (const sim::OperatorError& e) {
        EXPECT_NE(std::string(e.what()).find("covered by window \"Main\""), std::string::npos) << e.what();
    }
}

// With another program's window on the desktop, the form the user works with is the active
// window again after every modal dialog and box of the library. Hidden while its owner is
// still disabled, a modal form leaves the system no window of the program to activate; a
// box owned by the hidden application window, with every form disabled, does the same when
// it closes: the other program's window is activated and comes to the front.
TEST_F(FormsTest, TheFormIsActiveAgainAfterEveryDialogAndBox) {
    sim::OtherWindow editor;
    editor.caption = "Editor";
    editor.width = 800;
    editor.height = 600;
    // The other program's window gives the system something else to activate when the library
    // leaves no window of the program enabled and visible.
    machine.Windows().AddOtherWindow(editor);
    vcl::TApplication app;
    app.SetTitle("Note");
    vcl::TForm* form = nullptr;
    app.CreateForm(form);
    form->SetCaption("Main");
    form->SetClientSize(494, 140);
    form->Show();
    // The precondition for every case is that the form starts active, so a later mismatch can only
    // come from a dialog or box.
    ASSERT_EQ(win::GetActiveWindow(), form->Handle());
    Script({{{"window", {{"caption", "Note"}}}, {"click", "OK"}}});
    struct Case {
        const char* what;
        std::function<void()> show;
    };
    const Case cases[] = {
        {"modal form owned by the form",
         [&] {
             // The dialog is owned by the form and freed right after ShowModal returns, so each
             // pass builds a fresh one.
             auto* dialog = new vcl::TForm(form);
             dialog->SetCaption("Note");
             auto* ok = new vcl::TButton(dialog);
             // The script's "click": "OK" finds this button by its name; its ModalResult of mrOk
             // is what ends ShowModal.
             ok->SetName("OK");
             ok->ModalResult = vcl::mrOk;
             ok->SetParent(dialog);
             dialog->ShowModal();
             dialog->Free();
         }},
        {"standard message dialog", [&] { vcl::MessageDlg("A note.", vcl::mtCustom, vcl::mbOK, 0); }},
        {"application message box", [&] { app.MessageBox("A note.", "Note", win::MB_OK); }},
        {"exception display", [&] { app.ShowException(std::runtime_error("A note")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.show();
        // The check asks the window manager, not the program, which window is active. It runs
        // after every case, so the form must also be enabled again after each one.
        EXPECT_EQ(machine.Windows().ActiveWindow(), form->Handle());
        EXPECT_TRUE(win::IsWindowEnabled(form->Handle()));
    }
    EXPECT_EQ(Events("operator").size(), 4u);
    for (const auto& e : Events("activate")) {
        // An activate event carrying a "program" field would mean the other program's window was
        // activated.
        EXPECT_FALSE(e.contains("program")) << e.dump(); // never the other program's window
    }
}

// What a program's WM_CLOSE does to a box, then what the operator's button gives.
// The mouse pointer over a form and its controls: the hourglass where the form or the
// control under the mouse asks for it, the system's arrow otherwise.
TEST_F(FormsTest, HourglassCursorShowsOverTheFormAndItsControls) {
    vcl::TApplication app;
    // The form is created on the heap with the application as owner, and Free at the end destroys
    // it together with its bar and label.
    auto* form = new vcl::TForm(&app);
    form->SetClientSize(200, 100);
    auto* bar = new vcl::TProgressBar(form);
    bar->SetBounds(10, 10, 100, 13);
    bar->SetParent(form);
    auto* label = new vcl::TLabel(form);
    label->SetParent(form);
    form->Show();
    // Asks the window manager which cursor it shows while the mouse is over the control's window.
    const auto over = [&](vcl::TControl* control) { return machine.Windows().CursorOver(control->Handle()); };
    const auto arrow = static_cast<win::HCURSOR>(sim::WindowManager::kArrowCursor);
    const auto wait = static_cast<win::HCURSOR>(sim::WindowManager::kWaitCursor);
    EXPECT_EQ(over(form), arrow);
    EXPECT_EQ(over(bar), arrow);
    // The bar's own cursor affects only the bar; the label, still on crDefault, keeps the arrow
    // until the form asks for the hourglass.
    bar->Cursor = vcl::crHourGlass;
    EXPECT_EQ(over(bar), wait);
    EXPECT_EQ(over(label), arrow);
    form->Cursor = vcl::crHourGlass;
    EXPECT_EQ(over(label), wait) << "the form's pointer over a control that leaves it to the form";
    EXPECT_EQ(over(form), wait);
    // Both cursors are reset, so the bar falls back to the system arrow; leaving either one set
    // would keep the hourglass.
    form->Cursor = vcl::crDefault;
    bar->Cursor = vcl::crDefault;
    EXPECT_EQ(over(bar), arrow);
    form->Free();
}

TEST_F(FormsTest, MessageBoxCloseFollowsItsButtons) {
    struct Case {
        win::UINT type;
        // For example, for MB_YESNO this is 0, so the expected answer becomes IDNO from the
        // operator's click.
        int afterClose; // 0: the close request is ignored and the operator's click answers
    } cases[] = {{win::MB_OK, win::IDOK},
                 {win::MB_OKCANCEL, win::IDCANCEL},
                 {win::MB_YESNOCANCEL, win::IDCANCEL},
                 {win::MB_YESNO, 0}};
    vcl::TApplication app;
    // The first rule, marked once, makes the operator wait 100 ms on the "Q" box before the click
    // rule. That leaves room for the 10 ms timer's close request to reach the box first.
    Script(json::array({{{"window", {{"caption", "Q"}}}, {"wait", 100}, {"once", true}},
                        {{"window", {{"caption", "Q"}}}, {"click", "No"}}}));
    for (const auto& c : cases) {
        // The timer is built fresh in each pass and destroyed at the end of it, so only one close
        // request is ever pending.
        vcl::TTimer timer(&app);
        timer.SetInterval(10);
        timer.OnTimer = [&](vcl::TObject*) {
            timer.SetEnabled(false);
            // "#32770" is the window class of message boxes, so the lookup by class and caption
            // finds this box.
            win::SendMessageA(win::FindWindowA("#32770", "Q"), win::WM_CLOSE, 0, 0);
        };
        const int answer = win::MessageBoxA(nullptr, "?", "Q", c.type);
        EXPECT_EQ(answer, c.afterClose != 0 ? c.afterClose : win::IDNO) << "type " << c.type;
    }
    // The Yes/No box greys its close box, so the operator cannot close it either.
    EXPECT_EQ(Events("window-show").back()["closeBox"], "disabled");
}

struct Dialog : vcl::TForm {
    // The class name "TDialog" is passed to the form and appears as "class" in the window-show
    // event.
    explicit Dialog(vcl::TComponent* owner) : vcl::TForm(owner, "TDialog") {
        SetName("Dialog");
        SetCaption("Confirm update");
        SetBorderStyle(vcl::bsDialog);
        Position = vcl::poScreenCenter;
        label = new vcl::TLabel(this);
        label->SetName("Label1");
        label->SetCaption("Go on?");
        label->SetParent(this);
        ok = new vcl::TBitBtn(this);
        ok->SetName("cmdOK");
        ok->SetKind(vcl::bkOK);
        ok->SetCaption("Update");
        ok->SetParent(this);
        cancel = new vcl::TBitBtn(this);
        cancel->SetName("cmdCancel");
        cancel->SetKind(vcl::bkCancel);
        cancel->SetParent(this);
        // Each handler appends a word, so the string records which button was pressed and how many
        // times.
        ok->OnClick = [this](vcl::TObject*) { clicked += "ok "; };
        cancel->OnClick = [this](vcl::TObject*) { clicked += "cancel "; };
    }
    // The label and both buttons are created with the dialog as owner and parented to it, and all
    // three are freed when the dialog is freed.
    vcl::TLabel* label;
    vcl::TBitBtn* ok;
    vcl::TBitBtn* cancel;
    std::string clicked;
};

TEST_F(FormsTest, EnterAndEscPressTheDefaultAndCancelButtons) {
    vcl::TApplication app;
    struct Case {
        const char* key;
        int result;
        const char* clicked;
    } cases[] = {{"Enter", vcl::mrOk, "ok "}, {"Esc", vcl::mrCancel, "cancel "}};
    for (const auto& c : cases) {
        // The rule's caption "Confirm" matches the dialog captioned "Confirm update". A new script
        // per case sends only that case's key.
        Script(json::array({{{"window", {{"caption", "Confirm"}}}, {"key", c.key}}}));
        auto* dialog = new Dialog(&app);
        // Enter must press the bkOK button and give mrOk; Esc must press the bkCancel button and
        // give mrCancel. In each case the button's OnClick also runs, once.
        EXPECT_EQ(dialog->ShowModal(), c.result) << c.key;
        EXPECT_EQ(dialog->clicked, c.clicked);
        dialog->Free();
    }
    const auto shown = Events("window-show");
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0]["class"], "TDialog");
    // Controls are listed in creation order: the label first, then the Update button with its
    // caption as text.
    EXPECT_EQ(shown[0]["controls"][0]["name"], "Label1");
    EXPECT_EQ(shown[0]["controls"][1]["text"], "Update");
}

TEST_F(FormsTest, ClickingADisabledButtonIsNotAnAnswer) {
    vcl::TApplication app;
    Script(json::array({{{"window", {{"caption", "Confirm"}}}, {"click", "cmdOK"}}}));
    auto* dialog = new Dialog(&app);
    // With cmdOK disabled the scripted click is refused, and the operator error names both the
    // dialog's caption and the disabled button.
    dialog->ok->SetEnabled(false);
    try {
        dialog->ShowModal();
        FAIL() << "the wait for the user should have failed";
    } catch (const sim::OperatorError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("\"Confirm update\""), std::string::npos) << message;
        EXPECT_NE(message.find("cmdOK\" disabled"), std::string::npos) << message;
    }
    // The window manager keeps the failure after the exception is caught.
    EXPECT_FALSE(machine.Windows().Failure().empty());
    dialog->Free();
}

TEST_F(FormsTest, UnansweredWaitWithATickingTimerEndsAfterThePatience) {
    vcl::TApplication app;
    Script(json::array());
    // With an empty script nothing ever answers the dialog. Patience bounds the wait at 60 s of
    // virtual time, even though the timer keeps ticking every second.
    machine.Windows().SetPatience(60 * sim::kSecond);
    vcl::TTimer timer(&app);
    timer.SetInterval(1000);
    timer.OnTimer = [](vcl::TObject*) {};
    auto* dialog = new Dialog(&app);
    EXPECT_THROW(dialog->ShowModal(), sim::OperatorError);
    EXPECT_GE(Ms(), 60000.0);
    // The 2 s upper slack allows for the patience ending between or just after timer ticks.
    EXPECT_LE(Ms(), 62000.0);
    dialog->Free();
}

TEST_F(FormsTest, LabelSizesItselfByTheTextMetric) {
    vcl::TApplication app;
    vcl::TForm form(&app);
    struct Case {
        int height;
        bool bold;
        int charset;
        std::string text;
        int width;
        int lineHeight;
    } cases[] = {
        {-11, false, win::DEFAULT_CHARSET, "Please select", 13 * 5, 13},
        {-11, true, win::DEFAULT_CHARSET, "&Update", 6 * 6, 13}, // the accelerator marker is not drawn
        {-13, false, win::DEFAULT_CHARSET, "", 6, 15},           // empty measures as one blank
        {-12, false, win::SHIFTJIS_CHARSET, "\x83\x5E\x83\x43 A", 2 * 10 + 2 * 5, 14},
        {-11, false, win::DEFAULT_CHARSET, "two\r\nlines!", 6 * 5, 26},
    };
    for (const auto& c : cases) {
        // A new label is built in each pass, so no font setting carries over from one case to the
        // next.
        vcl::TLabel label(&form);
        label.SetParent(&form);
        label.Font().SetHeight(c.height);
        label.Font().SetStyle(c.bold ? vcl::fsBold : 0);
        label.Font().SetCharset(c.charset);
        label.SetCaption(c.text);
        EXPECT_EQ(label.Width(), c.width) << c.text;
        EXPECT_EQ(label.Height(), c.lineHeight) << c.text;
    }
    // A word-wrapped label keeps its width and grows to its lines ("one two", "three four").
    vcl::TLabel wrapped(&form);
    wrapped.SetParent(&form);
    // AutoSize is off while the width, wrap and caption are set and is turned on last. The label
    // then grows only in height, to two lines of 13.
    wrapped.SetAutoSize(false);
    wrapped.SetBounds(0, 0, 60, 13);
    wrapped.SetWordWrap(true);
    wrapped.SetCaption("one two three four");
    wrapped.SetAutoSize(true);
    EXPECT_EQ(wrapped.Height(), 2 * 13);
    EXPECT_EQ(wrapped.Width(), 60);
}

struct Worker : vcl::TThread {
    // The thread is created suspended and frees itself after it ends, so the test never deletes
    // it.
    Worker() : vcl::TThread(true) { FreeOnTerminate = true; }
    void Execute() override {
        win::Sleep(500);
        // The id is recorded after the 500 ms sleep, which is also why the clock must read at
        // least 500 ms at the end.
        executedOn = win::GetCurrentThreadId();
    }
    win::DWORD executedOn = 0;
};

TEST_F(FormsTest, ThreadCompletionRunsOnTheMainThreadAndTheThreadFreesItself) {
    vcl::TApplication app;
    vcl::TForm* form = nullptr;
    app.CreateForm(form);
    form->SetCaption("Main");
    win::DWORD workerThread = 0;
    win::DWORD completedOn = 0;
    auto* worker = new Worker;
    // The handler reads executedOn through the sender while the thread object still exists,
    // records the thread it runs on, and ends the application so that Run returns.
    worker->OnTerminate = [&](vcl::TObject* sender) {
        workerThread = static_cast<Worker*>(sender)->executedOn;
        completedOn = win::GetCurrentThreadId();
        app.Terminate();
    };
    worker->Start();
    app.Run();
    // Completion must have run on the main thread, while Execute ran on a different, nonzero
    // thread.
    EXPECT_EQ(completedOn, app.MainThreadID());
    EXPECT_NE(workerThread, 0u);
    EXPECT_NE(workerThread, app.MainThreadID());
    EXPECT_GE(Ms(), 500.0);
}

// One short run: a main form with a combo box picked by the operator and closed by a button.
std::string RunScenario() {
    // The machine here is local, not the fixture's, so each call starts from the same state and
    // the logs of two runs can be compared.
    sim::Machine machine;
    machine.PowerOn();
    // In order: pick the item "E:" in cboDrives once, click Close on the main form, then answer
    // Yes in the standard box class that the close query raises.
    machine.Windows().SetOperator(sim::ScriptedOperator::FromJson(
        {{"rules",
          {{{"window", {{"caption", "Ostrel"}}}, {"select", "cboDrives"}, {"item", "E:"}, {"once", true}},
           {{"window", {{"caption", "Ostrel"}}}, {"click", "Close"}},
           {{"window", {{"class", "#32770"}}}, {"click", "Yes"}}}}},
        "scenario"));
    {
        vcl::TApplication app;
        app.SetTitle("Ostrel");
        vcl::TForm* main = nullptr;
        app.CreateForm(main);
        main->SetCaption("Ostrel");
        auto* combo = new vcl::TComboBox(main);
        combo->SetName("cboDrives");
        combo->Style = vcl::csDropDownList;
        combo->SetParent(main);
        combo->Items().Add("D: Drive A");
        combo->Items().Add("E: Drive B");
        combo->SetItemIndex(0);
        auto* label = new vcl::TLabel(main);
        label->SetName("lblOldFW");
        label->SetParent(main);
        // Each selection change copies the chosen item into the label; the log later shows "E:
        // Drive B" there, the item picked by "E:".
        combo->OnChange = [&](vcl::TObject*) { label->SetCaption(combo->Items()[combo->ItemIndex()]); };
        auto* close = new vcl::TBitBtn(main);
        close->SetName("cmdClose");
        close->SetKind(vcl::bkClose);
        close->SetParent(main);
        // The form closes, and Run ends, only if the box is answered Yes; any other answer keeps
        // the form open.
        main->OnCloseQuery = [&](vcl::TObject*, bool& canClose) {
            canClose = app.MessageBox("Quit?", "Ostrel", win::MB_YESNO) == win::IDYES;
        };
        app.Run();
    }
    return machine.Log().Text();
}

TEST(FormsRun, SameScriptGivesTheSameLog) {
    const std::string first = RunScenario();
    // Two runs of the same script must give byte-identical logs. The log must also hold the
    // label's final text and the close query's message box.
    EXPECT_EQ(first, RunScenario());
    EXPECT_NE(first.find("\"control\":\"lblOldFW\",\"class\":\"Static\",\"text\":\"E: Drive B\""),
              std::string::npos)
        << first;
    EXPECT_NE(first.find("\"ev\":\"messagebox\""), std::string::npos);
}

} // namespace

namespace {

TEST(OperatorScripts, ExamplesReadAndMistakesAreNamed) {
    const char* source = std::getenv("OSTREL_SOURCE_DIR");
    // Without OSTREL_SOURCE_DIR the examples are looked up under the current directory. At least
    // one example file must be found, and every one must read without error.
    const std::filesystem::path root = source != nullptr ? source : ".";
    int examples = 0;
    for (const auto& entry : std::filesystem::directory_iterator(root / "examples" / "operators")) {
        EXPECT_NO_THROW(sim::ScriptedOperator::FromFile(entry.path())) << entry.path();
        ++examples;
    }
    EXPECT_GT(examples, 0);
    struct Bad {
        const char* script;
        const char* says;
    } bad[] = {
        {R"({"rules": [{"klick": "OK"}]})", "rule 1: unknown or malformed field \"klick\""},
        {R"({"rules": [{"click": "OK", "close": true}]})", "rule 1: a rule needs exactly one action"},
        {R"({"rules": [{"select": "cboDrives"}]})", "needs a \"row\" or an \"item\""},
        {R"({"rules": [{"window": {"title": "x"}, "close": true}]})", "unknown window field \"title\""},
        {R"({"rules": [], "speed": 2})", "unknown field \"speed\""},
        {R"({"rules": [{"key": "Space"}]})", "malformed field \"key\""},
        {R"({"rules": [{"session": "reboot"}]})", "malformed field \"session\""},
        {R"({"rules": [{"session": "logoff", "do": "remove-disc"}]})", "\"drive\" and \"do\" go together"},
        // Beyond a day of waiting the virtual clock would overflow.
        {R"({"rules": [{"wait": 9223372036855}]})", "malformed field \"wait\""},
        {R"({"rules": [], "patience": 86400001})",
         "\"patience\" must be a number of milliseconds from 0 to 86400000"},
        {"{\"rules\": [], \"sp\\need\": 2}", "unknown field \"sp\\x0aeed\""},
    };
    // Every error must start with the source name "s.json", contain the expected text and stay on
    // one line.
    for (const auto& b : bad) {
        try {
            sim::ScriptedOperator::FromJson(nlohmann::json::parse(b.script), "s.json");
            ADD_FAILURE() << b.script;
        } catch (const sim::OperatorScriptError& e) {
            EXPECT_NE(std::string(e.what()).find(b.says), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).rfind("s.json", 0), 0u) << e.what();
            EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << e.what();
        }
    }
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("ostrel-operator-" + std::to_string(::getpid()) + ".json");
    // 1e999 is beyond the range of a double, so the read fails with the file path and the field's
    // location rules[0].wait.
    std::ofstream(file) << R"({"rules": [{"wait": 1e999}]})";
    try {
        sim::ScriptedOperator::FromFile(file);
        ADD_FAILURE() << "no error";
    } catch (const sim::OperatorScriptError& e) {
        EXPECT_EQ(std::string(e.what()), file.string() + ": rules[0].wait: number out of range");
    }
    // The file is removed whatever the outcome of the check above.
    std::filesystem::remove(file);
}

} // namespace

// A worker whose Synchronize cannot reach the main thread (its queue holds the 10,000 posted
// messages Windows allows) gets an error at once instead of waiting for ever, and the method
// does not run.
TEST_F(FormsTest, SynchronizeThatCannotReachTheMainThreadFailsInsteadOfWaiting) {
    vcl::TApplication app;
    // Posting WM_NULL until the first failure fills the application window's queue to its limit,
    // and the last error must then be the quota error.
    while (win::PostMessageA(app.Handle(), win::WM_NULL, 0, 0)) {
    }
    ASSERT_EQ(win::GetLastError(), win::ERROR_NOT_ENOUGH_QUOTA);
    struct Worker : vcl::TThread {
        // The thread is created suspended and lives on the stack, so Resume starts it and WaitFor
        // must return before it goes out of scope.
        Worker() : TThread(true) {}
        void Execute() override {
            Synchronize([this] { ran = true; });
        }
        bool ran = false;
    } worker;
    worker.Resume();
    worker.WaitFor();
    // Synchronize's error ends Execute and is kept as the thread's fatal exception instead of
    // blocking; ran stays false because the method never ran.
    ASSERT_TRUE(worker.FatalException());
    try {
        std::rethrow_exception(worker.FatalException());
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Synchronize: the main thread could not be reached (error 1816)");
    }
    EXPECT_FALSE(worker.ran);
}
