// The rules of a real window manager that the simulated one keeps, so that the form library
// meets them here as it does on Windows: a window is made only when WM_NCCREATE is answered
// with TRUE; WM_PAINT keeps coming (before any timer) until the window is validated; a
// handler's exception never unwinds through the system's dispatch; Tab moves the focus.
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "sim/core/machine.h"
#include "vcl/forms.h"
#include "win/api.h"

namespace {

class WindowRulesTest : public ::testing::Test {
protected:
    void SetUp() override { machine.PowerOn(); }
    sim::Machine machine;
};

int paints = 0;
bool validate = false;
win::LRESULT OSTREL_WINAPI CountingProc(win::HWND window, win::UINT message, win::WPARAM wParam,
                                        win::LPARAM lParam) {
    if (message == win::WM_PAINT) {
        ++paints;
        if (!validate) {
            return 0; // leaves the window invalid
        }
    }
    return win::DefWindowProcA(window, message, wParam, lParam);
}

win::LRESULT OSTREL_WINAPI RefusingProc(win::HWND window, win::UINT message, win::WPARAM wParam,
                                        win::LPARAM lParam) {
    if (message == win::WM_NCCREATE) {
        return win::FALSE;
    }
    return win::DefWindowProcA(window, message, wParam, lParam);
}

// The form library's old fault: answering WM_NCCREATE for a window it did not know yet.
win::LRESULT OSTREL_WINAPI NullHandleProc(win::HWND, win::UINT message, win::WPARAM wParam,
                                          win::LPARAM lParam) {
    return win::DefWindowProcA(nullptr, message, wParam, lParam);
}

win::HWND MakeWindow(const char* className, win::WNDPROC proc) {
    win::WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = proc;
    windowClass.lpszClassName = className;
    win::RegisterClassA(&windowClass);
    return win::CreateWindowExA(0, className, "Test", win::WS_CAPTION | win::WS_SYSMENU, 0, 0, 200, 100,
                                nullptr, nullptr, nullptr, nullptr);
}

TEST_F(WindowRulesTest, AWindowIsMadeOnlyWhenWmNcCreateAnswersTrue) {
    EXPECT_EQ(MakeWindow("Refusing", RefusingProc), nullptr);
    EXPECT_EQ(MakeWindow("NullHandle", NullHandleProc), nullptr);
    const win::HWND made = MakeWindow("Counting", CountingProc);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(win::IsWindow(made));
    // The form library's windows and controls pass.
    vcl::TApplication app;
    vcl::TForm form(&app);
    auto* button = new vcl::TButton(&form);
    button->SetParent(&form);
    EXPECT_NE(form.Handle(), nullptr);
    EXPECT_NE(button->Handle(), nullptr);
}

TEST_F(WindowRulesTest, PaintKeepsComingUntilValidatedAndGoesBeforeTimers) {
    for (bool validating : {false, true}) {
        paints = 0;
        validate = validating;
        const win::HWND window = MakeWindow("Counting", CountingProc);
        ASSERT_NE(window, nullptr);
        int ticks = 0;
        vcl::TApplication app;
        vcl::TTimer timer(&app);
        timer.SetInterval(10);
        timer.OnTimer = [&](vcl::TObject*) { ++ticks; };
        win::ShowWindow(window, win::SW_SHOW);
        for (int i = 0; i < 20; ++i) {
            app.HandleMessage();
        }
        if (validating) {
            EXPECT_EQ(paints, 1);
            EXPECT_GT(ticks, 0);
        } else {
            EXPECT_GE(paints, 10) << "WM_PAINT comes again while the window is invalid";
            EXPECT_EQ(ticks, 0) << "an invalid window's WM_PAINT goes before every timer";
        }
        win::DestroyWindow(window);
    }
}

TEST_F(WindowRulesTest, AFormIsPaintedOnceAndItsTimersRun) {
    vcl::TApplication app;
    vcl::TForm form(&app);
    int formPaints = 0;
    form.OnPaint = [&](vcl::TObject*) { ++formPaints; };
    int ticks = 0;
    vcl::TTimer timer(&app);
    timer.SetInterval(10);
    timer.OnTimer = [&](vcl::TObject*) { ++ticks; };
    form.Show();
    for (int i = 0; i < 10; ++i) {
        app.HandleMessage();
    }
    EXPECT_EQ(formPaints, 1);
    EXPECT_GT(ticks, 0);
}

TEST_F(WindowRulesTest, AHandlersExceptionIsRaisedAfterTheDispatchReturns) {
    vcl::TApplication app;
    vcl::TTimer timer(&app);
    timer.SetInterval(10);
    timer.OnTimer = [&](vcl::TObject*) {
        timer.SetEnabled(false);
        throw std::runtime_error("timer failed");
    };
    vcl::TForm form(&app);
    auto* button = new vcl::TButton(&form);
    button->SetParent(&form);
    button->OnClick = [](vcl::TObject*) { throw std::runtime_error("click failed"); };
    form.Show();
    // The timer procedure returns to the system; the loop raises the exception after it.
    EXPECT_THROW(
        {
            for (int i = 0; i < 10; ++i) {
                app.HandleMessage();
            }
        },
        std::runtime_error);
    // The same for a window procedure: the click is a message sent inside the dispatch.
    win::PostMessageA(button->Handle(), win::BM_CLICK, 0, 0);
    try {
        app.HandleMessage();
        FAIL() << "the click's exception did not reach the loop";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "click failed");
    }
}

TEST_F(WindowRulesTest, TabMovesTheFocusThroughTheFormsTabStops) {
    vcl::TApplication app;
    vcl::TForm form(&app);
    auto* panel = new vcl::TPanel(&form);
    panel->SetParent(&form);
    vcl::TButton* buttons[4];
    for (auto*& button : buttons) {
        button = new vcl::TButton(&form);
        button->SetParent(&button == &buttons[3] ? static_cast<vcl::TWinControl*>(panel) : &form);
    }
    buttons[1]->SetEnabled(false); // skipped
    form.Show();
    ASSERT_EQ(win::GetFocus(), buttons[0]->Handle());
    // The panel's button is reached too.
    const win::HWND expected[] = {buttons[2]->Handle(), buttons[3]->Handle(), buttons[0]->Handle()};
    for (const win::HWND next : expected) {
        win::PostMessageA(win::GetFocus(), win::WM_KEYDOWN, win::VK_TAB, 0);
        app.ProcessMessages();
        EXPECT_EQ(win::GetFocus(), next);
    }
}

} // namespace
