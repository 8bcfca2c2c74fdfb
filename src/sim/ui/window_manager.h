// The simulated PC's window manager: every window the program creates (forms and their
// controls, message boxes), the classes they belong to, timers, fonts and device contexts
// for text measurement, and the operator who answers when the program waits for the user.
//
// It is headless: windows have state (caption, style, owner, topmost flag, system menu,
// geometry, children) but no pixels. The event log records what a user would see: windows
// shown and hidden with their texts, message boxes and their answers, and changes of the
// controls of visible windows (see docs/event-log.md).
//
// Windows belong to the thread that created them; messages for a window go to that
// thread's queue. Everything here runs while the calling thread holds the scheduler's
// baton, except the idle handler (which runs while every thread is blocked).
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/core/event_log.h"
#include "sim/core/scheduler.h"
#include "sim/core/sent_message.h"
#include "sim/ui/window_text.h"
#include "win/types.h"

namespace sim {

class Machine;
class Operator;

// The program waited for the user and no operator answer came: names the window(s).
// Once raised, every further wait for input raises it again, so the run ends.
class OperatorError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The session ended (a logoff or shutdown the program let happen) and the system ends the
// program's process: its other threads have ended where they stood, and this unwinds the
// window thread out of the program. Not a std::exception, so the program's own handlers
// do not take it for an error of theirs; every further wait for input raises it again.
struct ProcessEnded {
    // What the process ends with: the code the system gives a process it ends with the
    // session (DBG_TERMINATE_PROCESS).
    static constexpr int kExitCode = 0x40010004;
};

// One control of a window as the user sees it.
struct ScreenControl {
    win::HWND handle = nullptr;
    std::string name;      // the control's name ("cmdUpdate"; message box buttons "OK", "Yes", ...)
    std::string className; // "Button", "Static", "ComboBox", "Edit", "msctls_progress32", ...
    std::string text;      // decoded to UTF-8
    bool enabled = true;
    bool visible = true;
    bool button = false;                           // can be clicked
    std::optional<std::vector<std::string>> items; // combo boxes: rows, decoded
    int selection = -1;
    std::optional<int> position; // progress bars
};

// A top-level window the user can act on (visible; enabled unless a modal window is above it).
struct ScreenWindow {
    win::HWND handle = nullptr;
    std::string className;
    std::string caption; // decoded to UTF-8
    bool enabled = true;
    bool topmost = false;
    std::string closeBox; // "enabled", "disabled" or "none"
    // The higher window that hides this one wholly (its caption), empty when a person can see
    // some of it. A covered window cannot be reached: the operator may not act on it.
    std::string coveredBy;
    bool taskbar = false; // has a taskbar button (unowned, or asks for one)
    std::vector<ScreenControl> controls;
    // The message box text or every control's text, for matching by text.
    std::string AllText() const;
};

// Another program's top-level window on the desktop (from the machine description).
struct OtherWindow {
    std::string className = "#32770";
    std::string caption; // 8-bit bytes, as that program set them
    int x = 0, y = 0, width = 200, height = 100;
    bool topmost = false;
    bool visible = true;
    win::DWORD process = 0; // its process id (never the program's own)
};

// What the screen shows, topmost and most recently shown window first.
using Screen = std::vector<ScreenWindow>;

// Access to the machine's thread message queues (owned by the machine).
struct ThreadQueues {
    std::function<std::deque<win::MSG>*(win::DWORD thread)> queue; // null when there is no such thread
    std::function<bool(win::DWORD thread)> quitPending;
    // Where the thread's quit request is kept (null when there is no such thread): a wait
    // for messages asks it at every hand-over without looking the thread up each time.
    std::function<const bool*(win::DWORD thread)> quitFlag;
    std::function<int(win::DWORD thread)> quitCode;
    std::function<void(win::DWORD thread)> clearQuit;
    // Messages other threads sent to the thread's windows (null when there is no such thread).
    std::function<std::deque<std::shared_ptr<SentMessage>>*(win::DWORD thread)> sent;
};

class WindowManager {
public:
    WindowManager(Machine& machine, ThreadQueues queues);
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // Who answers when the program waits for the user. Without one, a wait for the user
    // with nothing else left to happen is an error.
    void SetOperator(std::unique_ptr<Operator> op);
    Operator* CurrentOperator() const { return operator_.get(); }
    // How long (virtual ms) the program may wait unanswered while timers keep running.
    void SetPatience(Time patience) { patience_ = patience; }
    // The system's ANSI code page (1252, 932, 950; the machine's fact): on the NT family
    // every 8-bit window text is stored in Unicode through it; it also decodes captions and
    // texts whose font names no character set of its own.
    void SetAnsiCodePage(int codePage);
    int AnsiCodePage() const;
    // The operator's failure, once one happened (empty otherwise).
    const std::string& Failure() const { return failure_; }

    // Inspection, for tests and front ends.
    Screen CurrentScreen();
    std::vector<win::HWND> TopLevelWindows() const; // every top-level window, topmost first
    std::vector<win::HWND> Children(win::HWND window) const;
    std::string ClassOf(win::HWND window) const;
    // The mouse pointer the program shows over `window`'s client area: the system asks the
    // window (WM_SETCURSOR, as when the mouse moves over it) and returns what was set.
    win::HCURSOR CursorOver(win::HWND window);
    std::string RawText(win::HWND window) const; // the 8-bit bytes
    std::string Text(win::HWND window) const;    // decoded to UTF-8
    std::string ControlName(win::HWND window);
    win::HWND FindControl(win::HWND topLevel, const std::string& name);
    win::RECT Bounds(win::HWND window) const; // relative to the parent (screen for top-level)
    win::DWORD Style(win::HWND window) const;
    win::DWORD ExStyle(win::HWND window) const;
    win::HWND Owner(win::HWND window) const;
    std::vector<std::string> Items(win::HWND comboBox) const;
    int Selection(win::HWND comboBox) const;
    int Position(win::HWND progressBar) const;
    std::vector<win::UINT> SystemMenuItems(win::HWND window) const; // command ids, 0 for separators
    const win::LOGFONTA* FontOf(win::HWND window) const;

    // user32 and gdi32, as the machine's System functions; errors go to SetLastError.
    win::ATOM RegisterClass(const win::WNDCLASSA* windowClass);
    win::HWND CreateWindowEx(win::DWORD exStyle, win::LPCSTR className, win::LPCSTR windowName,
                             win::DWORD style, int x, int y, int width, int height, win::HWND parent,
                             win::HMENU menu, win::LPVOID param);
    win::BOOL DestroyWindow(win::HWND window);
    win::LRESULT DefWindowProc(win::HWND window, win::UINT message, win::WPARAM wParam, win::LPARAM lParam);
    win::LRESULT SendMessage(win::HWND window, win::UINT message, win::WPARAM wParam, win::LPARAM lParam);
    win::BOOL PostMessage(win::HWND window, win::UINT message, win::WPARAM wParam, win::LPARAM lParam);
    win::LRESULT DispatchMessage(const win::MSG* msg);
    win::BOOL WaitMessage();
    // Posted and input messages first, then the quit request, then paints, then due timers.
    win::BOOL PeekMessage(win::MSG* msg, win::HWND window, win::UINT filterMin, win::UINT filterMax,
                          win::UINT removeFlags);
    win::DWORD GetQueueStatus(win::UINT flags);
    win::BOOL IsWindow(win::HWND window) const;
    win::BOOL IsWindowVisible(win::HWND window) const;
    win::BOOL IsWindowEnabled(win::HWND window) const;
    win::BOOL ShowWindow(win::HWND window, int command);
    win::BOOL EnableWindow(win::HWND window, win::BOOL enable);
    win::BOOL SetWindowText(win::HWND window, win::LPCSTR text);
    int GetWindowText(win::HWND window, win::LPSTR buffer, int size);
    int GetWindowTextLength(win::HWND window);
    win::BOOL SetWindowPos(win::HWND window, win::HWND insertAfter, int x, int y, int width, int height,
                           win::UINT flags);
    win::BOOL GetWindowRect(win::HWND window, win::RECT* rect);
    win::BOOL GetClientRect(win::HWND window, win::RECT* rect);
    win::BOOL AdjustWindowRectEx(win::RECT* rect, win::DWORD style, win::BOOL menu, win::DWORD exStyle);
    int GetSystemMetrics(int index) const;
    win::HWND SetFocus(win::HWND window);
    win::HWND GetFocus() const;
    // Activation. One top-level window on the desktop is active (the program's or another
    // program's, null for none). Showing a window activates it; when the active window is
    // hidden or destroyed, activation passes as on Windows: to its owner when that is shown
    // and enabled, else to the highest shown, enabled top-level window (of any program).
    // Each change is logged as `activate`.
    win::HWND ActiveWindow() const { return active_; }
    win::HWND GetActiveWindow() const; // the calling thread's, as user32 answers
    win::HWND SetActiveWindow(win::HWND window);
    // Sends to windows of other threads that wait to be taken, as the stuck error names them
    // (empty when there are none).
    std::string PendingSends() const;
    win::BOOL InvalidateRect(win::HWND window);
    win::HCURSOR SetCursor(win::HCURSOR cursor);
    // The system's shared cursors, as LoadImageA hands them out.
    static inline const win::HANDLE kArrowCursor = reinterpret_cast<win::HANDLE>(std::uintptr_t{0x5C100});
    static inline const win::HANDLE kWaitCursor = reinterpret_cast<win::HANDLE>(std::uintptr_t{0x5C104});
    win::HMENU GetSystemMenu(win::HWND window, win::BOOL revert);
    win::BOOL DeleteMenu(win::HMENU menu, win::UINT position, win::UINT flags);
    win::BOOL EnableMenuItem(win::HMENU menu, win::UINT item, win::UINT flags);
    int GetMenuItemCount(win::HMENU menu);
    win::UINT GetMenuItemID(win::HMENU menu, int position);
    win::HWND FindWindow(win::LPCSTR className, win::LPCSTR windowName);
    win::HWND FindWindowEx(win::HWND parent, win::HWND after, win::LPCSTR className, win::LPCSTR windowName);
    win::DWORD GetWindowThreadProcessId(win::HWND window, win::DWORD* process);
    // Places another program's window on the desktop; returns its handle.
    win::HWND AddOtherWindow(const OtherWindow& other);
    win::UINT_PTR SetTimer(win::HWND window, win::UINT_PTR id, win::UINT elapse, win::TIMERPROC proc);
    win::BOOL KillTimer(win::HWND window, win::UINT_PTR id);
    win::HDC GetDC(win::HWND window);
    int ReleaseDC(win::HWND window, win::HDC dc);
    win::HFONT CreateFontIndirect(const win::LOGFONTA* font);
    win::BOOL DeleteObject(win::HGDIOBJ object);
    win::HGDIOBJ SelectObject(win::HDC dc, win::HGDIOBJ object);
    win::COLORREF SetTextColor(win::HDC dc, win::COLORREF color);
    win::HICON CreateIcon(const win::BYTE* bits, win::DWORD size);
    win::BOOL DestroyIcon(win::HICON icon);
    win::BOOL GetTextExtentPoint32(win::HDC dc, win::LPCSTR text, int length, win::SIZE* size);
    win::BOOL GetTextMetrics(win::HDC dc, win::TEXTMETRICA* metrics);
    int DrawText(win::HDC dc, win::LPCSTR text, int length, win::RECT* rect, win::UINT format);
    int MessageBox(win::HWND owner, win::LPCSTR text, win::LPCSTR caption, win::UINT type);

    // The scheduler's idle handler: every thread waits and nothing is due.
    bool OnIdle();

    // The user logs off or shuts down: every top-level window of the program is sent
    // WM_QUERYENDSESSION; when one answers FALSE the session goes on (the windows asked
    // before it get WM_ENDSESSION FALSE), otherwise each gets WM_ENDSESSION TRUE. Logged
    // as `session-end`; returns whether the session ended.
    bool EndSession(bool logoff);
    // The user logs off or shuts down once a window of the program, or one of its controls,
    // shows `text` (looked for every 100 ms for at most an hour), whatever the program is
    // doing: the system sends each top-level window the question from a thread of its own
    // and waits 5 s for each answer (Windows' hung-application time-out). A window whose
    // thread does not take it by then is not responding, and the session ends with the
    // program (logged as `session-end` with `notResponding`); otherwise as EndSession.
    // Call after PowerOn.
    void EndSessionWhenShown(const std::string& text, bool logoff);
    // Once the session has ended: ends the program's other threads and raises ProcessEnded.
    void EndProcessIfSessionEnded();
    // user32's reason for refusing the end of the session (Windows Vista on), per window.
    win::BOOL ShutdownBlockReasonCreate(win::HWND window, win::LPCWSTR reason);
    win::BOOL ShutdownBlockReasonDestroy(win::HWND window);

private:
    enum class Kind { Registered, Button, Static, Edit, ComboBox, Progress, Dialog, Other };
    struct MenuItem {
        win::UINT id; // 0 for a separator
        win::UINT flags;
    };
    struct Window {
        win::HWND handle = nullptr;
        Kind kind = Kind::Registered;
        std::string className;
        win::WNDPROC proc = nullptr;
        std::string text;
        win::DWORD style = 0;
        win::DWORD exStyle = 0;
        win::HWND parent = nullptr; // child windows
        win::HWND owner = nullptr;  // top-level windows
        std::uintptr_t id = 0;
        win::DWORD thread = 0;
        win::DWORD process = 0; // another program's window; 0 for the program's own
        int x = 0, y = 0, width = 0, height = 0;
        win::HFONT font = nullptr;
        std::vector<win::HWND> children;
        std::vector<MenuItem> menu;
        // Combo boxes.
        std::vector<std::string> items;
        int selection = -1;
        // Progress bars.
        int low = 0, high = 100, position = 0, step = 10, loggedPosition = -1;
        // Message boxes and their parts.
        std::string builtInName;
        win::UINT boxType = 0;
        std::vector<int> buttons;
        int answer = 0;
        std::string answeredBy;
        bool needsPaint = false;
        win::COLORREF loggedColor = 0; // text colour of a static as last logged
        win::LPARAM image = 0;         // picture of a static or button (STM_SETIMAGE, BM_SETIMAGE)
        std::string picture;           // what that picture is, as the log shows it
        std::int64_t lastChange = 0;
        bool destroying = false;

        bool Visible() const { return (style & win::WS_VISIBLE) != 0; }
        bool Enabled() const { return (style & win::WS_DISABLED) == 0; }
        bool Child() const { return (style & win::WS_CHILD) != 0; }
    };
    struct Timer {
        win::HWND window;
        win::UINT_PTR id;
        win::TIMERPROC proc;
        Time interval;
        Time due;
        win::DWORD thread;
        std::int64_t postedAt = -1; // change count when its last WM_TIMER was queued
    };
    struct ClassInfo {
        std::string name;
        win::WNDPROC proc;
        Kind kind;
        win::UINT style = 0; // class styles (CS_NOCLOSE)
    };

    Window* Find(win::HWND window) const;
    // A handle for a new window.
    win::HWND NewHandle();
    // Takes a new window into the manager; returns its handle.
    win::HWND Keep(std::unique_ptr<Window> w);
    Window* FindOrFail(win::HWND window);
    win::LRESULT Call(win::HWND window, win::UINT message, win::WPARAM wParam, win::LPARAM lParam);
    win::LRESULT BuiltInProc(Window& w, win::UINT message, win::WPARAM wParam, win::LPARAM lParam);
    win::LRESULT DialogProc(Window& w, win::UINT message, win::WPARAM wParam, win::LPARAM lParam);
    void DestroyTree(win::HWND window);
    Window* TopLevelOf(win::HWND window) const;
    bool Topmost(const Window& w) const { return (w.exStyle & win::WS_EX_TOPMOST) != 0; }
    void Restack(win::HWND window, win::HWND insertAfter);
    void SetTopmost(Window& w, bool topmost);
    std::string CoveringWindow(const Window& w) const;
    bool MatchesFilter(const Window& w, win::HWND window) const;
    bool ShownToUser(const Window& w) const;
    std::vector<MenuItem> DefaultSystemMenu(const Window& w) const;
    std::string CloseBox(const Window& w) const;
    std::string StoredText(const std::string& bytes) const;
    void Activate(win::HWND window);
    void PassActivation(win::HWND leaving);
    bool CanTakeActivation(const Window& w, win::HWND leaving) const;
    void DeliverSentMessages(win::DWORD thread);
    // Whether a visible window of the program or one of its visible controls shows `text`.
    bool Showing(const std::string& text) const;
    // The session end asked by the system from a thread of its own (EndSessionWhenShown).
    void EndSessionFromSystem(bool logoff);
    // The system's SendMessageTimeout: true when the window's thread took the message within
    // `timeout`, with the window's answer in `result`.
    bool SendFromSystem(win::HWND window, win::UINT message, win::WPARAM wParam, win::LPARAM lParam,
                        Time timeout, win::LRESULT& result);
    int CodePageOf(const Window& w) const;
    std::string Decode(const Window& w, const std::string& bytes) const;
    void AddText(EventLog::Fields& fields, const char* key, const Window& w, const std::string& bytes) const;
    static void AddTextIn(EventLog::Fields& fields, const char* key, const std::string& bytes, int codePage);
    EventLog::Fields Snapshot(Window& w);
    EventLog::Fields ControlFields(Window& w);
    void Changed(Window& w, const char* what, const EventLog::Fields& value);
    // Adds a control's own fields to its change event (after "window", "control", "class").
    using ChangeFields = std::function<void(EventLog::Fields& fields)>;
    // Counts a change of `w` in its window and logs it when it is shown (a visibility change
    // is logged while the control is hidden too); `add` null counts it without logging.
    void LogControlChange(Window& w, bool visibility, ChangeFields add);
    std::string PictureName(win::UINT type, win::LPARAM image) const;
    win::LRESULT SetImage(Window& w, win::UINT type, win::LPARAM image);
    void StoreText(Window& w, const std::string& text);
    void SetVisible(Window& w, bool visible);
    bool PaintOrTimerDue(win::DWORD thread) const;
    bool Settled(win::DWORD thread) const;
    std::vector<win::HWND> AnswerableWindows() const;
    bool ProgramBusyElsewhere() const;
    std::int64_t LastInteractiveChange() const;
    enum class Consulted { Acted, Waiting, Unanswered };
    Consulted Consult(win::DWORD thread);
    [[noreturn]] void Fail(const std::string& why);
    std::string DescribeScreen(const Screen& screen) const;
    win::DWORD CurrentThread() const;
    void SetError(win::DWORD error) const;
    LogFontMetrics MetricsOf(win::HDC dc) const;
    win::COLORREF TextColorOf(Window& w);
    void LogColorChange(Window& w);

    Machine& machine_;
    ThreadQueues queues_;
    std::map<std::string, ClassInfo> classes_; // by lower-case name
    std::map<std::uintptr_t, std::unique_ptr<Window>> windows_;
    // The same windows by handle, for lookups (the map keeps the creation order walks rely
    // on). Handles are handed out in steps from a first value, so a handle's slot is its step.
    static constexpr std::uintptr_t kFirstWindowHandle = 0x10010;
    static constexpr std::uintptr_t kWindowHandleStep = 0x12;
    std::vector<Window*> slots_;
    std::vector<win::HWND> zOrder_;    // top-level windows, topmost first
    std::vector<win::HWND> paintWalk_; // PeekMessage's scratch list for the paint search
    std::uintptr_t nextHandle_ = kFirstWindowHandle;
    std::vector<Timer> timers_;
    std::map<win::HWND, std::string> blockReasons_; // ShutdownBlockReasonCreate, by window
    bool sessionEnded_ = false;                     // the process ends at the next wait
    win::UINT_PTR nextTimerId_ = 0x7F00;
    std::map<std::uintptr_t, win::LOGFONTA> fonts_;
    std::uintptr_t nextFont_ = 0x0A000010;
    struct DeviceContext {
        win::HGDIOBJ font;
        win::COLORREF textColor = 0; // black, a new device context's text colour
    };
    std::map<std::uintptr_t, DeviceContext> dcs_;
    std::uintptr_t nextDc_ = 0x01010010;
    std::map<std::uintptr_t, std::string> icons_; // each icon's size and fingerprint
    std::uintptr_t nextIcon_ = 0x02010010;
    win::HFONT stockFont_ = nullptr;
    win::HWND focus_ = nullptr;
    win::HWND active_ = nullptr;
    std::vector<std::shared_ptr<SentMessage>> pendingSends_; // cross-thread sends not yet handled
    std::int64_t changes_ = 0;
    std::unique_ptr<Operator> operator_;
    Time patience_ = 10 * 60 * kSecond;
    std::optional<Time> operatorWake_;
    // The windows on screen when the operator last acted or began a wait (for an operator
    // asked only when needed).
    std::vector<win::HWND> answeredWindows_;
    std::optional<Time> unansweredSince_;
    // Answers given one after another at the same virtual time with no window changing in
    // between: an answer the program ignores (a refused close, say) would otherwise be
    // given again at once, for ever, while no time passes.
    win::HCURSOR cursor_ = nullptr;
    int fruitlessAnswers_ = 0;
    Time lastAnswerAt_ = -1;
    std::int64_t changesAtLastAnswer_ = -1;
    std::string failure_;
};

} // namespace sim
