/*
 * Simulates a windowing system for the Machine's threads. It keeps registered classes, a map of
 * windows keyed by handle, a front-first list of top-level windows, per-thread message queues,
 * timers, system menus, fonts and device contexts. API-shaped methods update window records and
 * route messages either to a registered procedure or to per-kind built-in handling through Call.
 * Visible changes bump a shared change counter and are written to the machine's event log by
 * StoreText, SetVisible and Changed. WaitMessage drives the program's wait: it posts paint and
 * timer messages into an empty queue, asks the Operator once the screen is settled, and throws
 * OperatorError when patience runs out or the clock reports being stuck.
 */
#include "sim/window_manager.h"

#include <algorithm>
#include <cstring>

#include "sim/machine.h"
#include "sim/operator.h"

namespace sim {

namespace {

// Win32 last-error values for a bad window handle, a bad menu handle, an unknown class and a
// duplicate class, reported through SetError.
constexpr win::DWORD kErrorInvalidWindowHandle = 1400;
constexpr win::DWORD kErrorInvalidMenuHandle = 1401;
constexpr win::DWORD kErrorCannotFindClass = 1407;
constexpr win::DWORD kErrorClassAlreadyExists = 1410;
// Screen size reported by GetSystemMetrics; nothing else in this code clips windows to it.
constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;
// Caption height used by AdjustWindowRectEx for windows that are not tool windows.
constexpr int kCaptionHeight = 19;
// Buffer size for WM_GETCONTROLNAME answers, terminator included, so a name is cut to at most 63
// bytes.
constexpr std::size_t kNameLength = 64;

// Only ASCII A–Z are folded; all other bytes, including code page bytes above 0x7F, pass through
// unchanged, so class lookups ignore case only for ASCII letters.
std::string Lower(std::string s) {
    for (auto& c : s) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return s;
}

// Handles double as integer keys for windows_, fonts_ and dcs_; Handle turns such a key back into
// a handle type.
std::uintptr_t Key(const void* handle) {
    return reinterpret_cast<std::uintptr_t>(handle);
}

template <class H> H Handle(std::uintptr_t value) {
    return reinterpret_cast<H>(value);
}

// Used both to create the stock font and as the fallback in MetricsOf when a device context has no
// known font.
win::LOGFONTA DefaultFont() {
    win::LOGFONTA font{};
    font.lfHeight = -11;
    font.lfWeight = win::FW_NORMAL;
    font.lfCharSet = win::DEFAULT_CHARSET;
    std::strcpy(font.lfFaceName, "MS Sans Serif");
    return font;
}

} // namespace

// Each control adds its text and a newline, then one line per item when it has items, so a control
// with empty text still adds a blank line.
std::string ScreenWindow::AllText() const {
    std::string all;
    for (const auto& c : controls) {
        all += c.text;
        all += '\n';
        if (c.items) {
            for (const auto& item : *c.items) {
                all += item;
                all += '\n';
            }
        }
    }
    return all;
}

// Built-in classes are stored under lowercase keys with no procedure; their Kind routes messages
// to BuiltInProc. The stock font is created here, so it takes the first value of nextFont_.
WindowManager::WindowManager(Machine& machine, ThreadQueues queues)
    : machine_(machine), queues_(std::move(queues)) {
    classes_["button"] = {win::WC_BUTTONA, nullptr, Kind::Button};
    classes_["static"] = {win::WC_STATICA, nullptr, Kind::Static};
    classes_["edit"] = {win::WC_EDITA, nullptr, Kind::Edit};
    classes_["combobox"] = {win::WC_COMBOBOXA, nullptr, Kind::ComboBox};
    classes_["msctls_progress32"] = {win::PROGRESS_CLASSA, nullptr, Kind::Progress};
    classes_["#32770"] = {win::WC_DIALOGA, nullptr, Kind::Dialog};
    const win::LOGFONTA font = DefaultFont();
    stockFont_ = CreateFontIndirect(&font);
}

WindowManager::~WindowManager() = default;

// An operator that reports its own patience replaces patience_; otherwise the earlier value stays.
// A null operator makes Consult answer Unanswered.
void WindowManager::SetOperator(std::unique_ptr<Operator> op) {
    operator_ = std::move(op);
    if (operator_ && operator_->Patience()) {
        patience_ = *operator_->Patience();
    }
}

win::DWORD WindowManager::CurrentThread() const {
    return machine_.Clock().CurrentThread();
}

void WindowManager::SetError(win::DWORD error) const {
    machine_.SetLastError(error);
}

// Windows stay findable while DestroyTree runs and vanish only at its final erase, so every lookup
// after a callback must be repeated.
WindowManager::Window* WindowManager::Find(win::HWND window) const {
    auto it = windows_.find(Key(window));
    return it == windows_.end() ? nullptr : it->second.get();
}

// Entry points use this form so an unknown handle also sets error 1400.
WindowManager::Window* WindowManager::FindOrFail(win::HWND window) {
    Window* w = Find(window);
    if (w == nullptr) {
        SetError(kErrorInvalidWindowHandle);
    }
    return w;
}

// Climbs parent links until a window without the child flag; a broken link yields null.
WindowManager::Window* WindowManager::TopLevelOf(win::HWND window) const {
    Window* w = Find(window);
    while (w != nullptr && w->Child()) {
        w = Find(w->parent);
    }
    return w;
}

// A window counts as shown only when it and every ancestor up to its top-level window have the
// visible style; a broken parent chain counts as hidden.
bool WindowManager::ShownToUser(const Window& w) const {
    const Window* cur = &w;
    while (cur != nullptr) {
        if (!cur->Visible()) {
            return false;
        }
        if (!cur->Child()) {
            return true;
        }
        cur = Find(cur->parent);
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// Classes and windows.

win::ATOM WindowManager::RegisterClass(const win::WNDCLASSA* windowClass) {
    // A class needs a name and a window procedure; either missing gives ERROR_INVALID_PARAMETER
    // and atom 0.
    if (windowClass == nullptr || windowClass->lpszClassName == nullptr ||
        windowClass->lpfnWndProc == nullptr) {
        SetError(win::ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The key is lowercased so duplicates are found regardless of ASCII case, while the stored
    // name keeps the caller's spelling for className and logs.
    const std::string key = Lower(windowClass->lpszClassName);
    if (classes_.count(key) != 0) {
        SetError(kErrorClassAlreadyExists);
        return 0;
    }
    classes_[key] = {windowClass->lpszClassName, windowClass->lpfnWndProc, Kind::Registered};
    // The atom comes from the map size after insertion: with the six built-in classes, the first
    // registration returns 0xC000 + 7 = 0xC007.
    return static_cast<win::ATOM>(0xC000 + classes_.size());
}

// Dialog-modal frames get only Move and Close. Other windows get the full list, with Restore
// always grayed and Size, Minimize and Maximize grayed unless the matching style bit is set. Close
// starts enabled in both, so CloseBox reports "enabled" until the menu is edited.
std::vector<WindowManager::MenuItem> WindowManager::DefaultSystemMenu(const Window& w) const {
    if ((w.exStyle & win::WS_EX_DLGMODALFRAME) != 0) {
        return {{win::SC_MOVE, 0}, {win::SC_CLOSE, 0}};
    }
    const auto grayedUnless = [&](win::DWORD bit) { return (w.style & bit) != 0 ? 0u : win::MF_GRAYED; };
    return {{win::SC_RESTORE, win::MF_GRAYED},
            {win::SC_MOVE, 0},
            {win::SC_SIZE, grayedUnless(win::WS_THICKFRAME)},
            {win::SC_MINIMIZE, grayedUnless(win::WS_MINIMIZEBOX)},
            {win::SC_MAXIMIZE, grayedUnless(win::WS_MAXIMIZEBOX)},
            {0, win::MF_SEPARATOR},
            {win::SC_CLOSE, 0}};
}

// Order of work: resolve the class, check a child's parent, build and store the record, send
// WM_NCCREATE and WM_CREATE, then show the window if WS_VISIBLE was asked for.
win::HWND WindowManager::CreateWindowEx(win::DWORD exStyle, win::LPCSTR className, win::LPCSTR windowName,
                                        win::DWORD style, int x, int y, int width, int height,
                                        win::HWND parent, win::HMENU menu, win::LPVOID param) {
    auto cls = classes_.find(Lower(className != nullptr ? className : ""));
    if (cls == classes_.end()) {
        SetError(kErrorCannotFindClass);
        return nullptr;
    }
    const bool child = (style & win::WS_CHILD) != 0;
    // Child windows need a live parent; a top-level window may name any parent or none, and that
    // parent is only used to find its owner.
    if (child && Find(parent) == nullptr) {
        SetError(kErrorInvalidWindowHandle);
        return nullptr;
    }
    auto w = std::make_unique<Window>();
    // Each window takes the current nextHandle_, which then advances by 0x12, so handles are not
    // reused within a run.
    w->handle = Handle<win::HWND>(nextHandle_);
    nextHandle_ += 0x12;
    w->kind = cls->second.kind;
    w->className = cls->second.name;
    w->proc = cls->second.proc;
    w->text = windowName != nullptr ? windowName : "";
    // WS_VISIBLE is held back and applied after WM_CREATE through SetVisible, so the show is
    // logged and ordered only once creation has succeeded.
    w->style = style & ~win::WS_VISIBLE;
    w->exStyle = exStyle;
    w->thread = CurrentThread();
    w->x = x;
    w->y = y;
    w->width = width;
    w->height = height;
    w->font = nullptr;
    if (child) {
        w->parent = parent;
        // For a child the menu argument carries the control id; BN_CLICKED and CBN_SELCHANGE
        // notifications put its low 16 bits into WM_COMMAND.
        w->id = Key(menu);
        Find(parent)->children.push_back(w->handle);
    } else {
        // The owner is always the top-level ancestor of the given parent, so owned windows never
        // point at a child control and DestroyTree can find them in zOrder_.
        Window* ownerTop = parent != nullptr ? TopLevelOf(parent) : nullptr;
        w->owner = ownerTop != nullptr ? ownerTop->handle : nullptr;
        if ((style & win::WS_SYSMENU) != 0) {
            // The system menu is built from the style at creation; later style changes leave it as
            // is until GetSystemMenu is called with revert.
            w->menu = DefaultSystemMenu(*w);
        }
        // New top-level windows join the back of zOrder_; SetVisible moves them forward when they
        // are shown.
        zOrder_.push_back(w->handle);
    }
    const win::HWND handle = w->handle;
    // The record is stored before the create messages so that the procedure can already call back
    // into the manager with this handle.
    windows_[Key(handle)] = std::move(w);
    // Fields follow CREATESTRUCTA order: create parameter, instance, menu, parent, height, width,
    // y, x, style, name, class, extended style.
    win::CREATESTRUCTA create{
        param,      nullptr,   menu,   parent, height, width, y, x, static_cast<win::LONG>(style),
        windowName, className, exStyle};
    // The WM_NCCREATE answer is ignored; only a WM_CREATE answer of -1 aborts creation.
    Call(handle, win::WM_NCCREATE, 0, reinterpret_cast<win::LPARAM>(&create));
    if (Call(handle, win::WM_CREATE, 0, reinterpret_cast<win::LPARAM>(&create)) == -1) {
        // The aborted window is destroyed with WM_DESTROY and WM_NCDESTROY, and the error set by
        // that path is then replaced with ERROR_INVALID_PARAMETER.
        DestroyWindow(handle);
        SetError(win::ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Looked up again because the procedure may have destroyed the window while handling
    // WM_CREATE.
    if ((style & win::WS_VISIBLE) != 0 && Find(handle) != nullptr) {
        SetVisible(*Find(handle), true);
    }
    return handle;
}

// Order of teardown: mark destroying, destroy owned windows, log the hide, send WM_DESTROY,
// destroy children depth first, send WM_NCDESTROY, then unlink and erase. The destroying flag
// stops re-entry when a procedure destroys the window again, and each message is followed by a
// fresh lookup because the procedure may already have erased it.
void WindowManager::DestroyTree(win::HWND window) {
    Window* w = Find(window);
    if (w == nullptr || w->destroying) {
        return;
    }
    w->destroying = true;
    // Owned windows go first, as on Windows.
    if (!w->Child()) {
        // Owned windows are collected before any is destroyed, since each destruction erases its
        // handle from zOrder_.
        std::vector<win::HWND> owned;
        for (auto h : zOrder_) {
            if (Find(h) != nullptr && Find(h)->owner == window) {
                owned.push_back(h);
            }
        }
        for (auto h : owned) {
            DestroyTree(h);
        }
    }
    // Only a visible top-level window logs window-hide with destroyed set; children disappear with
    // it without entries of their own.
    if (w->Visible() && !w->Child()) {
        EventLog::Fields fields{{"window", Key(window)}, {"class", w->className}};
        AddText(fields, "caption", *w, w->text);
        fields["destroyed"] = true;
        machine_.Log().Add("window-hide", fields);
        w->lastChange = ++changes_;
    }
    Call(window, win::WM_DESTROY, 0, 0);
    w = Find(window);
    if (w == nullptr) {
        return;
    }
    // Copied because each child's destruction erases that child from this vector.
    const std::vector<win::HWND> children = w->children;
    for (auto c : children) {
        DestroyTree(c);
    }
    Call(window, win::WM_NCDESTROY, 0, 0);
    w = Find(window);
    if (w == nullptr) {
        return;
    }
    // The window's timers are dropped; WM_TIMER messages already queued for it stay and then fail
    // the handle lookup in DispatchMessage.
    std::erase_if(timers_, [&](const Timer& t) { return t.window == window; });
    if (w->Child()) {
        if (Window* p = Find(w->parent)) {
            std::erase(p->children, window);
        }
    } else {
        std::erase(zOrder_, window);
    }
    // Cleared so GetFocus never returns a handle that has been erased.
    if (focus_ == window) {
        focus_ = nullptr;
    }
    windows_.erase(Key(window));
}

win::BOOL WindowManager::DestroyWindow(win::HWND window) {
    Window* w = FindOrFail(window);
    if (w == nullptr) {
        return win::FALSE;
    }
    // Only the thread that created the window may destroy it; others get ERROR_ACCESS_DENIED.
    if (w->thread != CurrentThread()) {
        SetError(win::ERROR_ACCESS_DENIED);
        return win::FALSE;
    }
    DestroyTree(window);
    return win::TRUE;
}

// ---------------------------------------------------------------------------------------
// Messages.

win::LRESULT WindowManager::Call(win::HWND window, win::UINT message, win::WPARAM wParam,
                                 win::LPARAM lParam) {
    // Internal dispatch with no error reporting: an unknown handle answers 0, registered classes
    // go to their procedure, built-in kinds to BuiltInProc.
    Window* w = Find(window);
    if (w == nullptr) {
        return 0;
    }
    if (w->kind == Kind::Registered) {
        return w->proc(window, message, wParam, lParam);
    }
    return BuiltInProc(*w, message, wParam, lParam);
}

win::LRESULT WindowManager::SendMessage(win::HWND window, win::UINT message, win::WPARAM wParam,
                                        win::LPARAM lParam) {
    // An unknown handle answers 0 and sets error 1400.
    if (FindOrFail(window) == nullptr) {
        return 0;
    }
    // A message sent from another thread runs at once: only the baton holder runs, so the
    // window's own thread is not inside its procedure at this moment.
    return Call(window, message, wParam, lParam);
}

win::BOOL WindowManager::PostMessage(win::HWND window, win::UINT message, win::WPARAM wParam,
                                     win::LPARAM lParam) {
    // A null window posts a thread message to the caller's own queue; otherwise the message goes
    // to the queue of the window's thread.
    win::DWORD thread = CurrentThread();
    if (window != nullptr) {
        Window* w = FindOrFail(window);
        if (w == nullptr) {
            return win::FALSE;
        }
        thread = w->thread;
    }
    auto* queue = queues_.queue(thread);
    if (queue == nullptr) {
        SetError(win::ERROR_INVALID_PARAMETER);
        return win::FALSE;
    }
    // The message time is the clock in milliseconds, cut to 32 bits.
    const auto time = static_cast<win::DWORD>(machine_.Clock().Now() / kMillisecond);
    queue->push_back(win::MSG{window, message, wParam, lParam, time, {0, 0}});
    return win::TRUE;
}

win::LRESULT WindowManager::DispatchMessage(const win::MSG* msg) {
    if (msg == nullptr) {
        SetError(win::ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A WM_TIMER with nonzero lParam carries the timer procedure posted by PostDue; the procedure
    // receives the message time as its last argument. A message whose timer is gone is dropped and
    // answers 0.
    if (msg->message == win::WM_TIMER && msg->lParam != 0) {
        // Only a timer procedure that belongs to a live timer is called.
        for (const auto& t : timers_) {
            if (t.window == msg->hwnd && t.id == msg->wParam &&
                reinterpret_cast<win::LPARAM>(t.proc) == msg->lParam) {
                t.proc(msg->hwnd, win::WM_TIMER, msg->wParam, msg->time);
                return 0;
            }
        }
        return 0;
    }
    if (msg->hwnd == nullptr) {
        return 0; // thread messages belong to no window
    }
    // Window messages for a handle that is no longer known answer 0 and set error 1400.
    if (FindOrFail(msg->hwnd) == nullptr) {
        return 0;
    }
    return Call(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

win::LRESULT WindowManager::DefWindowProc(win::HWND window, win::UINT message, win::WPARAM wParam,
                                          win::LPARAM lParam) {
    // Default handling for messages the built-in kinds and registered procedures pass on; unknown
    // messages answer 0.
    Window* w = Find(window);
    if (w == nullptr) {
        return 0;
    }
    switch (message) {
    case win::WM_NCCREATE:
        return win::TRUE;
    case win::WM_SETTEXT:
        // Text is stored through StoreText so the change is logged; a null pointer stores empty
        // text.
        StoreText(*w, lParam != 0 ? reinterpret_cast<const char*>(lParam) : "");
        return win::TRUE;
    case win::WM_GETTEXT: {
        if (wParam == 0 || lParam == 0) {
            return 0;
        }
        // At most wParam - 1 bytes are copied and the result is always terminated: a 5-byte buffer
        // with text "Hello!" receives "Hell" and the answer is 4.
        const std::size_t n = std::min<std::size_t>(w->text.size(), wParam - 1);
        std::memcpy(reinterpret_cast<char*>(lParam), w->text.data(), n);
        reinterpret_cast<char*>(lParam)[n] = '\0';
        return static_cast<win::LRESULT>(n);
    }
    case win::WM_GETTEXTLENGTH:
        return static_cast<win::LRESULT>(w->text.size());
    case win::WM_CLOSE:
        // Closing destroys through DestroyWindow, so it fails quietly when the message is handled
        // on another thread.
        DestroyWindow(window);
        return 0;
    case win::WM_SYSCOMMAND:
        // The low four bits are masked off, so any SC_CLOSE variant ends in WM_CLOSE.
        if ((wParam & 0xFFF0) == win::SC_CLOSE) {
            return SendMessage(window, win::WM_CLOSE, 0, 0);
        }
        return 0;
    case win::WM_SETFONT:
        // The handle is stored unchecked; FontOf later yields null if it is not in fonts_.
        w->font = reinterpret_cast<win::HFONT>(wParam);
        return 0;
    case win::WM_GETFONT:
        return reinterpret_cast<win::LRESULT>(w->font);
    case win::WM_GETCONTROLNAME:
        // Answers only for a built-in name and only when asked about itself, since wParam carries
        // the handle being named; a parent asked about a child answers 0 here.
        if (reinterpret_cast<win::HWND>(wParam) == window && !w->builtInName.empty() && lParam != 0) {
            const std::size_t n = std::min(w->builtInName.size(), kNameLength - 1);
            std::memcpy(reinterpret_cast<char*>(lParam), w->builtInName.data(), n);
            reinterpret_cast<char*>(lParam)[n] = '\0';
            return static_cast<win::LRESULT>(n);
        }
        return 0;
    default:
        return 0;
    }
}

// Per-kind handling; anything a kind does not handle falls through to DefWindowProc at the end.
win::LRESULT WindowManager::BuiltInProc(Window& w, win::UINT message, win::WPARAM wParam,
                                        win::LPARAM lParam) {
    const win::HWND self = w.handle;
    switch (w.kind) {
    case Kind::Button:
        if (message == win::BM_CLICK) {
            // A disabled button swallows the click and notifies nobody.
            if (w.Enabled()) {
                // The control id goes in the low word and BN_CLICKED in the high word; the parent
                // gets it synchronously with the button handle in lParam.
                const win::WPARAM command = (w.id & 0xFFFF) | (win::WPARAM{win::BN_CLICKED} << 16);
                SendMessage(w.parent, win::WM_COMMAND, command, reinterpret_cast<win::LPARAM>(self));
            }
            return 0;
        }
        if (message == win::BM_SETSTYLE) {
            // Only the low four bits, the button type, are replaced; CurrentScreen reads them to
            // tell group boxes from buttons.
            w.style = (w.style & ~win::DWORD{0xF}) | (static_cast<win::DWORD>(wParam) & 0xF);
            return 0;
        }
        break;
    case Kind::Edit:
        if (message == win::EM_SETREADONLY) {
            // Answers TRUE whatever the previous state.
            w.style = wParam != 0 ? (w.style | win::ES_READONLY) : (w.style & ~win::ES_READONLY);
            return win::TRUE;
        }
        break;
    case Kind::ComboBox:
        switch (message) {
        case win::CB_ADDSTRING:
        case win::CB_INSERTSTRING: {
            const std::string item = lParam != 0 ? reinterpret_cast<const char*>(lParam) : "";
            // Items are appended by default; CB_INSERTSTRING with a negative index also appends,
            // and an index past the end clamps: with 3 items, inserting at 10 lands at row 3.
            std::size_t row = w.items.size();
            if (message == win::CB_INSERTSTRING && static_cast<win::LRESULT>(wParam) >= 0) {
                row = std::min<std::size_t>(wParam, w.items.size());
            }
            w.items.insert(w.items.begin() + static_cast<std::ptrdiff_t>(row), item);
            // Logged as row and added text through Changed without a key, so both fields merge
            // into the top level of the entry.
            EventLog::Fields value{{"row", row}};
            AddText(value, "added", w, item);
            Changed(w, nullptr, value);
            return static_cast<win::LRESULT>(row);
        }
        case win::CB_DELETESTRING:
            // The index is unsigned here, so -1 also answers CB_ERR. On success the answer is the
            // remaining count.
            if (wParam >= w.items.size()) {
                return win::CB_ERR;
            }
            w.items.erase(w.items.begin() + static_cast<std::ptrdiff_t>(wParam));
            // A selection on the deleted row becomes -1; other selection values are left as they
            // are.
            if (w.selection == static_cast<int>(wParam)) {
                w.selection = -1;
            }
            Changed(w, "deleted", static_cast<int>(wParam));
            return static_cast<win::LRESULT>(w.items.size());
        case win::CB_RESETCONTENT:
            w.items.clear();
            w.selection = -1;
            // An empty array under "items" records that the list was cleared.
            Changed(w, "items", nlohmann::ordered_json::array());
            return 0;
        case win::CB_GETCOUNT:
            return static_cast<win::LRESULT>(w.items.size());
        case win::CB_GETCURSEL:
            return w.selection;
        case win::CB_SETCURSEL: {
            const auto row = static_cast<win::LRESULT>(wParam);
            // An out-of-range row, including -1, clears the selection, so CB_SETCURSEL with -1
            // clears it and answers CB_ERR.
            const int newSelection =
                (row >= 0 && row < static_cast<win::LRESULT>(w.items.size())) ? static_cast<int>(row) : -1;
            // Only a real change of selection is counted and logged.
            if (newSelection != w.selection) {
                w.selection = newSelection;
                EventLog::Fields value{{"selection", newSelection}};
                if (newSelection >= 0) {
                    AddText(value, "text", w, w.items[static_cast<std::size_t>(newSelection)]);
                }
                Changed(w, nullptr, value);
            }
            return newSelection >= 0 ? newSelection : win::CB_ERR;
        }
        case win::CB_GETLBTEXT:
        case win::CB_GETLBTEXTLEN:
            if (wParam >= w.items.size()) {
                return win::CB_ERR;
            }
            // The item is copied with its terminator, so the caller's buffer must hold length + 1
            // bytes; CB_GETLBTEXTLEN answers the same length without copying.
            if (message == win::CB_GETLBTEXT && lParam != 0) {
                std::memcpy(reinterpret_cast<char*>(lParam), w.items[wParam].c_str(),
                            w.items[wParam].size() + 1);
            }
            return static_cast<win::LRESULT>(w.items[wParam].size());
        case win::WM_GETTEXT:
        case win::WM_GETTEXTLENGTH:
            // A drop-down list has no edit text of its own, so its window text is the selected
            // item; other combo styles fall through to the stored text.
            if ((w.style & 0x3) == win::CBS_DROPDOWNLIST) {
                const std::string selected =
                    w.selection >= 0 ? w.items[static_cast<std::size_t>(w.selection)] : "";
                if (message == win::WM_GETTEXTLENGTH) {
                    return static_cast<win::LRESULT>(selected.size());
                }
                if (wParam == 0 || lParam == 0) {
                    return 0;
                }
                // Same truncation as DefWindowProc: at most wParam - 1 bytes, always terminated.
                const std::size_t n = std::min<std::size_t>(selected.size(), wParam - 1);
                std::memcpy(reinterpret_cast<char*>(lParam), selected.data(), n);
                reinterpret_cast<char*>(lParam)[n] = '\0';
                return static_cast<win::LRESULT>(n);
            }
            break;
        default:
            break;
        }
        break;
    case Kind::Progress: {
        // The old position is kept both to answer position messages and to notice whether anything
        // changed.
        const int previous = w.position;
        switch (message) {
        case win::PBM_SETRANGE:
        case win::PBM_SETRANGE32: {
            const win::LRESULT old = (w.low & 0xFFFF) | ((w.high & 0xFFFF) << 16);
            if (message == win::PBM_SETRANGE) {
                // PBM_SETRANGE packs low and high as 16-bit halves of lParam; PBM_SETRANGE32
                // passes them whole.
                w.low = static_cast<int>(lParam & 0xFFFF);
                w.high = static_cast<int>((lParam >> 16) & 0xFFFF);
            } else {
                w.low = static_cast<int>(wParam);
                w.high = static_cast<int>(lParam);
            }
            // The upper bound is max(low, high), so a range with high below low pins the position
            // at low.
            w.position = std::clamp(w.position, w.low, std::max(w.low, w.high));
            (void)old;
            break;
        }
        case win::PBM_SETPOS:
            w.position = std::clamp(static_cast<int>(wParam), w.low, std::max(w.low, w.high));
            break;
        case win::PBM_DELTAPOS:
            // A negative delta arrives as a wrapped WPARAM and turns negative again through the
            // int cast.
            w.position = std::clamp(w.position + static_cast<int>(wParam), w.low, std::max(w.low, w.high));
            break;
        case win::PBM_SETSTEP: {
            const int old = w.step;
            // Answers the previous step.
            w.step = static_cast<int>(wParam);
            return old;
        }
        case win::PBM_STEPIT:
            // Stepping wraps instead of clamping: range 0..100, position 95, step 10 gives 105 and
            // then 0 + (105 - 100) = 5.
            w.position += w.step;
            if (w.position > w.high) {
                w.position = w.low + (w.position - w.high); // the bar wraps round, as the common control does
            }
            break;
        case win::PBM_GETPOS:
            return w.position;
        case win::PBM_GETRANGE:
            // Nonzero wParam asks for the low limit, zero for the high limit.
            return wParam != 0 ? w.low : w.high;
        default:
            return DefWindowProc(self, message, wParam, lParam);
        }
        if (w.position != previous) {
            // Coalesced: the log sees a new tenth of the range, the ends and nothing between.
            const int span = std::max(1, w.high - w.low);
            // Example with range 0..200: position 37 is decile 1; if 25 was logged last, also
            // decile 1, the step is not logged, but 40 reaches decile 2 and is. A negative
            // loggedPosition counts as nothing logged yet.
            const int decile = (w.position - w.low) * 10 / span;
            const int loggedDecile = w.loggedPosition < 0 ? -1 : (w.loggedPosition - w.low) * 10 / span;
            const bool log = decile != loggedDecile || w.position == w.low || w.position == w.high;
            if (log) {
                w.loggedPosition = w.position;
            }
            // An unlogged step still passes a non-object value with no key, which Changed counts
            // as a change, restarting the patience clock, without writing an entry.
            Changed(w, log ? "position" : nullptr, log ? EventLog::Fields(w.position) : EventLog::Fields());
        }
        // Position messages answer the previous position; range messages answer 0.
        return message == win::PBM_SETPOS || message == win::PBM_DELTAPOS || message == win::PBM_STEPIT
                   ? previous
                   : 0;
    }
    case Kind::Dialog:
        return DialogProc(w, message, wParam, lParam);
    default:
        break;
    }
    return DefWindowProc(self, message, wParam, lParam);
}

// ---------------------------------------------------------------------------------------
// State, text and the log.

int WindowManager::CodePageOf(const Window& w) const {
    // A child control with a known font uses the code page of that font's character set, falling
    // back to the system page.
    if (w.Child()) {
        if (const win::LOGFONTA* font = FontOf(w.handle)) {
            return sim::CodePageOf(font->lfCharSet, ansiCodePage_);
        }
    }
    // Captions and message texts are drawn in the system's own font and code page.
    return ansiCodePage_;
}

std::string WindowManager::Decode(const Window& w, const std::string& bytes) const {
    // Turns stored bytes into text using the code page chosen for this window.
    return DecodeText(bytes, CodePageOf(w));
}

void WindowManager::AddText(EventLog::Fields& fields, const char* key, const Window& w,
                            const std::string& bytes) const {
    // Non-ASCII text is also kept as hex under key + "_hex", so the log holds the exact bytes
    // alongside the decoding.
    fields[key] = Decode(w, bytes);
    if (!IsAscii(bytes)) {
        fields[std::string(key) + "_hex"] = HexBytes(bytes);
    }
}

void WindowManager::StoreText(Window& w, const std::string& text) {
    // Setting the same text logs nothing and counts no change.
    if (w.text == text) {
        return;
    }
    w.text = text;
    // Top-level captions log window-text only while visible and restart the patience clock; child
    // text goes through Changed, which drops controls that are not shown.
    if (!w.Child()) {
        if (w.Visible()) {
            EventLog::Fields fields{{"window", Key(w.handle)}, {"class", w.className}};
            AddText(fields, "caption", w, text);
            machine_.Log().Add("window-text", fields);
            w.lastChange = ++changes_;
            unansweredSince_.reset();
        }
        return;
    }
    // An object value makes Changed merge "text" into the top level of the entry.
    EventLog::Fields value = EventLog::Fields::object();
    AddText(value, "text", w, text);
    Changed(w, nullptr, value);
}

void WindowManager::Changed(Window& w, const char* what, const EventLog::Fields& value) {
    // Controls that are not shown are ignored, except for "visible" changes, so hiding a control
    // is still recorded although it is no longer shown.
    Window* top = TopLevelOf(w.handle);
    if (top == nullptr || (!ShownToUser(w) && !(what != nullptr && std::strcmp(what, "visible") == 0))) {
        return;
    }
    if (!top->Visible()) {
        return;
    }
    // The change is counted on the top-level window; only an enabled top-level window restarts the
    // patience clock.
    top->lastChange = ++changes_;
    if (top->Enabled()) {
        unansweredSince_.reset();
    }
    if (what == nullptr && !value.is_object()) {
        return; // counted as a change, not logged
    }
    EventLog::Fields fields = EventLog::Fields::object();
    AddText(fields, "window", *top, top->text);
    fields["control"] = ControlName(w.handle);
    fields["class"] = w.className;
    // With a key the value goes under it; without one, an object's members are merged in.
    if (what != nullptr) {
        fields[what] = value;
    } else {
        for (const auto& [k, v] : value.items()) {
            fields[k] = v;
        }
    }
    machine_.Log().Add("control", fields);
}

std::string WindowManager::ControlName(win::HWND window) {
    // Names are tried in order: built-in name, the control's own registered procedure, then the
    // parent's procedure, each asked with the control's handle in wParam; no positive answer gives
    // an empty name.
    Window* w = Find(window);
    if (w == nullptr) {
        return {};
    }
    if (!w->builtInName.empty()) {
        return w->builtInName;
    }
    // Zeroed so an answer that writes fewer bytes than it reports still ends in a terminator.
    char name[kNameLength] = {};
    const auto asked = reinterpret_cast<win::WPARAM>(window);
    const auto buffer = reinterpret_cast<win::LPARAM>(name);
    if (w->kind == Kind::Registered && Call(window, win::WM_GETCONTROLNAME, asked, buffer) > 0) {
        return name;
    }
    if (w->Child() && Call(w->parent, win::WM_GETCONTROLNAME, asked, buffer) > 0) {
        return name;
    }
    return {};
}

EventLog::Fields WindowManager::ControlFields(Window& c) {
    EventLog::Fields f = EventLog::Fields::object();
    f["name"] = ControlName(c.handle);
    f["class"] = c.className;
    // A combo box reports its selected item as its text, matching CurrentScreen.
    AddText(f, "text", c,
            c.kind == Kind::ComboBox && c.selection >= 0 ? c.items[static_cast<std::size_t>(c.selection)]
                                                         : c.text);
    if (!c.Enabled()) {
        f["disabled"] = true;
    }
    if (c.kind == Kind::ComboBox) {
        auto items = EventLog::Fields::array();
        for (const auto& item : c.items) {
            items.push_back(Decode(c, item));
        }
        f["items"] = items;
        f["selection"] = c.selection;
    }
    if (c.kind == Kind::Progress) {
        f["position"] = c.position;
        // The range is written only when it differs from 0..100.
        if (c.low != 0 || c.high != 100) {
            f["range"] = {c.low, c.high};
        }
    }
    return f;
}

EventLog::Fields WindowManager::Snapshot(Window& w) {
    EventLog::Fields f{{"window", Key(w.handle)}, {"class", w.className}};
    AddText(f, "caption", w, w.text);
    f["owner"] = w.owner != nullptr ? nlohmann::ordered_json(Key(w.owner)) : nlohmann::ordered_json(nullptr);
    f["topmost"] = (w.exStyle & win::WS_EX_TOPMOST) != 0;
    f["closeBox"] = CloseBox(w);
    auto controls = EventLog::Fields::array();
    // Controls are walked breadth first; a hidden control is skipped together with its whole
    // subtree, since its children are never queued.
    std::vector<win::HWND> pending(w.children.begin(), w.children.end());
    for (std::size_t i = 0; i < pending.size(); ++i) {
        Window* c = Find(pending[i]);
        if (c == nullptr || !c->Visible()) {
            continue;
        }
        controls.push_back(ControlFields(*c));
        pending.insert(pending.end(), c->children.begin(), c->children.end());
    }
    f["controls"] = controls;
    return f;
}

std::string WindowManager::CloseBox(const Window& w) const {
    // "none" without WS_SYSMENU; otherwise the Close entry's grayed or disabled bits decide.
    if ((w.style & win::WS_SYSMENU) == 0) {
        return "none";
    }
    for (const auto& item : w.menu) {
        if (item.id == win::SC_CLOSE) {
            return (item.flags & (win::MF_GRAYED | win::MF_DISABLED)) != 0 ? "disabled" : "enabled";
        }
    }
    return "disabled"; // a system menu without its Close command greys the close box
}

void WindowManager::SetVisible(Window& w, bool visible) {
    // No-op when the state is unchanged. The style is updated before WM_SHOWWINDOW so the
    // procedure sees the new state, and the window is looked up again afterwards.
    if (w.Visible() == visible) {
        return;
    }
    w.style = visible ? (w.style | win::WS_VISIBLE) : (w.style & ~win::WS_VISIBLE);
    const win::HWND handle = w.handle;
    Call(handle, win::WM_SHOWWINDOW, visible ? 1 : 0, 0);
    Window* self = Find(handle);
    if (self == nullptr) {
        return;
    }
    // Children are reported through Changed with the "visible" key, which passes the shown check
    // even while hiding.
    if (self->Child()) {
        Changed(*self, "visible", visible);
        return;
    }
    // Showing or hiding a top-level window counts as a change and restarts the patience clock.
    self->lastChange = ++changes_;
    unansweredSince_.reset();
    if (visible) {
        self->needsPaint = true;
        // Shown windows come to the top of their band (topmost windows above the rest).
        std::erase(zOrder_, handle);
        const bool topmost = (self->exStyle & win::WS_EX_TOPMOST) != 0;
        // A topmost window goes to the very front; any other skips past the leading topmost
        // windows. With [T1, T2, A, B] and B not topmost, showing B gives [T1, T2, B, A]. Hiding
        // leaves the order alone.
        auto at = zOrder_.begin();
        if (!topmost) {
            while (at != zOrder_.end() && Find(*at) != nullptr &&
                   (Find(*at)->exStyle & win::WS_EX_TOPMOST) != 0) {
                ++at;
            }
        }
        zOrder_.insert(at, handle);
        // The whole window, including its shown controls, is logged at the moment it appears.
        machine_.Log().Add("window-show", Snapshot(*self));
    } else {
        EventLog::Fields fields{{"window", Key(handle)}, {"class", self->className}};
        AddText(fields, "caption", *self, self->text);
        fields["destroyed"] = false;
        machine_.Log().Add("window-hide", fields);
    }
}

// ---------------------------------------------------------------------------------------
// Window state functions.

win::BOOL WindowManager::IsWindow(win::HWND window) const {
    return Find(window) != nullptr ? win::TRUE : win::FALSE;
}

win::BOOL WindowManager::IsWindowVisible(win::HWND window) const {
    const Window* w = Find(window);
    // Goes by ShownToUser, so a visible child of a hidden window reports FALSE.
    return w != nullptr && ShownToUser(*w) ? win::TRUE : win::FALSE;
}

win::BOOL WindowManager::IsWindowEnabled(win::HWND window) const {
    const Window* w = Find(window);
    return w != nullptr && w->Enabled() ? win::TRUE : win::FALSE;
}

win::BOOL WindowManager::ShowWindow(win::HWND window, int command) {
    Window* w = FindOrFail(window);
    if (w == nullptr) {
        return win::FALSE;
    }
    const bool wasVisible = w->Visible();
    // Every command except SW_HIDE shows the window; the answer is the previous visibility.
    SetVisible(*w, command != win::SW_HIDE);
    return wasVisible ? win::TRUE : win::FALSE;
}

win::BOOL WindowManager::EnableWindow(win::HWND window, win::BOOL enable) {
    Window* w = FindOrFail(window);
    if (w == nullptr) {
        return win::FALSE;
    }
    // The answer says whether the window was disabled before. A call that keeps the state returns
    // at once, with no WM_ENABLE and nothing counted.
    const bool wasDisabled = !w->Enabled();
    if (wasDisabled == (enable == win::FALSE)) {
        return wasDisabled ? win::TRUE : win::FALSE;
    }
    w->style = enable != 0 ? (w->style & ~win::WS_DISABLED) : (w->style | win::WS_DISABLED);
    Call(window, win::WM_ENABLE, enable != 0 ? 1 : 0, 0);
    if (Window* self = Find(window)) {
        if (self->Child()) {
            Changed(*self, "enabled", enable != 0);
        } else {
            // Enabling or disabling a top-level window is counted but not logged and does not
            // restart the patience clock.
            self->lastChange = ++changes_;
        }
    }
    return wasDisabled ? win::TRUE : win::FALSE;
}

win::BOOL WindowManager::SetWindowText(win::HWND window, win::LPCSTR text) {
    if (FindOrFail(window) == nullptr) {
        return win::FALSE;
    }
    // Goes through WM_SETTEXT so a registered procedure can intercept; TRUE when the procedure
    // answers nonzero.
    return SendMessage(window, win::WM_SETTEXT, 0, reinterpret_cast<win::LPARAM>(text)) != 0 ? win::TRUE
                                                                                             : win::FALSE;
}

int WindowManager::GetWindowText(win::HWND window, win::LPSTR buffer, int size) {
    if (FindOrFail(window) == nullptr || buffer == nullptr || size <= 0) {
        return 0;
    }
    // The size, terminator included, travels as WPARAM, so at most size - 1 bytes are copied.
    return static_cast<int>(SendMessage(window, win::WM_GETTEXT, static_cast<win::WPARAM>(size),
                                        reinterpret_cast<win::LPARAM>(buffer)));
}

int WindowManager::GetWindowTextLength(win::HWND window) {
    if (FindOrFail(window) == nullptr) {
        return 0;
    }
    return static_cast<int>(SendMessage(window, win::WM_GETTEXTLENGTH, 0, 0));
}

win::BOOL WindowManager::SetWindowPos(win::HWND window, win::HWND insertAfter, int x, int y, int width,
                                      int height, win::UINT flags) {
    Window* w = FindOrFail(window);
    if (w == nullptr) {
        return win::FALSE;
    }
    // SWP_NOMOVE and SWP_NOSIZE leave the stored position and size untouched.
    if ((flags & win::SWP_NOMOVE) == 0) {
        w->x = x;
        w->y = y;
    }
    if ((flags & win::SWP_NOSIZE) == 0) {
        w->width = width;
        w->height = height;
    }
    // For top-level windows the z-order part only switches the topmost style and logs that switch
    // while visible; zOrder_ itself is reordered only when SetVisible shows a window.
    if ((flags & win::SWP_NOZORDER) == 0 && !w->Child()) {
        const bool wasTopmost = (w->exStyle & win::WS_EX_TOPMOST) != 0;
        if (insertAfter == win::HWND_TOPMOST) {
            w->exStyle |= win::WS_EX_TOPMOST;
        } else if (insertAfter == win::HWND_NOTOPMOST) {
            w->exStyle &= ~win::WS_EX_TOPMOST;
        }
        const bool topmost = (w->exStyle & win::WS_EX_TOPMOST) != 0;
        if (topmost != wasTopmost && w->Visible()) {
            EventLog::Fields fields{{"window", Key(window)}};
            AddText(fields, "caption", *w, w->text);
            fields["topmost"] = topmost;
            machine_.Log().Add("window-topmost", fields);
        }
    }
    // SWP_SHOWWINDOW wins when both show and hide flags are given.
    if ((flags & win::SWP_SHOWWINDOW) != 0) {
        SetVisible(*w, true);
    } else if ((flags & win::SWP_HIDEWINDOW) != 0) {
        SetVisible(*w, false);
    }
    return win::TRUE;
}

win::BOOL WindowManager::GetWindowRect(win::HWND window, win::RECT* rect) {
    Window* w = FindOrFail(window);
    if (w == nullptr || rect == nullptr) {
        return win::FALSE;
    }
    int x = w->x;
    int y = w->y;
    // Child coordinates are relative to the parent's client area, so the top-level ancestor adds
    // its frame. Example: a top-level window at (100, 50) with sizing frame and caption has frame
    // left -4 and top -23, so a child at (10, 10) gets (114, 83).
    for (Window* p = w->Child() ? Find(w->parent) : nullptr; p != nullptr;
         p = p->Child() ? Find(p->parent) : nullptr) {
        win::RECT frame{0, 0, 0, 0};
        if (!p->Child()) {
            AdjustWindowRectEx(&frame, p->style, win::FALSE, p->exStyle);
        }
        x += p->x - frame.left;
        y += p->y - frame.top;
    }
    *rect = {x, y, x + w->width, y + w->height};
    return win::TRUE;
}

win::BOOL WindowManager::GetClientRect(win::HWND window, win::RECT* rect) {
    Window* w = FindOrFail(window);
    if (w == nullptr || rect == nullptr) {
        return win::FALSE;
    }
    win::RECT frame{0, 0, 0, 0};
    // Only top-level windows have a frame. Example: 300 by 200 with sizing frame and caption loses
    // 8 in width and 27 in height, giving 292 by 173; sizes never go below 0.
    if (!w->Child()) {
        AdjustWindowRectEx(&frame, w->style, win::FALSE, w->exStyle);
    }
    *rect = {0, 0, std::max(0, w->width - (frame.right - frame.left)),
             std::max(0, w->height - (frame.bottom - frame.top))};
    return win::TRUE;
}

win::BOOL WindowManager::AdjustWindowRectEx(win::RECT* rect, win::DWORD style, win::BOOL menu,
                                            win::DWORD exStyle) {
    if (rect == nullptr) {
        SetError(win::ERROR_INVALID_PARAMETER);
        return win::FALSE;
    }
    // Frames of the simulated screen: sizing border 4, dialog border 3, thin border 1,
    // caption 19 (tool windows 16), menu bar 19.
    int border = 0;
    // Sizing frame wins over dialog frame, which wins over thin border. Since WS_CAPTION includes
    // WS_DLGFRAME, a captioned window without sizing frame gets border 3.
    if ((style & win::WS_THICKFRAME) != 0) {
        border = 4;
    } else if ((style & win::WS_DLGFRAME) != 0 || (exStyle & win::WS_EX_DLGMODALFRAME) != 0) {
        border = 3;
    } else if ((style & win::WS_BORDER) != 0) {
        border = 1;
    }
    int caption = 0;
    // A caption is added only when both bits of WS_CAPTION are present; the menu flag adds another
    // 19 on top.
    if ((style & win::WS_CAPTION) == win::WS_CAPTION) {
        caption = (exStyle & win::WS_EX_TOOLWINDOW) != 0 ? 16 : kCaptionHeight;
    }
    rect->left -= border;
    rect->right += border;
    rect->top -= border + caption + (menu != 0 ? 19 : 0);
    rect->bottom += border;
    return win::TRUE;
}

int WindowManager::GetSystemMetrics(int index) const {
    // Only the screen size is known; every other index answers 0.
    switch (index) {
    case win::SM_CXSCREEN:
        return kScreenWidth;
    case win::SM_CYSCREEN:
        return kScreenHeight;
    default:
        return 0;
    }
}

win::HWND WindowManager::SetFocus(win::HWND window) {
    // A null window clears focus; an unknown handle leaves focus as it is and answers null. No
    // focus messages are sent.
    if (window != nullptr && FindOrFail(window) == nullptr) {
        return nullptr;
    }
    const win::HWND previous = focus_;
    focus_ = window;
    return previous;
}

win::HWND WindowManager::GetFocus() const {
    return focus_;
}

win::BOOL WindowManager::InvalidateRect(win::HWND window) {
    // A null window answers FALSE without setting an error. The flag makes PostDue post one
    // WM_PAINT later.
    Window* w = window != nullptr ? FindOrFail(window) : nullptr;
    if (w == nullptr) {
        return win::FALSE;
    }
    w->needsPaint = true;
    return win::TRUE;
}

// ---------------------------------------------------------------------------------------
// The system menu: its handle is the window's handle with the lowest bit set.

win::HMENU WindowManager::GetSystemMenu(win::HWND window, win::BOOL revert) {
    // Windows without WS_SYSMENU have no system menu. Revert rebuilds the default entries and
    // answers null.
    Window* w = FindOrFail(window);
    if (w == nullptr || (w->style & win::WS_SYSMENU) == 0) {
        return nullptr;
    }
    if (revert != 0) {
        w->menu = DefaultSystemMenu(*w);
        return nullptr;
    }
    return Handle<win::HMENU>(Key(window) | 1);
}

win::BOOL WindowManager::DeleteMenu(win::HMENU menu, win::UINT position, win::UINT flags) {
    // The window is found by clearing the low bit; a handle without that bit, such as a plain
    // window handle, is rejected.
    Window* w = Find(Handle<win::HWND>(Key(menu) & ~std::uintptr_t{1}));
    if (w == nullptr || (Key(menu) & 1) == 0) {
        SetError(kErrorInvalidMenuHandle);
        return win::FALSE;
    }
    // The close box state is compared before and after, so only a real change logs
    // window-closebox.
    const std::string before = CloseBox(*w);
    // MF_BYPOSITION picks by index; otherwise position is read as a command id and the first
    // matching entry is removed.
    if ((flags & win::MF_BYPOSITION) != 0) {
        if (position >= w->menu.size()) {
            SetError(1456); // ERROR_MENU_ITEM_NOT_FOUND
            return win::FALSE;
        }
        w->menu.erase(w->menu.begin() + position);
    } else {
        auto it =
            std::find_if(w->menu.begin(), w->menu.end(), [&](const MenuItem& m) { return m.id == position; });
        if (it == w->menu.end()) {
            SetError(1456);
            return win::FALSE;
        }
        w->menu.erase(it);
    }
    if (CloseBox(*w) != before && w->Visible()) {
        EventLog::Fields fields{{"window", Key(w->handle)}};
        AddText(fields, "caption", *w, w->text);
        fields["closeBox"] = CloseBox(*w);
        machine_.Log().Add("window-closebox", fields);
    }
    return win::TRUE;
}

win::BOOL WindowManager::EnableMenuItem(win::HMENU menu, win::UINT item, win::UINT flags) {
    // Menu handles decode as in DeleteMenu; a bad handle answers -1.
    Window* w = Find(Handle<win::HWND>(Key(menu) & ~std::uintptr_t{1}));
    if (w == nullptr || (Key(menu) & 1) == 0) {
        SetError(kErrorInvalidMenuHandle);
        return -1;
    }
    MenuItem* target = nullptr;
    if ((flags & win::MF_BYPOSITION) != 0) {
        target = item < w->menu.size() ? &w->menu[item] : nullptr;
    } else {
        // By command, the last matching entry wins.
        for (auto& m : w->menu) {
            if (m.id == item) {
                target = &m;
            }
        }
    }
    // A missing entry answers -1 without setting an error.
    if (target == nullptr) {
        return -1;
    }
    // Only MF_GRAYED and MF_DISABLED are changed; the answer is the previous pair of those bits.
    const win::UINT previous = target->flags & (win::MF_GRAYED | win::MF_DISABLED);
    target->flags = (target->flags & ~(win::MF_GRAYED | win::MF_DISABLED)) |
                    (flags & (win::MF_GRAYED | win::MF_DISABLED));
    return static_cast<win::BOOL>(previous);
}

int WindowManager::GetMenuItemCount(win::HMENU menu) {
    Window* w = Find(Handle<win::HWND>(Key(menu) & ~std::uintptr_t{1}));
    if (w == nullptr || (Key(menu) & 1) == 0) {
        SetError(kErrorInvalidMenuHandle);
        return -1;
    }
    return static_cast<int>(w->menu.size());
}

win::UINT WindowManager::GetMenuItemID(win::HMENU menu, int position) {
    Window* w = Find(Handle<win::HWND>(Key(menu) & ~std::uintptr_t{1}));
    // Any miss answers 0xFFFFFFFF without setting an error.
    if (w == nullptr || position < 0 || static_cast<std::size_t>(position) >= w->menu.size()) {
        return 0xFFFFFFFF;
    }
    return w->menu[static_cast<std::size_t>(position)].id;
}

win::HWND WindowManager::FindWindow(win::LPCSTR className, win::LPCSTR windowName) {
    // The caption must equal the window's text byte for byte.
    for (auto h : zOrder_) {
        const Window* w = Find(h);
        if (w == nullptr || w->destroying) {
            continue;
        }
        if (className != nullptr && Lower(className) != Lower(w->className)) {
            continue;
        }
        if (windowName != nullptr && w->text != windowName) {
            continue;
        }
        return h;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Timers.

win::UINT_PTR WindowManager::SetTimer(win::HWND window, win::UINT_PTR id, win::UINT elapse,
                                      win::TIMERPROC proc) {
    win::DWORD thread = CurrentThread();
    // Window timers keep the caller's id and must be set from the window's own thread.
    if (window != nullptr) {
        Window* w = FindOrFail(window);
        if (w == nullptr) {
            return 0;
        }
        if (w->thread != thread) {
            SetError(win::ERROR_ACCESS_DENIED);
            return 0;
        }
    } else {
        // A thread timer reuses an id it already owns; id 0 or an unknown id gets a fresh one from
        // nextTimerId_.
        const bool known = std::any_of(timers_.begin(), timers_.end(), [&](const Timer& t) {
            return t.window == nullptr && t.id == id && id != 0;
        });
        if (!known) {
            id = nextTimerId_++;
        }
    }
    // Setting an existing window and id pair replaces that timer and restarts its interval.
    std::erase_if(timers_, [&](const Timer& t) { return t.window == window && t.id == id; });
    // Intervals are at least 10 ms, so an elapse of 0 fires every 10 ms; the first tick is due one
    // interval from now.
    const Time interval = static_cast<Time>(std::max<win::UINT>(elapse, 10)) * kMillisecond;
    // postedAt starts at -1, below any change count, so a new timer keeps Settled false until it
    // has been posted once.
    timers_.push_back({window, id, proc, interval, machine_.Clock().Now() + interval, thread, -1});
    // A window timer with id 0 answers 1; every other timer answers its id.
    return window != nullptr && id == 0 ? 1 : id;
}

win::BOOL WindowManager::KillTimer(win::HWND window, win::UINT_PTR id) {
    // Thread timers match on a null window, so killing one needs a null window and the id SetTimer
    // returned.
    auto it = std::find_if(timers_.begin(), timers_.end(),
                           [&](const Timer& t) { return t.window == window && t.id == id; });
    if (it == timers_.end()) {
        SetError(win::ERROR_INVALID_PARAMETER);
        return win::FALSE;
    }
    // A killed timer's pending tick is gone too: ticks are made when the queue is read.
    if (auto* queue = queues_.queue(it->thread)) {
        std::erase_if(*queue, [&](const win::MSG& m) {
            return m.message == win::WM_TIMER && m.hwnd == window && m.wParam == id;
        });
    }
    timers_.erase(it);
    return win::TRUE;
}

// Paints and ticks are made only into an empty queue, so posted messages are always read first.
// Paints come first; when any paint is posted the timers wait for the next call.
bool WindowManager::PostDue(win::DWORD thread) {
    auto* queue = queues_.queue(thread);
    if (queue == nullptr || !queue->empty()) {
        return false;
    }
    bool posted = false;
    for (auto h : zOrder_) {
        std::vector<win::HWND> pending{h};
        // Each top-level window and its descendants are walked breadth first; windows of other
        // threads are skipped with their subtrees.
        for (std::size_t i = 0; i < pending.size(); ++i) {
            Window* w = Find(pending[i]);
            if (w == nullptr || w->thread != thread) {
                continue;
            }
            if (w->needsPaint && ShownToUser(*w)) {
                w->needsPaint = false;
                PostMessage(w->handle, win::WM_PAINT, 0, 0);
                posted = true;
            }
            pending.insert(pending.end(), w->children.begin(), w->children.end());
        }
    }
    if (posted) {
        return true;
    }
    const Time now = machine_.Clock().Now();
    for (auto& t : timers_) {
        if (t.thread != thread || t.due > now) {
            continue;
        }
        const auto time = static_cast<win::DWORD>(now / kMillisecond);
        // One tick per timer per call, however many intervals were missed.
        queue->push_back(
            win::MSG{t.window, win::WM_TIMER, t.id, reinterpret_cast<win::LPARAM>(t.proc), time, {0, 0}});
        // Records the change count at posting, which Settled compares with the latest interactive
        // change.
        t.postedAt = changes_;
        // Missed intervals collapse: interval 100 ms, due at 1000 ms and now 1350 ms gives one
        // message and a new due time of 1400 ms.
        while (t.due <= now) {
            t.due += t.interval;
        }
        posted = true;
    }
    return posted;
}

win::DWORD WindowManager::GetQueueStatus(win::UINT flags) {
    // PostDue runs first so due paints and timers count as queued.
    const win::DWORD thread = CurrentThread();
    PostDue(thread);
    auto* queue = queues_.queue(thread);
    if (queue == nullptr || queue->empty()) {
        return 0;
    }
    // Only QS_POSTMESSAGE is ever reported, in both halves, masked by flags: asking for
    // QS_POSTMESSAGE with a non-empty queue gives QS_POSTMESSAGE << 16 | QS_POSTMESSAGE.
    const win::DWORD kinds = win::QS_POSTMESSAGE;
    return ((kinds << 16) | kinds) & (flags | (flags << 16));
}

// ---------------------------------------------------------------------------------------
// Waiting for input and the operator.

std::int64_t WindowManager::LastInteractiveChange() const {
    // The highest change count among visible, enabled top-level windows; 0 when there are none.
    std::int64_t last = 0;
    for (auto h : zOrder_) {
        const Window* w = Find(h);
        if (w != nullptr && w->Visible() && w->Enabled()) {
            last = std::max(last, w->lastChange);
        }
    }
    return last;
}

bool WindowManager::Settled(win::DWORD thread) const {
    // Not settled while an operator wait is still running.
    if (operatorWake_ && machine_.Clock().Now() < *operatorWake_) {
        return false;
    }
    const std::int64_t last = LastInteractiveChange();
    // Settled when every timer of this thread was posted at or after the last interactive change,
    // so the program's timers have had a chance to react: last change 7 and a timer posted at 5
    // means not yet.
    return std::all_of(timers_.begin(), timers_.end(),
                       [&](const Timer& t) { return t.thread != thread || t.postedAt >= last; });
}

Screen WindowManager::CurrentScreen() {
    Screen screen;
    // Copied because ControlName can run program procedures that change the window list. Disabled
    // windows are included; callers filter them.
    const std::vector<win::HWND> order = zOrder_;
    for (auto h : order) {
        Window* w = Find(h);
        if (w == nullptr || !w->Visible() || w->destroying) {
            continue;
        }
        ScreenWindow sw;
        sw.handle = h;
        sw.className = w->className;
        sw.caption = Decode(*w, w->text);
        sw.enabled = w->Enabled();
        sw.topmost = (w->exStyle & win::WS_EX_TOPMOST) != 0;
        sw.closeBox = CloseBox(*w);
        // Controls are collected breadth first; hidden controls are skipped with their subtrees.
        std::vector<win::HWND> pending(w->children.begin(), w->children.end());
        for (std::size_t i = 0; i < pending.size(); ++i) {
            Window* c = Find(pending[i]);
            if (c == nullptr || !c->Visible()) {
                continue;
            }
            ScreenControl sc;
            sc.handle = c->handle;
            sc.name = ControlName(c->handle);
            sc.className = c->className;
            sc.text = Decode(*c, c->kind == Kind::ComboBox && c->selection >= 0
                                     ? c->items[static_cast<std::size_t>(c->selection)]
                                     : c->text);
            sc.enabled = c->Enabled();
            sc.visible = true;
            // Group boxes are button kind but are not offered as clickable buttons.
            sc.button = c->kind == Kind::Button && (c->style & 0xF) != win::BS_GROUPBOX;
            if (c->kind == Kind::ComboBox) {
                std::vector<std::string> items;
                for (const auto& item : c->items) {
                    items.push_back(Decode(*c, item));
                }
                sc.items = std::move(items);
                sc.selection = c->selection;
            }
            if (c->kind == Kind::Progress) {
                sc.position = c->position;
            }
            sw.controls.push_back(std::move(sc));
            pending.insert(pending.end(), c->children.begin(), c->children.end());
        }
        screen.push_back(std::move(sw));
    }
    return screen;
}

std::string WindowManager::DescribeScreen(const Screen& screen) const {
    std::string text;
    for (const auto& w : screen) {
        // Only enabled windows are described, in front-to-back order, e.g. window "Save" (class
        // #32770) showing Button "Yes", Static "Done?" (disabled).
        if (!w.enabled) {
            continue;
        }
        if (!text.empty()) {
            text += "; ";
        }
        text += "window \"" + w.caption + "\" (class " + w.className + ")";
        std::string controls;
        for (const auto& c : w.controls) {
            // Controls with neither text nor name are left out; a control without a name is shown
            // by its class.
            if (c.text.empty() && c.name.empty()) {
                continue;
            }
            if (!controls.empty()) {
                controls += ", ";
            }
            controls +=
                (c.name.empty() ? c.className : c.name) + (c.text.empty() ? "" : " \"" + c.text + "\"");
            if (!c.enabled) {
                controls += " (disabled)";
            }
        }
        if (!controls.empty()) {
            text += " showing " + controls;
        }
    }
    return text;
}

void WindowManager::Fail(const std::string& why) {
    // Only the first reason is kept and logged; every call throws, always with that first reason.
    if (failure_.empty()) {
        failure_ = why;
        machine_.Log().Add("operator-error", {{"message", why}});
    }
    throw OperatorError(failure_);
}

WindowManager::Consulted WindowManager::Consult(win::DWORD thread) {
    (void)thread;
    const Time now = machine_.Clock().Now();
    Screen screen = CurrentScreen();
    std::erase_if(screen, [](const ScreenWindow& w) { return !w.enabled; });
    // An empty screen does not start the patience clock.
    if (screen.empty()) {
        return Consulted::Waiting; // nothing on screen: the program waits for something else
    }
    if (!operator_) {
        // With no operator, or no decision, the patience clock starts at the first unanswered
        // call.
        if (!unansweredSince_) {
            unansweredSince_ = now;
        }
        return Consulted::Unanswered;
    }
    const Decision d = operator_->Decide(screen, now);
    if (d.action == Decision::Action::None) {
        if (!unansweredSince_) {
            unansweredSince_ = now;
        }
        return Consulted::Unanswered;
    }
    Window* target = Find(d.window);
    const bool needsControl = d.action == Decision::Action::Click || d.action == Decision::Action::Select;
    // A decision naming a vanished window or control is Unanswered without starting the patience
    // clock.
    if (target == nullptr || (needsControl && Find(d.control) == nullptr)) {
        return Consulted::Unanswered;
    }
    EventLog::Fields fields = EventLog::Fields::object();
    AddText(fields, "window", *target, target->text);
    fields["by"] = d.by;
    switch (d.action) {
    case Decision::Action::Click:
        fields["action"] = "click";
        fields["control"] = ControlName(d.control);
        // Actions are posted, not run, so the program sees them when it reads its queue. BM_CLICK
        // turns into BN_CLICKED only for built-in buttons that are enabled.
        PostMessage(d.control, win::BM_CLICK, 0, 0);
        break;
    case Decision::Action::Select: {
        fields["action"] = "select";
        fields["control"] = ControlName(d.control);
        fields["row"] = d.row;
        Window* combo = Find(d.control);
        // The selection and the CBN_SELCHANGE notification are both posted; when the combo and its
        // parent share a thread queue, the selection lands before the notification is handled.
        PostMessage(d.control, win::CB_SETCURSEL, static_cast<win::WPARAM>(d.row), 0);
        const win::WPARAM command = (combo->id & 0xFFFF) | (win::WPARAM{win::CBN_SELCHANGE} << 16);
        PostMessage(combo->parent, win::WM_COMMAND, command, reinterpret_cast<win::LPARAM>(d.control));
        break;
    }
    case Decision::Action::Close:
        fields["action"] = "close";
        PostMessage(d.window, win::WM_SYSCOMMAND, win::SC_CLOSE, 0);
        break;
    case Decision::Action::Key:
        fields["action"] = "key";
        // Any key other than VK_RETURN is logged as Esc.
        fields["key"] = d.key == win::VK_RETURN ? "Enter" : "Esc";
        PostMessage(d.window, win::WM_KEYDOWN, d.key, 0);
        break;
    case Decision::Action::Wait:
        fields["action"] = "wait";
        fields["ms"] = d.wait / kMillisecond;
        machine_.Log().Add("operator", fields);
        // Settled stays false until the wake time, and the wait counts against patience because
        // the patience clock keeps or starts running.
        operatorWake_ = now + d.wait;
        if (!unansweredSince_) {
            unansweredSince_ = now;
        }
        return Consulted::Waiting;
    case Decision::Action::None:
        break;
    }
    machine_.Log().Add("operator", fields);
    // A real action ends any operator wait and restarts the patience clock from scratch.
    operatorWake_.reset();
    unansweredSince_.reset();
    return Consulted::Acted;
}

win::BOOL WindowManager::WaitMessage() {
    // Loop order: rethrow an earlier failure, return when a message or quit is pending or PostDue
    // made one, ask the operator when settled, otherwise block the clock until the earliest timer,
    // operator wake or patience limit.
    const win::DWORD thread = CurrentThread();
    auto* queue = queues_.queue(thread);
    if (queue == nullptr) {
        SetError(win::ERROR_INVALID_PARAMETER);
        return win::FALSE;
    }
    const auto ready = [&] { return !queue->empty() || queues_.quitPending(thread); };
    for (;;) {
        // Once a failure is recorded, every later wait throws the same error.
        if (!failure_.empty()) {
            throw OperatorError(failure_);
        }
        if (ready() || PostDue(thread)) {
            return win::TRUE;
        }
        // An action posts messages, so the next pass finds the queue ready and returns.
        if (Settled(thread) && Consult(thread) == Consulted::Acted) {
            continue;
        }
        const Time now = machine_.Clock().Now();
        std::optional<Time> deadline;
        // Keeps the earliest of all candidate deadlines.
        const auto earlier = [&](Time t) { deadline = deadline ? std::min(*deadline, t) : t; };
        for (const auto& t : timers_) {
            if (t.thread == thread) {
                earlier(t.due);
            }
        }
        if (operatorWake_ && *operatorWake_ > now) {
            earlier(*operatorWake_);
        }
        if (unansweredSince_) {
            const Time limit = *unansweredSince_ + patience_;
            // Patience is measured from the first unanswered consultation: patience 30000 ms and
            // unanswered since 5 s fails at 35 s.
            if (now >= limit) {
                Screen screen = CurrentScreen();
                std::erase_if(screen, [](const ScreenWindow& w) { return !w.enabled; });
                Fail("the program has waited " + std::to_string(patience_ / kMillisecond) +
                     " ms for the user and no operator answer came: " + DescribeScreen(screen) +
                     (operator_ && !operator_->WhyNot().empty() ? " (" + operator_->WhyNot() + ")" : ""));
            }
            earlier(limit);
        }
        try {
            // With no timers, no operator wait and no patience clock there is no deadline; a
            // StuckError then means nothing can ever make this thread ready.
            machine_.Clock().Block(ready, deadline);
        } catch (const StuckError&) {
            Screen screen = CurrentScreen();
            std::erase_if(screen, [](const ScreenWindow& w) { return !w.enabled; });
            if (screen.empty()) {
                Fail("the program waits for input, shows no window and nothing is left to happen");
            }
            Fail("the program waits for the user and no operator answer applies: " + DescribeScreen(screen) +
                 (operator_ && !operator_->WhyNot().empty() ? " (" + operator_->WhyNot() + ")"
                                                            : (operator_ ? "" : " (no operator)")));
        }
    }
}

bool WindowManager::OnIdle() {
    // Acts only for the front-most visible, enabled window, and only when that window's thread has
    // an empty queue; the Settled check is not applied here.
    if (!failure_.empty() || !operator_) {
        return false;
    }
    for (auto h : zOrder_) {
        const Window* w = Find(h);
        if (w == nullptr || !w->Visible() || !w->Enabled()) {
            continue;
        }
        auto* queue = queues_.queue(w->thread);
        if (queue == nullptr || !queue->empty()) {
            return false;
        }
        return Consult(w->thread) == Consulted::Acted;
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// Fonts, device contexts and text metrics.

win::HFONT WindowManager::CreateFontIndirect(const win::LOGFONTA* font) {
    // The font is copied into fonts_ under a new handle stepping by 4; equal fonts still get
    // separate handles.
    if (font == nullptr) {
        SetError(win::ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const auto handle = nextFont_;
    nextFont_ += 4;
    fonts_[handle] = *font;
    return Handle<win::HFONT>(handle);
}

win::BOOL WindowManager::DeleteObject(win::HGDIOBJ object) {
    // The stock font cannot be deleted, and objects that are not known fonts answer FALSE.
    if (object == stockFont_ || fonts_.erase(Key(object)) == 0) {
        return win::FALSE;
    }
    return win::TRUE;
}

win::HDC WindowManager::GetDC(win::HWND window) {
    // A null window is allowed. Each call makes a new device context with the stock font selected.
    if (window != nullptr && FindOrFail(window) == nullptr) {
        return nullptr;
    }
    const auto handle = nextDc_;
    nextDc_ += 4;
    dcs_[handle] = stockFont_;
    return Handle<win::HDC>(handle);
}

int WindowManager::ReleaseDC(win::HWND window, win::HDC dc) {
    (void)window;
    // The window argument plays no part; only the device context is dropped.
    return dcs_.erase(Key(dc)) != 0 ? 1 : 0;
}

win::HGDIOBJ WindowManager::SelectObject(win::HDC dc, win::HGDIOBJ object) {
    auto it = dcs_.find(Key(dc));
    // Only fonts can be selected; the answer is the previously selected font, which may be the
    // stock font.
    if (it == dcs_.end() || fonts_.count(Key(object)) == 0) {
        SetError(win::ERROR_INVALID_HANDLE);
        return nullptr;
    }
    win::HGDIOBJ previous = it->second;
    it->second = object;
    return previous;
}

LogFontMetrics WindowManager::MetricsOf(win::HDC dc) const {
    // Falls back to the default font when the device context is unknown or its font is no longer
    // in fonts_.
    auto it = dcs_.find(Key(dc));
    win::LOGFONTA font = DefaultFont();
    if (it != dcs_.end()) {
        auto f = fonts_.find(Key(it->second));
        if (f != fonts_.end()) {
            font = f->second;
        }
    }
    return MetricsFor(font, ansiCodePage_);
}

win::BOOL WindowManager::GetTextExtentPoint32(win::HDC dc, win::LPCSTR text, int length, win::SIZE* size) {
    // The length counts bytes and must not be negative; null text is allowed only with length 0.
    if (dcs_.count(Key(dc)) == 0 || size == nullptr || (text == nullptr && length > 0) || length < 0) {
        SetError(win::ERROR_INVALID_PARAMETER);
        return win::FALSE;
    }
    const LogFontMetrics m = MetricsOf(dc);
    size->cx = LineWidth(m, std::string_view(text != nullptr ? text : "", static_cast<std::size_t>(length)),
                         false, false);
    // The height is always one line, whatever the text.
    size->cy = m.lineHeight;
    return win::TRUE;
}

win::BOOL WindowManager::GetTextMetrics(win::HDC dc, win::TEXTMETRICA* metrics) {
    if (dcs_.count(Key(dc)) == 0 || metrics == nullptr) {
        SetError(win::ERROR_INVALID_PARAMETER);
        return win::FALSE;
    }
    const LogFontMetrics m = MetricsOf(dc);
    *metrics = win::TEXTMETRICA{};
    metrics->tmHeight = m.lineHeight;
    metrics->tmInternalLeading = m.lineHeight - m.emHeight;
    // Ascent is four fifths of the line height, rounded down: line height 13 gives ascent 10 and
    // descent 3.
    metrics->tmAscent = m.lineHeight * 4 / 5;
    metrics->tmDescent = m.lineHeight - metrics->tmAscent;
    metrics->tmAveCharWidth = m.charWidth;
    metrics->tmMaxCharWidth = 2 * m.charWidth;
    metrics->tmWeight = m.bold ? win::FW_BOLD : win::FW_NORMAL;
    metrics->tmLastChar = 0xFF;
    metrics->tmBreakChar = ' ';
    metrics->tmDefaultChar = '?';
    return win::TRUE;
}

int WindowManager::DrawText(win::HDC dc, win::LPCSTR text, int length, win::RECT* rect, win::UINT format) {
    if (dcs_.count(Key(dc)) == 0 || rect == nullptr || text == nullptr) {
        SetError(win::ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A negative length means the text ends at its terminator.
    const std::size_t n = length < 0 ? std::strlen(text) : static_cast<std::size_t>(length);
    const LogFontMetrics m = MetricsOf(dc);
    // The rectangle's width is the wrap width; nothing is drawn, and the answer is the text height
    // as DrawText returns it.
    const TextExtent extent = MeasureText(m, std::string_view(text, n), format, rect->right - rect->left);
    if ((format & win::DT_CALCRECT) != 0) {
        // As DrawText does: wrapped text of several lines keeps the width it was given
        // (growing only for a word wider than that); one line is measured exactly.
        const bool keepWidth = (format & win::DT_WORDBREAK) != 0 && extent.lines > 1;
        // Example: rect 0..100 with word break, three lines of width 80 keep right at 100; a
        // single line of width 60 sets right to 60.
        rect->right =
            keepWidth ? std::max(rect->right, rect->left + extent.width) : rect->left + extent.width;
        rect->bottom = rect->top + extent.height;
    }
    return extent.height;
}

// ---------------------------------------------------------------------------------------
// Inspection.

std::vector<win::HWND> WindowManager::TopLevelWindows() const {
    // Front to back, hidden windows included.
    return zOrder_;
}

std::vector<win::HWND> WindowManager::Children(win::HWND window) const {
    const Window* w = Find(window);
    // Direct children only, in creation order.
    return w != nullptr ? w->children : std::vector<win::HWND>{};
}

std::string WindowManager::ClassOf(win::HWND window) const {
    const Window* w = Find(window);
    return w != nullptr ? w->className : std::string{};
}

std::string WindowManager::RawText(win::HWND window) const {
    const Window* w = Find(window);
    // The stored bytes, undecoded; Text gives the decoded form.
    return w != nullptr ? w->text : std::string{};
}

std::string WindowManager::Text(win::HWND window) const {
    const Window* w = Find(window);
    return w != nullptr ? Decode(*w, w->text) : std::string{};
}

win::HWND WindowManager::FindControl(win::HWND topLevel, const std::string& name) {
    // Breadth-first search; names may come from program procedures, so this can run program code.
    // The first match wins.
    std::vector<win::HWND> pending = Children(topLevel);
    for (std::size_t i = 0; i < pending.size(); ++i) {
        if (ControlName(pending[i]) == name) {
            return pending[i];
        }
        const auto more = Children(pending[i]);
        pending.insert(pending.end(), more.begin(), more.end());
    }
    return nullptr;
}

win::RECT WindowManager::Bounds(win::HWND window) const {
    const Window* w = Find(window);
    // Stored coordinates as given, relative to the parent for children, unlike GetWindowRect.
    return w != nullptr ? win::RECT{w->x, w->y, w->x + w->width, w->y + w->height} : win::RECT{};
}

win::DWORD WindowManager::Style(win::HWND window) const {
    const Window* w = Find(window);
    return w != nullptr ? w->style : 0;
}

win::DWORD WindowManager::ExStyle(win::HWND window) const {
    const Window* w = Find(window);
    return w != nullptr ? w->exStyle : 0;
}

win::HWND WindowManager::Owner(win::HWND window) const {
    const Window* w = Find(window);
    return w != nullptr ? w->owner : nullptr;
}

std::vector<std::string> WindowManager::Items(win::HWND comboBox) const {
    const Window* w = Find(comboBox);
    return w != nullptr ? w->items : std::vector<std::string>{};
}

int WindowManager::Selection(win::HWND comboBox) const {
    const Window* w = Find(comboBox);
    return w != nullptr ? w->selection : -1;
}

int WindowManager::Position(win::HWND progressBar) const {
    const Window* w = Find(progressBar);
    return w != nullptr ? w->position : 0;
}

std::vector<win::UINT> WindowManager::SystemMenuItems(win::HWND window) const {
    std::vector<win::UINT> ids;
    // Separators appear as id 0.
    if (const Window* w = Find(window)) {
        for (const auto& m : w->menu) {
            ids.push_back(m.id);
        }
    }
    return ids;
}

const win::LOGFONTA* WindowManager::FontOf(win::HWND window) const {
    const Window* w = Find(window);
    if (w == nullptr || w->font == nullptr) {
        return nullptr;
    }
    auto it = fonts_.find(Key(w->font));
    // The pointer refers into fonts_ and is invalid once that font is deleted.
    return it != fonts_.end() ? &it->second : nullptr;
}

} // namespace sim
