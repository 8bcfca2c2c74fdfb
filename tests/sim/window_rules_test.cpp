// The simulated screen keeps the rules of the real one: the z-order and topmost owners,
// what a person can reach, texts as the system converts them, the order in which the queue
// hands out paints and timer ticks, the close command, finding windows, and the state the
// common controls keep.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/core/machine.h"
#include "sim/ui/operator.h"
#include "sim/ui/window_manager.h"
#include "sim/ui/window_text.h"
#include "win/api.h"

namespace {

using nlohmann::json;

// Packs two bounds the way PBM_SETRANGE packs its range and its result: low in the lower 16 bits,
// high shifted into the upper 16. For example, Range(0, 360) is 360 << 16 and Range(0, 100) is 100
// << 16. Because of this, a progress bar's answer can be compared directly with an expected range.
win::LPARAM Range(int low, int high) {
    return static_cast<win::LPARAM>((static_cast<win::DWORD>(low) & 0xFFFF) |
                                    (static_cast<win::DWORD>(high) << 16));
}

// Leaves every message to the default procedure. The paints, closes and activations these tests
// check therefore come only from the simulator's default handling.
win::LRESULT OSTREL_WINAPI PlainProc(win::HWND window, win::UINT message, win::WPARAM wParam,
                                     win::LPARAM lParam) {
    return win::DefWindowProcA(window, message, wParam, lParam);
}

// Each test gets its own machine, built from a JSON description and powered on, with the Plain and
// NoClose classes registered. Derived fixtures pass a desktop description to place other programs'
// windows beside the program's own.
class WindowRules : public ::testing::Test {
protected:
    explicit WindowRules(const json& description = json::object())
        : machine(sim::Machine::FromJson(description, "window rules")) {
        // The machine is powered on before any win:: call here, so the class registrations below
        // go to the running machine.
        machine->PowerOn();
        Register("Plain", 0);
        // Same procedure as Plain, but with CS_NOCLOSE in its class style; the close-command test
        // expects its windows to stay open.
        Register("NoClose", win::CS_NOCLOSE);
    }
    void Register(const char* name, win::UINT style) {
        win::WNDCLASSA cls{};
        cls.style = style;
        cls.lpfnWndProc = PlainProc;
        cls.lpszClassName = name;
        // The result is not checked; both classes share PlainProc and differ only in style.
        win::RegisterClassA(&cls);
    }
    win::HWND Make(const char* caption, win::RECT r, win::HWND owner = nullptr, win::DWORD exStyle = 0,
                   const char* cls = "Plain") {
        // The rectangle is turned into position and size: {0, 0, 50, 50} becomes x 0, y 0, width
        // 50, height 50. Without WS_VISIBLE the window starts hidden, so callers show it
        // themselves. WS_SYSMENU gives the window the system menu that the close-command test
        // edits.
        return win::CreateWindowExA(exStyle, cls, caption, win::WS_POPUP | win::WS_CAPTION | win::WS_SYSMENU,
                                    r.left, r.top, r.right - r.left, r.bottom - r.top, owner, nullptr,
                                    nullptr, nullptr);
    }
    // The given windows in z-order, topmost first, by caption.
    std::string Order(const std::vector<win::HWND>& windows) {
        std::string order;
        // Walks the machine's whole top-level list and keeps only the windows asked for. Windows
        // left over from earlier cases or placed by the description therefore never appear. With
        // one-letter captions the result reads like "BAC".
        for (auto h : machine->Windows().TopLevelWindows()) {
            if (std::find(windows.begin(), windows.end(), h) != windows.end()) {
                order += machine->Windows().Text(h);
            }
        }
        return order;
    }
    // Reads the extended-style bit, which is where an owned window's following of its owner shows.
    bool Topmost(win::HWND h) { return (machine->Windows().ExStyle(h) & win::WS_EX_TOPMOST) != 0; }
    // Linear search by handle. The pointer returned points into `screen` and is only valid while
    // that screen lives.
    const sim::ScreenWindow* OnScreen(const sim::Screen& screen, win::HWND h) {
        for (const auto& w : screen) {
            if (w.handle == h) {
                return &w;
            }
        }
        return nullptr;
    }
    std::unique_ptr<sim::Machine> machine;
};

TEST_F(WindowRules, OwnedWindowsFollowATopmostOwnerAndSetWindowPosMovesWindows) {
    // Keeps position and size, so each SetWindowPos below changes only the z-order.
    const win::UINT still = win::SWP_NOMOVE | win::SWP_NOSIZE;
    struct Case {
        const char* what;
        bool ownerTopmost; // A is made with WS_EX_TOPMOST
        std::function<void(win::HWND a, win::HWND c)> act;
        const char* order; // A, its owned B and the plain C, topmost first
        bool ownedTopmost;
    };
    // Each case's act runs after A, its owned B and the unowned C have all been shown. Its order
    // is checked together with B's topmost bit, so both the placement and the style are covered.
    const Case cases[] = {
        {"owned by a topmost window at creation", true, [](win::HWND, win::HWND) {}, "BAC", true},
        {"owner becomes topmost", false,
         [&](win::HWND a, win::HWND) { win::SetWindowPos(a, win::HWND_TOPMOST, 0, 0, 0, 0, still); }, "BAC",
         true},
        {"owner stops being topmost", true,
         [&](win::HWND a, win::HWND) { win::SetWindowPos(a, win::HWND_NOTOPMOST, 0, 0, 0, 0, still); }, "BAC",
         false},
        {"plain owner stays below the later window", false, [](win::HWND, win::HWND) {}, "CBA", false},
        {"owner moved to the top takes its owned window along", false,
         [&](win::HWND a, win::HWND) { win::SetWindowPos(a, win::HWND_TOP, 0, 0, 0, 0, still); }, "BAC",
         false},
        {"later window moved to the bottom", false,
         [&](win::HWND, win::HWND c) { win::SetWindowPos(c, win::HWND_BOTTOM, 0, 0, 0, 0, still); }, "BAC",
         false},
        {"owner placed after the later window", false,
         [&](win::HWND a, win::HWND c) { win::SetWindowPos(a, c, 0, 0, 0, 0, still); }, "CBA", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A is topmost from creation only in the cases that say so. The other cases make or unmake
        // it topmost through SetWindowPos.
        const win::HWND a = Make("A", {0, 0, 50, 50}, nullptr, c.ownerTopmost ? win::WS_EX_TOPMOST : 0u);
        const win::HWND b = Make("B", {0, 0, 50, 50}, a);
        win::ShowWindow(a, win::SW_SHOW);
        win::ShowWindow(b, win::SW_SHOW);
        // C is made and shown last, so when no act moves anything it is above A and B, as the
        // "CBA" cases expect.
        const win::HWND other = Make("C", {0, 0, 50, 50});
        win::ShowWindow(other, win::SW_SHOW);
        c.act(a, other);
        EXPECT_EQ(Order({a, b, other}), c.order);
        EXPECT_EQ(Topmost(b), c.ownedTopmost);
        // Only A and C are destroyed here; B is owned by A.
        win::DestroyWindow(a);
        win::DestroyWindow(other);
    }
}

TEST_F(WindowRules, OperatorActsOnlyOnAWindowAPersonCanSee) {
    struct Cover {
        win::RECT r;
        bool topmost;
    };
    struct Case {
        const char* what;
        std::vector<Cover> covers; // shown in this order before the box
        win::RECT box;
        bool boxTopmost;
        const char* coveredBy; // empty: reachable
    };
    // In the first case the box lies wholly inside the cover. In the second its right edge reaches
    // 600, past the cover's 500, so part of it shows. In the last case neither cover alone spans
    // 200 to 300, but together they do, and the expected name is the one shown later.
    const Case cases[] = {
        {"wholly under a topmost window",
         {{{100, 100, 500, 400}, true}},
         {200, 200, 300, 280},
         false,
         "Cover1"},
        {"partly under it", {{{100, 100, 500, 400}, true}}, {450, 200, 600, 280}, false, ""},
        {"topmost itself", {{{100, 100, 500, 400}, true}}, {200, 200, 300, 280}, true, ""},
        {"shown over a plain window", {{{100, 100, 500, 400}, false}}, {200, 200, 300, 280}, false, ""},
        {"covered by two windows together",
         {{{100, 100, 250, 400}, true}, {{240, 100, 500, 400}, true}},
         {200, 200, 300, 280},
         false,
         "Cover2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<win::HWND> made;
        int n = 0;
        for (const auto& cover : c.covers) {
            // Captions are numbered in the order shown, so coveredBy can name a cover as Cover1 or
            // Cover2.
            const std::string caption = "Cover" + std::to_string(++n);
            made.push_back(Make(caption.c_str(), cover.r, nullptr, cover.topmost ? win::WS_EX_TOPMOST : 0u));
            win::ShowWindow(made.back(), win::SW_SHOW);
        }
        const win::HWND box = Make("Box", c.box, nullptr, c.boxTopmost ? win::WS_EX_TOPMOST : 0u);
        // The OK button is a visible child made before the box is shown; it is the control the
        // operator's rule clicks.
        const win::HWND ok = win::CreateWindowExA(0, "Button", "OK", win::WS_CHILD | win::WS_VISIBLE, 10, 10,
                                                  75, 23, box, nullptr, nullptr, nullptr);
        win::ShowWindow(box, win::SW_SHOW);
        made.push_back(box);

        // One snapshot is taken and used both to read coveredBy and for the operator's decision,
        // so both see the same screen.
        const sim::Screen screen = machine->Windows().CurrentScreen();
        const sim::ScreenWindow* seen = OnScreen(screen, box);
        ASSERT_NE(seen, nullptr);
        EXPECT_EQ(seen->coveredBy, c.coveredBy);
        // The rule asks for a click on OK in the window captioned Box. It is built anew for each
        // case so that WhyNot reflects only this decision.
        auto op = sim::ScriptedOperator::FromJson(
            {{"rules", {{{"window", {{"caption", "Box"}}}, {"click", "OK"}}}}}, "test");
        const sim::Decision d = op->Decide(screen, 0);
        // An empty coveredBy means the box is reachable, and the click must land on the button's
        // handle.
        if (std::string(c.coveredBy).empty()) {
            EXPECT_EQ(d.action, sim::Decision::Action::Click);
            EXPECT_EQ(d.control, ok);
        } else {
            // When the box is covered, no action is taken, and WhyNot names the covering window by
            // caption.
            EXPECT_EQ(d.action, sim::Decision::Action::None);
            EXPECT_NE(op->WhyNot().find("covered by window \"" + std::string(c.coveredBy) + "\""),
                      std::string::npos)
                << op->WhyNot();
        }
        // Every window of the case is destroyed, including the box, so the next case starts with
        // no covers.
        for (auto h : made) {
            win::DestroyWindow(h);
        }
    }
}

TEST(WindowTexts, AreReadAsTheSystemConvertsThem) {
    const std::string shiftJis = "\x83\x65\x83\x58\x83\x67"; // テスト
    const std::string big5 = "\xB4\xFA\xB8\xD5";             // 測試
    struct Case {
        const char* family;
        int codePage;
        win::BYTE charset;
        std::string bytes;
        const char* seen;
    };
    const Case cases[] = {
        {"nt", 932, win::SHIFTJIS_CHARSET, shiftJis, "テスト"},
        {"nt", 1252, win::SHIFTJIS_CHARSET, shiftJis, "ƒeƒXƒg"}, // the font's character set does not matter
        {"nt", 932, win::DEFAULT_CHARSET, shiftJis, "テスト"},
        {"nt", 950, win::DEFAULT_CHARSET, big5, "測試"},
        {"9x", 1252, win::SHIFTJIS_CHARSET, shiftJis, "テスト"}, // the font decides
        {"9x", 1252, win::DEFAULT_CHARSET, shiftJis, "ƒeƒXƒg"},
        {"9x", 950, win::CHINESEBIG5_CHARSET, big5, "測試"},
    };
    // Each case gets a fresh machine with its own OS family and code page, since the conversion
    // depends on both.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.family) + " " + std::to_string(c.codePage) + " charset " +
                     std::to_string(c.charset));
        auto machine =
            sim::Machine::FromJson({{"os", {{"family", c.family}, {"codePage", c.codePage}}}}, "texts");
        machine->PowerOn();
        const win::HWND parent = win::CreateWindowExA(0, "#32770", "", win::WS_POPUP, 0, 0, 100, 100, nullptr,
                                                      nullptr, nullptr, nullptr);
        // The label's text is given as raw bytes through the A function. The expected reading then
        // depends only on family, code page and font.
        const win::HWND label = win::CreateWindowExA(0, "Static", c.bytes.c_str(), win::WS_CHILD, 0, 0, 50,
                                                     13, parent, nullptr, nullptr, nullptr);
        // The label gets a font whose character set varies per case. The cases show the font
        // mattering for the 9x family and not for NT.
        win::LOGFONTA font{};
        font.lfHeight = -11;
        font.lfCharSet = c.charset;
        win::SendMessageA(label, win::WM_SETFONT,
                          reinterpret_cast<win::WPARAM>(win::CreateFontIndirectA(&font)), 0);
        EXPECT_EQ(machine->Windows().Text(label), c.seen);
        // Whatever the reading, the stored bytes come back unchanged.
        EXPECT_EQ(machine->Windows().RawText(label), c.bytes);
    }
}

TEST_F(WindowRules, QueueHandsOutPostedMessagesThenQuitThenPaintsThenTimers) {
    const win::HWND w = Make("Queue", {0, 0, 100, 100});
    // Showing the window leaves a paint pending.
    win::ShowWindow(w, win::SW_SHOW); // needs its first paint
    win::SetTimer(w, 7, 100, nullptr);
    // 150 ms passes timer 7's 100 ms period, so a tick is due when the queue is read.
    win::Sleep(150); // the timer is due: a pump inside a long wait gets its tick
    // Posted after the tick came due and while the paint was pending, yet the expected order puts
    // it first.
    win::PostMessageA(w, win::WM_USER, 1, 0);
    win::MSG msg{};
    std::vector<win::UINT> seen;
    while (win::PeekMessageA(&msg, nullptr, 0, 0, win::PM_REMOVE)) {
        seen.push_back(msg.message);
        if (msg.message == win::WM_PAINT) {
            // Dispatching lets the default painting validate the window, so the paint is no longer
            // pending when the loop asks again.
            win::DispatchMessageA(&msg); // the default painting validates the window
        }
    }
    EXPECT_EQ(seen, (std::vector<win::UINT>{win::WM_USER, win::WM_PAINT, win::WM_TIMER}));

    // A quit request comes before paints and ticks.
    win::InvalidateRect(w, nullptr, win::TRUE);
    win::Sleep(100);
    win::PostQuitMessage(0);
    // The first message taken is WM_QUIT, although a paint and a tick were both waiting.
    ASSERT_TRUE(win::PeekMessageA(&msg, nullptr, 0, 0, win::PM_REMOVE));
    EXPECT_EQ(msg.message, win::WM_QUIT);

    // KillTimer leaves a WM_TIMER already in the queue alone, and no new tick comes.
    win::PostMessageA(w, win::WM_TIMER, 7, 0);
    EXPECT_TRUE(win::KillTimer(w, 7));
    // The expected list has only one WM_TIMER, the posted one, ahead of the paint left from the
    // invalidation. Neither the tick due since the earlier sleep nor any tick from these 300 ms
    // appears after KillTimer.
    win::Sleep(300);
    seen.clear();
    while (win::PeekMessageA(&msg, nullptr, 0, 0, win::PM_REMOVE)) {
        seen.push_back(msg.message);
        if (msg.message == win::WM_PAINT) {
            win::DispatchMessageA(&msg); // the default painting validates the window
        }
    }
    EXPECT_EQ(seen, (std::vector<win::UINT>{win::WM_TIMER, win::WM_PAINT}));
}

TEST_F(WindowRules, AltF4AndTheTaskbarSendTheCloseCommandWhateverTheSystemMenuShows) {
    struct Case {
        const char* what;
        const char* cls;
        bool removeClose; // the system menu loses its Close command
        json action;
        bool closes;
    };
    // With the removed menu item, both routes still close a Plain window. Only the NoClose class
    // keeps its window open.
    const Case cases[] = {
        {"Alt+F4, Close removed from the menu", "Plain", true, {{"key", "Alt+F4"}}, true},
        {"taskbar, Close removed from the menu", "Plain", true, {{"taskbarClose", true}}, true},
        {"Alt+F4 on a class without close", "NoClose", false, {{"key", "Alt+F4"}}, false},
        {"taskbar on a class without close", "NoClose", false, {{"taskbarClose", true}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const win::HWND w = Make("Target", {0, 0, 100, 100}, nullptr, 0, c.cls);
        if (c.removeClose) {
            win::HMENU menu = win::GetSystemMenu(w, win::FALSE);
            // Deletes by position twice; after the first deletion the next item moves into
            // position 5.
            win::DeleteMenu(menu, 5, win::MF_BYPOSITION);
            win::DeleteMenu(menu, 5, win::MF_BYPOSITION);
        }
        win::ShowWindow(w, win::SW_SHOW);
        // The action is copied and the window and once keys are added, so the rule targets this
        // case's window and fires a single time.
        json rule = c.action;
        rule["window"] = {{"caption", "Target"}};
        rule["once"] = true;
        // The operator is replaced on every case, so a rule from an earlier case cannot act on
        // this window.
        machine->Windows().SetOperator(
            sim::ScriptedOperator::FromJson({{"rules", json::array({rule})}}, "test"));
        win::MSG msg{};
        while (win::PeekMessageA(&msg, nullptr, 0, 0, win::PM_REMOVE)) {
            // Messages already queued are handled first, so that the wait below returns because of
            // the operator.
            win::DispatchMessageA(&msg);
        }
        win::WaitMessage(); // the operator acts
        // The close the operator caused is handled here, through PlainProc and the default
        // procedure.
        while (win::PeekMessageA(&msg, nullptr, 0, 0, win::PM_REMOVE)) {
            win::DispatchMessageA(&msg);
        }
        // IsWindow is false exactly when the window was closed; a window that survives is
        // destroyed so the next case starts clean.
        EXPECT_EQ(win::IsWindow(w) == win::FALSE, c.closes);
        if (win::IsWindow(w)) {
            win::DestroyWindow(w);
        }
    }
}

// A person at the terminal who waits is asked again as soon as a window appears, not when
// the wait is over; the prompt names what appeared.
TEST_F(WindowRules, TerminalWaitEndsWhenAWindowAppears) {
    // One answer is read per prompt: a 60 s wait at Main's prompt, then a close at each of the
    // next two prompts.
    std::istringstream answers("wait 60000\nclose\nclose\n");
    std::ostringstream shown;
    machine->Windows().SetOperator(std::make_unique<sim::InteractiveOperator>(answers, shown));
    const win::HWND main = Make("Main", {0, 0, 300, 200});
    win::ShowWindow(main, win::SW_SHOW);
    // Ticks keep the loop running; the fifth tick shows Box.
    win::SetTimer(main, 1, 1000, nullptr);
    int ticks = 0;
    win::MSG msg{};
    // The loop ends when Main is gone, either through a close or when GetMessage returns zero or
    // less.
    while (win::IsWindow(main) && win::GetMessageA(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == win::WM_TIMER && ++ticks == 5) {
            win::ShowWindow(Make("Box", {50, 50, 200, 150}, main), win::SW_SHOW);
        }
        win::DispatchMessageA(&msg);
    }
    std::vector<std::string> prompts;
    std::istringstream lines(shown.str());
    for (std::string line; std::getline(lines, line);) {
        // Only lines starting with "-- " are prompts; rfind with position 0 tests that prefix.
        if (line.rfind("-- ", 0) == 0) {
            prompts.push_back(line);
        }
    }
    // Box's prompt comes at 6000 ms, far short of the 60000 ms wait answered at 1000 ms. The last
    // prompt, with nothing new, is answered by the second close.
    const std::vector<std::string> expected = {
        "-- 1000 ms: \"Main\" appeared; the program waits for you --",
        "-- 6000 ms: \"Box\" appeared; the program waits for you --",
        "-- 6000 ms: the program waits for you --",
    };
    EXPECT_EQ(prompts, expected) << shown.str();
}

// The shell's rule: a button for every shown top-level window that has no owner and is not a
// tool window, and for every one that asks with WS_EX_APPWINDOW; an owned window has none,
// even when its owner is hidden.
TEST_F(WindowRules, TaskbarButtonsFollowTheShellsRule) {
    // Never shown, so the owned cases below test an owner that is hidden.
    const win::HWND hidden = Make("Hidden owner", {0, 0, 10, 10});
    const win::HWND shown = Make("Shown owner", {0, 0, 10, 10});
    win::ShowWindow(shown, win::SW_SHOW);
    struct Case {
        const char* caption;
        win::HWND owner;
        win::DWORD exStyle;
        bool button;
    } cases[] = {
        {"Unowned", nullptr, 0, true},
        {"Unowned tool window", nullptr, win::WS_EX_TOOLWINDOW, false},
        {"Owned by a hidden window", hidden, 0, false},
        {"Owned by a shown window (a dialog of the main window)", shown, 0, false},
        {"Owned, asks for a button", hidden, win::WS_EX_APPWINDOW, true},
    };
    // All windows are made and shown before any is checked, so each check sees the full set.
    for (const auto& c : cases) {
        win::ShowWindow(Make(c.caption, {0, 0, 50, 50}, c.owner, c.exStyle), win::SW_SHOW);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        const auto screen = machine->Windows().CurrentScreen();
        // Windows are found by caption, since each case's caption is unique.
        const auto it =
            std::find_if(screen.begin(), screen.end(), [&](const auto& w) { return w.caption == c.caption; });
        ASSERT_NE(it, screen.end());
        EXPECT_EQ(it->taskbar, c.button);
    }
}

TEST_F(WindowRules, CommonControlsKeepTheirState) {
    const win::HWND parent = Make("Controls", {0, 0, 300, 200});
    const auto send = [](win::HWND w, win::UINT m, win::WPARAM wp, win::LPARAM lp) {
        return win::SendMessageA(w, m, wp, lp);
    };
    // Passes a string's address as the LPARAM. Only literals are passed, so the pointer stays
    // valid across the call.
    const auto text = [](const char* s) { return reinterpret_cast<win::LPARAM>(s); };
    struct ComboCase {
        const char* what;
        win::UINT message;
        win::WPARAM row;
        int selection; // of "c", selected among a, b, c, d
    };
    // "c" starts selected at row 2. Inserting at row 0 or at row 2 pushes it to row 3, inserting
    // at row 3 leaves it at row 2, deleting row 1 pulls it to row 1, and deleting it leaves -1,
    // meaning no selection.
    const ComboCase combos[] = {
        {"row inserted before the selection", win::CB_INSERTSTRING, 0, 3},
        {"row inserted at the selection", win::CB_INSERTSTRING, 2, 3},
        {"row inserted after it", win::CB_INSERTSTRING, 3, 2},
        {"row added at the end", win::CB_ADDSTRING, 0, 2},
        {"row deleted before it", win::CB_DELETESTRING, 1, 1},
        {"selected row deleted", win::CB_DELETESTRING, 2, -1},
        {"row deleted after it", win::CB_DELETESTRING, 3, 2},
    };
    for (const auto& c : combos) {
        SCOPED_TRACE(c.what);
        const win::HWND combo = win::CreateWindowExA(0, "ComboBox", "", win::WS_CHILD | win::CBS_DROPDOWNLIST,
                                                     0, 0, 100, 20, parent, nullptr, nullptr, nullptr);
        for (const char* item : {"a", "b", "c", "d"}) {
            send(combo, win::CB_ADDSTRING, 0, text(item));
        }
        send(combo, win::CB_SETCURSEL, 2, 0);
        // Deletions carry no text, so their LPARAM is zero; CB_ADDSTRING's row is not used.
        send(combo, c.message, c.row, c.message == win::CB_DELETESTRING ? 0 : text("new"));
        EXPECT_EQ(send(combo, win::CB_GETCURSEL, 0, 0), c.selection);
        win::DestroyWindow(combo);
    }

    const win::HWND bar = win::CreateWindowExA(0, "msctls_progress32", "", win::WS_CHILD, 0, 0, 100, 10,
                                               parent, nullptr, nullptr, nullptr);
    // The previous range comes back packed; the default is 0 to 100.
    EXPECT_EQ(send(bar, win::PBM_SETRANGE, 0, Range(0, 360)), Range(0, 100));
    // PBM_SETRANGE32 takes the low bound in WPARAM and the high bound in LPARAM, and returns the
    // previous 0 to 360 packed.
    EXPECT_EQ(send(bar, win::PBM_SETRANGE32, 5, 50), Range(0, 360));
    send(bar, win::PBM_SETSTEP, 20, 0);
    struct StepCase {
        int from;
        int to;
    };
    // Within 5..50 stepping by 20: past the maximum the bar starts over, never outside its range.
    for (const auto& s : {StepCase{5, 25}, StepCase{25, 45}, StepCase{45, 20}, StepCase{50, 25}}) {
        send(bar, win::PBM_SETPOS, static_cast<win::WPARAM>(s.from), 0);
        send(bar, win::PBM_STEPIT, 0, 0);
        EXPECT_EQ(send(bar, win::PBM_GETPOS, 0, 0), s.to) << "from " << s.from;
    }
    // A step of 100 is wider than the range, so only the bounds are checked, not an exact
    // position.
    send(bar, win::PBM_SETSTEP, 100, 0);
    send(bar, win::PBM_SETPOS, 45, 0);
    send(bar, win::PBM_STEPIT, 0, 0);
    const auto position = send(bar, win::PBM_GETPOS, 0, 0);
    EXPECT_GE(position, 5);
    EXPECT_LE(position, 50);
}

class OtherPrograms : public WindowRules {
protected:
    // The desktop holds two windows of another program: a topmost "Warning" and a hidden "Error"
    // with process 4200.
    OtherPrograms()
        : WindowRules({{"desktop",
                        {{{"caption", "Warning"}, {"topmost", true}},
                         {{"caption", "Error"}, {"visible", false}, {"process", 4200}}}}}) {}
};

TEST_F(OtherPrograms, FindWindowSearchesTheWholeDesktopWithoutRegardToCase) {
    // The program's own window differs from the other program's topmost "Warning" only in case.
    const win::HWND own = Make("WARNING", {0, 0, 100, 100});
    struct Case {
        const char* caption;
        bool others; // finds another program's window (else the program's own)
    };
    // Every search finds the other program's window: the topmost "Warning" comes before the
    // program's own, and the hidden "Error" is still found.
    for (const auto& c : {Case{"warning", true}, Case{"ERROR", true}, Case{"Warning", true}}) {
        SCOPED_TRACE(c.caption);
        const win::HWND found = win::FindWindowA(nullptr, c.caption);
        ASSERT_NE(found, nullptr);
        win::DWORD process = 0;
        win::GetWindowThreadProcessId(found, &process);
        EXPECT_EQ(process != win::GetCurrentProcessId(), c.others);
    }
    // The program's own "WARNING" comes after the topmost window of the other program.
    const win::HWND first = win::FindWindowA(nullptr, "Warning");
    // Continuing after the first match, the case-insensitive search reaches the program's own
    // window.
    EXPECT_EQ(win::FindWindowExA(nullptr, first, nullptr, "warning"), own);
    win::DWORD process = 0;
    win::GetWindowThreadProcessId(own, &process);
    EXPECT_EQ(process, win::GetCurrentProcessId());
    // Other programs' windows are not the operator's to answer.
    for (const auto& w : machine->Windows().CurrentScreen()) {
        EXPECT_NE(w.caption, "Warning");
    }
}

// Activation passes as on Windows: a window shown is active; when it is hidden or destroyed
// its owner takes the activation if it is shown and enabled, otherwise the highest window
// that can, another program's too, which then comes to the front.
TEST(Activation, PassesToTheOwnerIfItCanTakeItElseToTheNextWindow) {
    struct Case {
        const char* name;
        bool ownerEnabled;
        bool destroy;
        bool toOwner; // else to the other program's window
    };
    const Case cases[] = {{"hidden, owner enabled", true, false, true},
                          {"destroyed, owner enabled", true, true, true},
                          {"hidden, owner disabled", false, false, false},
                          {"destroyed, owner disabled", false, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The other program's "Editor" is the window that takes the activation when the owner
        // cannot.
        auto machine = sim::Machine::FromJson(
            {{"desktop",
              {{{"caption", "Editor"}, {"left", 0}, {"top", 0}, {"width", 300}, {"height", 200}}}}},
            "activation");
        machine->PowerOn();
        // Dialog-class windows are shown at once; each is expected to become active when shown.
        const auto make = [](const char* caption, win::HWND owner) {
            const win::HWND h = win::CreateWindowExA(0, "#32770", caption, win::WS_POPUP | win::WS_CAPTION,
                                                     10, 10, 200, 100, owner, nullptr, nullptr, nullptr);
            win::ShowWindow(h, win::SW_SHOW);
            return h;
        };
        const win::HWND main = make("Main", nullptr);
        EXPECT_EQ(win::GetActiveWindow(), main);
        const win::HWND dialog = make("Dialog", main);
        EXPECT_EQ(win::GetActiveWindow(), dialog);
        // The owner is enabled or disabled before the dialog goes, so the hand-over sees that
        // state.
        win::EnableWindow(main, c.ownerEnabled ? win::TRUE : win::FALSE);
        c.destroy ? win::DestroyWindow(dialog) : win::ShowWindow(dialog, win::SW_HIDE);
        const win::HWND active = machine->Windows().ActiveWindow();
        // The last "activate" event in the log tells which program got the activation.
        const auto events = machine->Log().OfKind("activate");
        ASSERT_FALSE(events.empty());
        if (c.toOwner) {
            EXPECT_EQ(active, main);
            EXPECT_EQ(win::GetActiveWindow(), main);
        } else {
            EXPECT_EQ(machine->Windows().Text(active), "Editor");
            // GetActiveWindow answers per thread, so it is null while another program's window is
            // active.
            EXPECT_EQ(win::GetActiveWindow(), nullptr); // no window of this thread is active
            EXPECT_EQ(events.back()["program"], "another");
            EXPECT_EQ(machine->Windows().TopLevelWindows().front(), active); // it came to the front
        }
        // A disabled window cannot be made active; an enabled one of this thread can.
        win::SetActiveWindow(main);
        EXPECT_EQ(win::GetActiveWindow() == main, c.ownerEnabled);
    }
}

// Texts written for another code page come back through the system's code page on the NT
// family, as the system keeps them in Unicode; FindWindowA compares in that same conversion
// and kernel32's conversions there and back give what a read-back gives.
TEST(WindowTexts, ComeBackAsTheSystemKeepsThem) {
    const std::string mu = "\x83\x80"; // Shift-JIS: its trail byte is none of Big5's
    struct Case {
        const char* family;
        int codePage;
        std::string set;
        std::string back;
    };
    // On NT the text passes through the code page and can come back altered, as in the first and
    // fifth cases. On 9x the bytes come back exactly as set.
    const Case cases[] = {
        {"nt", 950, "A" + mu, "A?\x80"},
        {"nt", 950, "\x83\x65\x83\x58", "\x83\x65\x83\x58"}, // a user-defined pair stays
        {"nt", 1252, mu, mu},                                // every byte of 1252 is a character
        {"nt", 932, mu, mu},
        {"nt", 932, "x\x83", "x?"},      // a lead byte without its trail
        {"9x", 950, "A" + mu, "A" + mu}, // the 9x family keeps the bytes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.family) + " " + std::to_string(c.codePage) + " " + sim::HexBytes(c.set));
        auto machine =
            sim::Machine::FromJson({{"os", {{"family", c.family}, {"codePage", c.codePage}}}}, "texts");
        machine->PowerOn();
        const win::HWND window = win::CreateWindowExA(0, "#32770", "", win::WS_POPUP, 0, 0, 100, 100, nullptr,
                                                      nullptr, nullptr, nullptr);
        win::SetWindowTextA(window, c.set.c_str());
        // Zeroed, so the read-back is terminated even if nothing is copied.
        char back[64] = {};
        win::GetWindowTextA(window, back, sizeof back);
        EXPECT_EQ(std::string(back), c.back);
        // The search uses the bytes originally set, not the read-back, and is still expected to
        // find the window.
        EXPECT_EQ(win::FindWindowA(nullptr, c.set.c_str()), window);
        if (std::string(c.family) == "nt") {
            win::WCHAR wide[64] = {};
            // CP_ACP is the machine's code page, so this round trip through kernel32 should match
            // the window's read-back.
            const int units = win::MultiByteToWideChar(win::CP_ACP, 0, c.set.data(),
                                                       static_cast<int>(c.set.size()), wide, 64);
            char again[64] = {};
            const int bytes =
                win::WideCharToMultiByte(win::CP_ACP, 0, wide, units, again, 64, nullptr, nullptr);
            // A count of zero gives an empty string.
            EXPECT_EQ(std::string(again, static_cast<std::size_t>(std::max(bytes, 0))), c.back);
        }
    }
}

TEST(OtherProgramsDescription, ProcessIdMustNotBeTheProgramsOwn) {
    // A desktop window must not claim the program's own process id.
    EXPECT_THROW(
        sim::Machine::FromJson({{"desktop", {{{"caption", "Warning"}, {"process", sim::kProgramProcessId}}}}},
                               "desktop"),
        sim::ConfigError);
    // An entry with only a class and no caption is rejected too.
    EXPECT_THROW(sim::Machine::FromJson({{"desktop", {{{"class", "#32770"}}}}}, "desktop"), sim::ConfigError);
}

} // namespace

// Only a handle the window manager handed out, of a window still there, names a window: not
// one next to it, not one of a destroyed window, not one beyond the last.
TEST_F(WindowRules, OnlyLiveWindowsHandlesNameWindows) {
    const win::HWND first = Make("First", {0, 0, 100, 100});
    const win::HWND second = Make("Second", {0, 0, 100, 100});
    // Neighbouring handles are derived from a live handle's integer value.
    const auto key = reinterpret_cast<std::uintptr_t>(second);
    const auto handle = [](std::uintptr_t k) { return reinterpret_cast<win::HWND>(k); };
    EXPECT_TRUE(win::IsWindow(first));
    EXPECT_TRUE(win::IsWindow(second));
    // Values one, two and 0x11 away on either side of a live handle name no window.
    for (std::uintptr_t offset : {1u, 2u, 0x11u}) {
        EXPECT_FALSE(win::IsWindow(handle(key + offset))) << "handle " << key << " + " << offset;
        EXPECT_FALSE(win::IsWindow(handle(key - offset))) << "handle " << key << " - " << offset;
    }
    // A value far beyond every handle handed out names no window, and neither does a small value
    // near zero or null.
    EXPECT_FALSE(win::IsWindow(handle(key + 0x1000 * 0x12))); // never handed out
    EXPECT_FALSE(win::IsWindow(handle(0x10)));
    EXPECT_FALSE(win::IsWindow(nullptr));
    // Destroying the first window leaves the second one's handle and text untouched.
    win::DestroyWindow(first);
    EXPECT_FALSE(win::IsWindow(first));
    EXPECT_TRUE(win::IsWindow(second));
    EXPECT_EQ(machine->Windows().Text(second), "Second");
}
