/*
 * Keeps the program's simulated windows and their message traffic. Each window is owned by
 * windows_ under its handle key and also indexed in slots_ by its distance from kFirstWindowHandle
 * in steps of kWindowHandleStep, which is how Find locates it. CreateWindowEx looks up the class
 * under its lower-cased name, stores and stacks the window, then calls WM_NCCREATE and WM_CREATE
 * and shows it; DestroyTree removes owned windows, children, timers and links in turn. Call routes
 * registered classes to the program's procedure and all others to BuiltInProc, which falls back on
 * DefWindowProc. SendMessage to another thread queues the message in that thread's sent inbox and
 * blocks until DeliverSentMessages there marks it done; PostMessage appends to the posted queue.
 */
#include "sim/ui/window_manager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sim/core/machine.h"
#include "sim/ui/operator.h"
#include "sim/ui/window_detail.h"

namespace sim {

using namespace window_detail;

// Joins each control's text and, for combo boxes, every item, with a newline after each one. The
// window caption is not included.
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

// The system classes are entered with no procedure, since Call sends every kind but Registered to
// BuiltInProc. Their keys are lower case because every lookup lowers the name first.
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

// A null operator removes the operator. Patience keeps its previous value unless the new operator
// names one.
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

// A valid handle is kFirstWindowHandle plus a multiple of kWindowHandleStep. A value below the
// first handle or off the step gives null, as does a slot that was freed or never filled.
WindowManager::Window* WindowManager::Find(win::HWND window) const {
    const std::uintptr_t key = Key(window);
    if (key < kFirstWindowHandle || (key - kFirstWindowHandle) % kWindowHandleStep != 0) {
        return nullptr;
    }
    const std::uintptr_t slot = (key - kFirstWindowHandle) / kWindowHandleStep;
    return slot < slots_.size() ? slots_[slot] : nullptr;
}

// The counter only grows, so a destroyed window's handle is never given out again and its slot
// stays null.
win::HWND WindowManager::NewHandle() {
    const win::HWND handle = Handle<win::HWND>(nextHandle_);
    nextHandle_ += kWindowHandleStep;
    return handle;
}

// slots_ holds borrowed pointers for Find while windows_ owns the window, so both must be cleared
// together, as DestroyTree does.
win::HWND WindowManager::Keep(std::unique_ptr<Window> w) {
    const win::HWND handle = w->handle;
    const std::uintptr_t slot = (Key(handle) - kFirstWindowHandle) / kWindowHandleStep;
    if (slots_.size() <= slot) {
        slots_.resize(slot + 1, nullptr);
    }
    slots_[slot] = w.get();
    windows_[Key(handle)] = std::move(w);
    return handle;
}

WindowManager::Window* WindowManager::FindOrFail(win::HWND window) {
    Window* w = Find(window);
    if (w == nullptr) {
        SetError(kErrorInvalidWindowHandle);
    }
    return w;
}

// Climbs parent links from a child to its top-level window. An unknown handle, or a parent chain
// that breaks, gives null.
WindowManager::Window* WindowManager::TopLevelOf(win::HWND window) const {
    Window* w = Find(window);
    while (w != nullptr && w->Child()) {
        w = Find(w->parent);
    }
    return w;
}

// True only if the window and every parent up to its top-level window are visible. A chain that
// breaks before reaching a top-level window counts as not shown.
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
    // Names are compared case-insensitively and the built-in classes count as registered, so
    // registering "Button" fails with the class-exists error.
    if (windowClass == nullptr || windowClass->lpszClassName == nullptr ||
        windowClass->lpfnWndProc == nullptr) {
        SetError(win::ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::string key = Lower(windowClass->lpszClassName);
    if (classes_.count(key) != 0) {
        SetError(kErrorClassAlreadyExists);
        return 0;
    }
    classes_[key] = {windowClass->lpszClassName, windowClass->lpfnWndProc, Kind::Registered,
                     windowClass->style};
    // The atom is 0xC000 plus the class count after adding, so with only the six built-in classes
    // the first registered class gets 0xC007.
    return static_cast<win::ATOM>(0xC000 + classes_.size());
}

// A dialog-frame window gets only Move and Close. Any other window gets the full menu: Restore is
// always grayed, and Size, Minimize and Maximize are grayed unless the matching style bit is set.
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

win::HWND WindowManager::CreateWindowEx(win::DWORD exStyle, win::LPCSTR className, win::LPCSTR windowName,
                                        win::DWORD style, int x, int y, int width, int height,
                                        win::HWND parent, win::HMENU menu, win::LPVOID param) {
    auto cls = classes_.find(Lower(className != nullptr ? className : ""));
    if (cls == classes_.end()) {
        SetError(kErrorCannotFindClass);
        return nullptr;
    }
    // A child needs a live parent. For a top-level window the parent argument only names its
    // owner.
    const bool child = (style & win::WS_CHILD) != 0;
    if (child && Find(parent) == nullptr) {
        SetError(kErrorInvalidWindowHandle);
        return nullptr;
    }
    auto w = std::make_unique<Window>();
    w->handle = NewHandle();
    w->kind = cls->second.kind;
    w->className = cls->second.name;
    w->proc = cls->second.proc;
    w->text = StoredText(windowName != nullptr ? windowName : "");
    // WS_VISIBLE is held back, so the window is shown only after WM_CREATE has succeeded.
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
        // For a child, the menu argument carries its control id.
        w->id = Key(menu);
        Find(parent)->children.push_back(w->handle);
    } else {
        // Ownership goes to the top-level window of the given parent, so passing a child makes its
        // top-level window the owner.
        Window* ownerTop = parent != nullptr ? TopLevelOf(parent) : nullptr;
        w->owner = ownerTop != nullptr ? ownerTop->handle : nullptr;
        // A window owned by a topmost window is topmost itself.
        if (ownerTop != nullptr && Topmost(*ownerTop)) {
            w->exStyle |= win::WS_EX_TOPMOST;
        }
        if ((style & win::WS_SYSMENU) != 0) {
            w->menu = DefaultSystemMenu(*w);
        }
    }
    const win::HWND handle = Keep(std::move(w));
    if (!child) {
        // A new top-level window goes to the top of the z-order before its procedure sees any
        // message.
        Restack(handle, win::HWND_TOP);
    }
    win::CREATESTRUCTA create{
        param,      nullptr,   menu,   parent, height, width, y, x, static_cast<win::LONG>(style),
        windowName, className, exStyle};
    // As on Windows, a window whose procedure answers WM_NCCREATE with 0 is not made.
    if (Call(handle, win::WM_NCCREATE, 0, reinterpret_cast<win::LPARAM>(&create)) == 0) {
        DestroyWindow(handle);
        return nullptr;
    }
    // Both creation messages get the same CREATESTRUCTA, filled in its declaration order:
    // parameters, instance, menu, parent, then height, width, y, x. A WM_CREATE answer of -1
    // destroys the window and fails the call.
    if (Call(handle, win::WM_CREATE, 0, reinterpret_cast<win::LPARAM>(&create)) == -1) {
        DestroyWindow(handle);
        SetError(win::ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The procedure may have destroyed the window during creation, so each step looks it up again.
    // A disabled top-level window is shown but not activated.
    if ((style & win::WS_VISIBLE) != 0 && Find(handle) != nullptr) {
        SetVisible(*Find(handle), true);
        if (!child && Find(handle) != nullptr && Find(handle)->Enabled()) {
            Activate(handle);
        }
    }
    return handle;
}

// Destroys the windows this one owns, then this one, sending WM_DESTROY before its children go and
// WM_NCDESTROY after. Finally it drops the window's timers, its parent or z-order link, focus and
// activation, and frees its slot and storage.
void WindowManager::DestroyTree(win::HWND window) {
    Window* w = Find(window);
    if (w == nullptr || w->destroying) {
        return;
    }
    // Marked first, so a reentrant destroy from an owned window or a procedure returns at once.
    // CurrentScreen and AnswerableWindows skip the window from this point.
    w->destroying = true;
    // Owned windows go first, as on Windows.
    if (!w->Child()) {
        std::vector<win::HWND> owned;
        // The owned windows are collected before any is destroyed, because each destruction erases
        // itself from zOrder_.
        for (auto h : zOrder_) {
            if (Find(h) != nullptr && Find(h)->owner == window) {
                owned.push_back(h);
            }
        }
        for (auto h : owned) {
            DestroyTree(h);
        }
    }
    // Only a shown top-level window logs its disappearance and bumps the change counter. That way
    // an operator answer that closes a window is not counted as fruitless.
    if (w->Visible() && !w->Child()) {
        EventLog::Fields fields{{"window", Key(window)}, {"class", w->className}};
        AddText(fields, "caption", *w, w->text);
        fields["destroyed"] = true;
        machine_.Log().Add("window-hide", fields);
        w->lastChange = ++changes_;
    }
    if (!w->Child()) {
        PassActivation(window);
    }
    Call(window, win::WM_DESTROY, 0, 0);
    // A procedure may already have destroyed the window during WM_DESTROY; in that case nothing is
    // left to do.
    w = Find(window);
    if (w == nullptr) {
        return;
    }
    // Children are copied because each child's destruction erases itself from this list.
    const std::vector<win::HWND> children = w->children;
    for (auto c : children) {
        DestroyTree(c);
    }
    Call(window, win::WM_NCDESTROY, 0, 0);
    w = Find(window);
    if (w == nullptr) {
        return;
    }
    std::erase_if(timers_, [&](const Timer& t) { return t.window == window; });
    if (w->Child()) {
        if (Window* p = Find(w->parent)) {
            std::erase(p->children, window);
        }
    } else {
        std::erase(zOrder_, window);
    }
    if (focus_ == window) {
        focus_ = nullptr;
    }
    if (active_ == window) {
        active_ = nullptr;
    }
    // The slot is cleared before the map entry deletes the window, so Find cannot reach the freed
    // window afterwards.
    slots_[(Key(window) - kFirstWindowHandle) / kWindowHandleStep] = nullptr;
    windows_.erase(Key(window));
}

win::BOOL WindowManager::DestroyWindow(win::HWND window) {
    Window* w = FindOrFail(window);
    if (w == nullptr) {
        return win::FALSE;
    }
    // Only the window's own thread may destroy it; any other thread gets access denied.
    if (w->thread != CurrentThread()) {
        SetError(win::ERROR_ACCESS_DENIED);
        return win::FALSE;
    }
    DestroyTree(window);
    blockReasons_.erase(window); // a window's reason goes with it
    return win::TRUE;
}

// ---------------------------------------------------------------------------------------
// Messages.

win::LRESULT WindowManager::Call(win::HWND window, win::UINT message, win::WPARAM wParam,
                                 win::LPARAM lParam) {
    // An unknown handle answers 0 without setting an error.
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
    const Window* w = FindOrFail(window);
    if (w == nullptr) {
        return 0;
    }
    const win::DWORD self = CurrentThread();
    if (w->kind == Kind::Other || w->thread == self) {
        // The window's own thread calls its procedure at once; another program answers at
        // once as far as this program can tell.
        return Call(window, message, wParam, lParam);
    }
    // A window of another thread: the message waits until that thread takes messages, and
    // this thread waits for it meanwhile, taking the messages sent to its own windows.
    auto* inbox = queues_.sent(w->thread);
    if (inbox == nullptr) {
        SetError(win::ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Held by shared pointer in the target's inbox, in pendingSends_ and here, so it stays alive
    // for whichever reads it last. PendingSends reads pendingSends_ to describe deadlocks.
    auto sent = std::make_shared<SentMessage>();
    *sent = SentMessage{window, message, wParam, lParam, self, w->thread};
    inbox->push_back(sent);
    pendingSends_.push_back(sent);
    auto* mine = queues_.sent(self);
    // Withdraw runs on every exit, including a throw out of the block, so a message that was never
    // handled is left neither queued nor pending.
    struct Withdraw {
        WindowManager& manager;
        std::shared_ptr<SentMessage> sent;
        ~Withdraw() {
            // Handled, or the sender is unwinding (the machine switched off): never delivered later.
            std::erase(manager.pendingSends_, sent);
            if (auto* queue = manager.queues_.sent(sent->to)) {
                std::erase(*queue, sent);
            }
        }
    } withdraw{*this, sent};
    // While it waits, this thread handles messages sent to itself, so two threads sending to each
    // other do not both block. The block wakes when the message is done or a new one arrives for
    // this thread.
    while (!sent->done) {
        DeliverSentMessages(self);
        if (sent->done) {
            break;
        }
        machine_.Clock().Block([&] { return sent->done || (mine != nullptr && !mine->empty()); },
                               std::nullopt);
    }
    return sent->result;
}

// Handles the thread's sent messages in arrival order. A message to a window destroyed since
// answers 0. A handler that throws still marks its message done, so the sender stops waiting
// before the exception passes on.
void WindowManager::DeliverSentMessages(win::DWORD thread) {
    auto* inbox = queues_.sent(thread);
    while (inbox != nullptr && !inbox->empty()) {
        const std::shared_ptr<SentMessage> sent = inbox->front();
        inbox->pop_front();
        try {
            sent->result = Find(sent->window) != nullptr
                               ? Call(sent->window, sent->message, sent->wParam, sent->lParam)
                               : 0;
        } catch (...) {
            sent->done = true;
            throw;
        }
        sent->done = true;
    }
}

// Describes each cross-thread send still waiting as one sentence starting with "; ", for appending
// to a stuck error. snprintf cuts each sentence at 255 characters.
std::string WindowManager::PendingSends() const {
    std::string text;
    for (const auto& sent : pendingSends_) {
        if (sent->done) {
            continue;
        }
        const Window* w = Find(sent->window);
        char line[256];
        std::snprintf(
            line, sizeof line,
            "; thread 0x%X waits in SendMessage for thread 0x%X to take message 0x%04X to window "
            "0x%llX%s, and thread 0x%X waits without taking messages",
            static_cast<unsigned>(sent->from), static_cast<unsigned>(sent->to),
            static_cast<unsigned>(sent->message), static_cast<unsigned long long>(Key(sent->window)),
            w != nullptr ? (" of class " + w->className).c_str() : "", static_cast<unsigned>(sent->to));
        text += line;
    }
    return text;
}

win::BOOL WindowManager::PostMessage(win::HWND window, win::UINT message, win::WPARAM wParam,
                                     win::LPARAM lParam) {
    // A null window posts a thread message to the caller's own queue. Otherwise the message goes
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
    // As on Windows, a thread's queue takes at most 10,000 posted messages; further posts
    // fail until the thread takes some.
    constexpr std::size_t kPostedMessageLimit = 10000;
    if (queue->size() >= kPostedMessageLimit) {
        SetError(win::ERROR_NOT_ENOUGH_QUOTA);
        return win::FALSE;
    }
    // The message time is the simulated clock in milliseconds, truncated to 32 bits; the point is
    // left at 0,0.
    const auto time = static_cast<win::DWORD>(machine_.Clock().Now() / kMillisecond);
    queue->push_back(win::MSG{window, message, wParam, lParam, time, {0, 0}});
    return win::TRUE;
}

win::LRESULT WindowManager::DispatchMessage(const win::MSG* msg) {
    if (msg == nullptr) {
        SetError(win::ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A timer message that carries a procedure in lParam is handled here and never reaches the
    // window procedure, even when no live timer matches.
    if (msg->message == win::WM_TIMER && msg->lParam != 0) {
        // Only a timer procedure that belongs to a live timer is called.
        for (const auto& t : timers_) {
            if (t.window == msg->hwnd && t.id == msg->wParam &&
                reinterpret_cast<win::LPARAM>(t.proc) == msg->lParam) {
                // The timer procedure receives the message time as its last argument.
                t.proc(msg->hwnd, win::WM_TIMER, msg->wParam, msg->time);
                return 0;
            }
        }
        return 0;
    }
    if (msg->hwnd == nullptr) {
        return 0; // thread messages belong to no window
    }
    if (FindOrFail(msg->hwnd) == nullptr) {
        return 0;
    }
    return Call(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

win::LRESULT WindowManager::DefWindowProc(win::HWND window, win::UINT message, win::WPARAM wParam,
                                          win::LPARAM lParam) {
    Window* w = Find(window);
    if (w == nullptr) {
        return 0;
    }
    switch (message) {
    case win::WM_NCCREATE:
        return win::TRUE;
    case win::WM_SETCURSOR:
        // The parent chooses first; if none does, the class's pointer (the arrow) is shown.
        if (w->Child() && SendMessage(w->parent, win::WM_SETCURSOR, wParam, lParam) != 0) {
            return win::TRUE;
        }
        SetCursor(static_cast<win::HCURSOR>(kArrowCursor));
        return win::FALSE;
    case win::WM_QUERYENDSESSION:
        return win::TRUE; // by default a window lets the session end
    case win::WM_PAINT:
        w->needsPaint = false; // the default painting validates the window
        return 0;
    case win::WM_SETTEXT:
        // A null text pointer stores empty text.
        StoreText(*w, StoredText(lParam != 0 ? reinterpret_cast<const char*>(lParam) : ""));
        return win::TRUE;
    case win::WM_GETTEXT: {
        if (wParam == 0 || lParam == 0) {
            return 0;
        }
        // Copies at most the buffer size minus one and always ends with a zero. For example, a
        // 10-byte buffer and a 20-character caption give 9 characters, and the call returns 9.
        const std::size_t n = std::min<std::size_t>(w->text.size(), wParam - 1);
        std::memcpy(reinterpret_cast<char*>(lParam), w->text.data(), n);
        reinterpret_cast<char*>(lParam)[n] = '\0';
        return static_cast<win::LRESULT>(n);
    }
    case win::WM_GETTEXTLENGTH:
        return static_cast<win::LRESULT>(w->text.size());
    // The default close destroys the window through DestroyWindow, so the owning-thread check
    // applies.
    case win::WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case win::WM_SYSCOMMAND:
        // The close command closes whatever the system menu shows (Alt+F4 and the taskbar send
        // it too), unless the window's class has no close at all.
        if ((wParam & 0xFFF0) == win::SC_CLOSE) {
            auto cls = classes_.find(Lower(w->className));
            if (cls != classes_.end() && (cls->second.style & win::CS_NOCLOSE) != 0) {
                return 0;
            }
            // The close is sent as WM_CLOSE, so the program's own handler can refuse it.
            return SendMessage(window, win::WM_CLOSE, 0, 0);
        }
        return 0;
    case win::STM_SETIMAGE: {
        // A static takes the kind of image its style names: icons on SS_ICON, bitmaps on
        // SS_BITMAP; any other pairing sets nothing, as on the real system.
        const win::DWORD type = w->style & win::SS_TYPEMASK;
        const bool fits = (type == win::SS_ICON && wParam == win::IMAGE_ICON) ||
                          (type == win::SS_BITMAP && wParam == win::IMAGE_BITMAP);
        if (w->kind != Kind::Static || !fits) {
            return 0;
        }
        return SetImage(*w, static_cast<win::UINT>(wParam), lParam);
    }
    case win::BM_SETIMAGE:
        // The themed push button of the common controls (the program's manifest asks for
        // them) draws an icon or a bitmap beside its caption, whatever its style.
        if (w->kind != Kind::Button || (wParam != win::IMAGE_ICON && wParam != win::IMAGE_BITMAP)) {
            return 0;
        }
        return SetImage(*w, static_cast<win::UINT>(wParam), lParam);
    case win::WM_SETFONT:
        w->font = reinterpret_cast<win::HFONT>(wParam);
        if (lParam != 0) {
            LogColorChange(*w); // redrawn in the font, and the colour, its parent now gives it
        }
        return 0;
    case win::WM_GETFONT:
        return reinterpret_cast<win::LRESULT>(w->font);
    case win::WM_GETCONTROLNAME:
        // Answers only when wParam names this same window. It copies at most kNameLength - 1 bytes
        // and ends with a zero.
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

win::LRESULT WindowManager::BuiltInProc(Window& w, win::UINT message, win::WPARAM wParam,
                                        win::LPARAM lParam) {
    const win::HWND self = w.handle;
    switch (w.kind) {
    case Kind::Button:
        if (message == win::BM_CLICK) {
            if (w.Enabled()) {
                // WM_COMMAND carries the control id in the low word and BN_CLICKED in the high
                // word, with the button handle in lParam. A disabled button swallows the click.
                const win::WPARAM command = (w.id & 0xFFFF) | (win::WPARAM{win::BN_CLICKED} << 16);
                SendMessage(w.parent, win::WM_COMMAND, command, reinterpret_cast<win::LPARAM>(self));
            }
            return 0;
        }
        if (message == win::BM_SETSTYLE) {
            // Only the button type in the low four bits changes; the other style bits are kept.
            w.style = (w.style & ~win::DWORD{0xF}) | (static_cast<win::DWORD>(wParam) & 0xF);
            return 0;
        }
        break;
    case Kind::Edit:
        if (message == win::EM_SETREADONLY) {
            w.style = wParam != 0 ? (w.style | win::ES_READONLY) : (w.style & ~win::ES_READONLY);
            return win::TRUE;
        }
        break;
    case Kind::ComboBox:
        switch (message) {
        case win::CB_ADDSTRING:
        case win::CB_INSERTSTRING: {
            const std::string item = lParam != 0 ? reinterpret_cast<const char*>(lParam) : "";
            std::size_t row = w.items.size();
            // A negative index such as -1 appends like CB_ADDSTRING, and an index past the end is
            // clamped to the end.
            if (message == win::CB_INSERTSTRING && static_cast<win::LRESULT>(wParam) >= 0) {
                row = std::min<std::size_t>(wParam, w.items.size());
            }
            w.items.insert(w.items.begin() + static_cast<std::ptrdiff_t>(row), item);
            // Inserting at or before the selected row moves the selection down one. For example,
            // selection 2 and an insert at row 1 give selection 3.
            if (w.selection >= static_cast<int>(row)) {
                ++w.selection; // the selected item keeps its selection
            }
            EventLog::Fields value{{"row", row}};
            AddText(value, "added", w, item);
            Changed(w, nullptr, value);
            return static_cast<win::LRESULT>(row);
        }
        case win::CB_DELETESTRING:
            // wParam is unsigned, so a negative index is out of range here too.
            if (wParam >= w.items.size()) {
                return win::CB_ERR;
            }
            w.items.erase(w.items.begin() + static_cast<std::ptrdiff_t>(wParam));
            // Deleting the selected row clears the selection, and the call returns the count of
            // rows left.
            if (w.selection == static_cast<int>(wParam)) {
                w.selection = -1;
            } else if (w.selection > static_cast<int>(wParam)) {
                --w.selection; // the selected item keeps its selection
            }
            Changed(w, "deleted", static_cast<int>(wParam));
            return static_cast<win::LRESULT>(w.items.size());
        case win::CB_RESETCONTENT:
            w.items.clear();
            w.selection = -1;
            Changed(w, "items", nlohmann::ordered_json::array());
            return 0;
        case win::CB_GETCOUNT:
            return static_cast<win::LRESULT>(w.items.size());
        case win::CB_GETCURSEL:
            return w.selection;
        case win::CB_SETCURSEL: {
            const auto row = static_cast<win::LRESULT>(wParam);
            // An out-of-range row, including -1, clears the selection and returns CB_ERR. A log
            // entry is made only when the selection actually changes.
            const int newSelection =
                (row >= 0 && row < static_cast<win::LRESULT>(w.items.size())) ? static_cast<int>(row) : -1;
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
            // The copy includes the terminating zero, so the buffer must hold the length
            // CB_GETLBTEXTLEN reports plus one.
            if (message == win::CB_GETLBTEXT && lParam != 0) {
                std::memcpy(reinterpret_cast<char*>(lParam), w.items[wParam].c_str(),
                            w.items[wParam].size() + 1);
            }
            return static_cast<win::LRESULT>(w.items[wParam].size());
        case win::WM_GETTEXT:
        case win::WM_GETTEXTLENGTH:
            // Only a drop-down list reports its selected item as its text. Other combo styles fall
            // through to the window's own text.
            if ((w.style & 0x3) == win::CBS_DROPDOWNLIST) {
                const std::string selected =
                    w.selection >= 0 ? w.items[static_cast<std::size_t>(w.selection)] : "";
                if (message == win::WM_GETTEXTLENGTH) {
                    return static_cast<win::LRESULT>(selected.size());
                }
                if (wParam == 0 || lParam == 0) {
                    return 0;
                }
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
        // Taken before the switch, so the answers reflect the state before this message. For
        // example, the range 0..100 gives a previous-range answer of 0x00640000.
        const int previous = w.position;
        // The range messages answer the previous range: minimum in the low word, maximum in the high.
        const auto previousRange = static_cast<win::LRESULT>(
            (static_cast<win::DWORD>(w.low) & 0xFFFF) | ((static_cast<win::DWORD>(w.high) & 0xFFFF) << 16));
        switch (message) {
        case win::PBM_SETRANGE:
        case win::PBM_SETRANGE32: {
            if (message == win::PBM_SETRANGE) {
                // PBM_SETRANGE packs a 16-bit minimum and maximum into lParam, while
                // PBM_SETRANGE32 takes full ints in wParam and lParam.
                w.low = static_cast<int>(lParam & 0xFFFF);
                w.high = static_cast<int>((lParam >> 16) & 0xFFFF);
            } else {
                w.low = static_cast<int>(wParam);
                w.high = static_cast<int>(lParam);
            }
            // The position is clamped into the new range. A maximum below the minimum is treated
            // as equal to it.
            w.position = std::clamp(w.position, w.low, std::max(w.low, w.high));
            break;
        }
        case win::PBM_SETPOS:
            w.position = std::clamp(static_cast<int>(wParam), w.low, std::max(w.low, w.high));
            break;
        case win::PBM_DELTAPOS:
            w.position = std::clamp(w.position + static_cast<int>(wParam), w.low, std::max(w.low, w.high));
            break;
        case win::PBM_SETSTEP: {
            const int old = w.step;
            w.step = static_cast<int>(wParam);
            return old;
        }
        case win::PBM_STEPIT: {
            // Past the maximum the bar starts over from the minimum, as the common control
            // does; it never stands outside its range.
            const int span = std::max(0, w.high - w.low);
            const int next = w.position + w.step;
            if (span == 0) {
                w.position = w.low;
            } else if (next > w.high) {
                // For example, range 0..100, position 95 and step 10 give next 105, so the
                // position becomes 0 + 5 % 100 = 5.
                w.position = w.low + (next - w.high) % span;
            } else {
                // A negative step that would go below the minimum stops at the minimum.
                w.position = std::max(next, w.low);
            }
            break;
        }
        case win::PBM_GETPOS:
            return w.position;
        case win::PBM_GETRANGE:
            // A non-zero wParam asks for the minimum, and zero asks for the maximum.
            return wParam != 0 ? w.low : w.high;
        default:
            // Other messages get default handling, skipping the change log below.
            return DefWindowProc(self, message, wParam, lParam);
        }
        if (w.position != previous) {
            // Coalesced: the log sees a new tenth of the range, the ends and nothing between.
            const int span = std::max(1, w.high - w.low);
            // For example, in range 0..100 a move from 41 to 45 stays in decile 4 and is not
            // logged, while reaching 50 is. A loggedPosition of -1 means nothing has been logged
            // yet, so the first change always logs.
            const int decile = (w.position - w.low) * 10 / span;
            const int loggedDecile = w.loggedPosition < 0 ? -1 : (w.loggedPosition - w.low) * 10 / span;
            const bool log = decile != loggedDecile || w.position == w.low || w.position == w.high;
            EventLog::Fields fields;
            if (log) {
                w.loggedPosition = w.position;
                // The range comes along unless it is 0..100, so a reader can tell how full the bar is.
                fields = {{"position", w.position}};
                if (w.low != 0 || w.high != 100) {
                    fields["range"] = {w.low, w.high};
                }
            }
            Changed(w, nullptr, fields);
        }
        if (message == win::PBM_SETRANGE || message == win::PBM_SETRANGE32) {
            return previousRange;
        }
        // Position changes answer the position before the change; PBM_SETSTEP has already answered
        // its old step above.
        return message == win::PBM_SETPOS || message == win::PBM_DELTAPOS || message == win::PBM_STEPIT
                   ? previous
                   : 0;
    }
    case Kind::Dialog:
        return DialogProc(w, message, wParam, lParam);
    case Kind::Other:
        // Another program's window closes when asked: nothing of this program stops it.
        if (message == win::WM_CLOSE) {
            DestroyTree(self);
            return 0;
        }
        break;
    default:
        break;
    }
    return DefWindowProc(self, message, wParam, lParam);
}

// Only records the pointer and returns the one it replaces.
win::HCURSOR WindowManager::SetCursor(win::HCURSOR cursor) {
    const win::HCURSOR previous = cursor_;
    cursor_ = cursor;
    return previous;
}

// Asks the window to choose its pointer as a mouse move over its client area would: HTCLIENT goes
// in the low word and WM_MOUSEMOVE in the high. It returns whatever pointer is set afterwards, so
// a handler that sets none leaves the previous one.
win::HCURSOR WindowManager::CursorOver(win::HWND window) {
    const auto lParam = static_cast<win::LPARAM>(win::HTCLIENT | (win::WM_MOUSEMOVE << 16));
    SendMessage(window, win::WM_SETCURSOR, reinterpret_cast<win::WPARAM>(window), lParam);
    return cursor_;
}

} // namespace sim
