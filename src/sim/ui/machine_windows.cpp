// The machine's windows (user32 and the text part of gdi32): each function forwards to the
// window manager (window_manager.h), which keeps the windows, timers, fonts and the operator.
#include "sim/core/machine.h"

#include <algorithm>
#include <vector>

#include "sim/core/thread_state.h"
#include "sim/ui/window_manager.h"

namespace sim {

void Machine::WindowManagerDeleter::operator()(WindowManager* manager) const {
    delete manager;
}

WindowManager& Machine::Windows() {
    if (!windows_) {
        ThreadQueues queues;
        queues.queue = [this](win::DWORD thread) -> std::deque<win::MSG>* {
            ThreadState* state = FindThreadState(thread);
            return state != nullptr ? &state->queue : nullptr;
        };
        queues.quitPending = [this](win::DWORD thread) {
            ThreadState* state = FindThreadState(thread);
            return state != nullptr && state->quitPosted;
        };
        queues.quitFlag = [this](win::DWORD thread) -> const bool* {
            ThreadState* state = FindThreadState(thread);
            return state != nullptr ? &state->quitPosted : nullptr;
        };
        queues.quitCode = [this](win::DWORD thread) {
            ThreadState* state = FindThreadState(thread);
            return state != nullptr ? state->quitCode : 0;
        };
        queues.clearQuit = [this](win::DWORD thread) {
            if (ThreadState* state = FindThreadState(thread)) {
                state->quitPosted = false;
            }
        };
        queues.sent = [this](win::DWORD thread) -> std::deque<std::shared_ptr<SentMessage>>* {
            ThreadState* state = FindThreadState(thread);
            return state != nullptr ? &state->sent : nullptr;
        };
        windows_.reset(new WindowManager(*this, std::move(queues)));
        // Threads stuck waiting for one another's messages are named in the stuck error.
        clock_.SetStuckReason([this] { return windows_->PendingSends(); });
        // When every thread waits and nothing is due, the operator may still answer.
        clock_.SetIdleHandler([this] { return windows_->OnIdle(); });
    }
    return *windows_;
}

win::BOOL Machine::ShutdownBlockReasonCreate(win::HWND window, win::LPCWSTR reason) {
    return Windows().ShutdownBlockReasonCreate(window, reason);
}

win::BOOL Machine::ShutdownBlockReasonDestroy(win::HWND window) {
    return Windows().ShutdownBlockReasonDestroy(window);
}

int Machine::MessageBoxA(win::HWND owner, win::LPCSTR text, win::LPCSTR caption, win::UINT type) {
    return Windows().MessageBox(owner, text, caption, type);
}

win::BOOL Machine::PeekMessageA(win::MSG* msg, win::HWND window, win::UINT filterMin, win::UINT filterMax,
                                win::UINT removeFlags) {
    return Windows().PeekMessage(msg, window, filterMin, filterMax, removeFlags);
}

win::BOOL Machine::GetMessageA(win::MSG* msg, win::HWND window, win::UINT filterMin, win::UINT filterMax) {
    if (msg == nullptr) {
        SetLastError(win::ERROR_INVALID_PARAMETER);
        return -1;
    }
    while (!PeekMessageA(msg, window, filterMin, filterMax, win::PM_REMOVE)) {
        Windows().WaitMessage();
    }
    return msg->message == win::WM_QUIT ? win::FALSE : win::TRUE;
}

win::LRESULT Machine::DispatchMessageA(const win::MSG* msg) {
    return Windows().DispatchMessage(msg);
}

win::ATOM Machine::RegisterClassA(const win::WNDCLASSA* windowClass) {
    return Windows().RegisterClass(windowClass);
}

win::HWND Machine::CreateWindowExA(win::DWORD exStyle, win::LPCSTR className, win::LPCSTR windowName,
                                   win::DWORD style, int x, int y, int width, int height, win::HWND parent,
                                   win::HMENU menu, win::HINSTANCE instance, win::LPVOID param) {
    (void)instance;
    return Windows().CreateWindowEx(exStyle, className, windowName, style, x, y, width, height, parent, menu,
                                    param);
}

win::BOOL Machine::DestroyWindow(win::HWND window) {
    return Windows().DestroyWindow(window);
}

win::LRESULT Machine::DefWindowProcA(win::HWND window, win::UINT message, win::WPARAM wParam,
                                     win::LPARAM lParam) {
    return Windows().DefWindowProc(window, message, wParam, lParam);
}

win::LRESULT Machine::SendMessageA(win::HWND window, win::UINT message, win::WPARAM wParam,
                                   win::LPARAM lParam) {
    return Windows().SendMessage(window, message, wParam, lParam);
}

win::BOOL Machine::PostMessageA(win::HWND window, win::UINT message, win::WPARAM wParam, win::LPARAM lParam) {
    return Windows().PostMessage(window, message, wParam, lParam);
}

win::BOOL Machine::WaitMessage() {
    return Windows().WaitMessage();
}

win::DWORD Machine::GetQueueStatus(win::UINT flags) {
    return Windows().GetQueueStatus(flags);
}

win::BOOL Machine::IsWindow(win::HWND window) {
    return Windows().IsWindow(window);
}

win::BOOL Machine::IsWindowVisible(win::HWND window) {
    return Windows().IsWindowVisible(window);
}

win::BOOL Machine::IsWindowEnabled(win::HWND window) {
    return Windows().IsWindowEnabled(window);
}

win::BOOL Machine::ShowWindow(win::HWND window, int command) {
    return Windows().ShowWindow(window, command);
}

win::BOOL Machine::EnableWindow(win::HWND window, win::BOOL enable) {
    return Windows().EnableWindow(window, enable);
}

win::BOOL Machine::SetWindowTextA(win::HWND window, win::LPCSTR text) {
    return Windows().SetWindowText(window, text);
}

int Machine::GetWindowTextA(win::HWND window, win::LPSTR buffer, int size) {
    return Windows().GetWindowText(window, buffer, size);
}

int Machine::GetWindowTextLengthA(win::HWND window) {
    return Windows().GetWindowTextLength(window);
}

win::BOOL Machine::SetWindowPos(win::HWND window, win::HWND insertAfter, int x, int y, int width, int height,
                                win::UINT flags) {
    return Windows().SetWindowPos(window, insertAfter, x, y, width, height, flags);
}

win::BOOL Machine::GetWindowRect(win::HWND window, win::RECT* rect) {
    return Windows().GetWindowRect(window, rect);
}

win::BOOL Machine::GetClientRect(win::HWND window, win::RECT* rect) {
    return Windows().GetClientRect(window, rect);
}

win::BOOL Machine::AdjustWindowRectEx(win::RECT* rect, win::DWORD style, win::BOOL menu, win::DWORD exStyle) {
    return Windows().AdjustWindowRectEx(rect, style, menu, exStyle);
}

int Machine::GetSystemMetrics(int index) {
    return Windows().GetSystemMetrics(index);
}

win::HWND Machine::SetFocus(win::HWND window) {
    return Windows().SetFocus(window);
}

win::HWND Machine::GetFocus() {
    return Windows().GetFocus();
}

win::HWND Machine::GetActiveWindow() {
    return Windows().GetActiveWindow();
}

win::HWND Machine::SetActiveWindow(win::HWND window) {
    return Windows().SetActiveWindow(window);
}

win::HWND Machine::GetForegroundWindow() {
    return Windows().ActiveWindow();
}

win::HCURSOR Machine::SetCursor(win::HCURSOR cursor) {
    return Windows().SetCursor(cursor);
}

win::BOOL Machine::InvalidateRect(win::HWND window, const win::RECT* rect, win::BOOL erase) {
    (void)rect;
    (void)erase;
    return Windows().InvalidateRect(window);
}

win::HMENU Machine::GetSystemMenu(win::HWND window, win::BOOL revert) {
    return Windows().GetSystemMenu(window, revert);
}

win::BOOL Machine::DeleteMenu(win::HMENU menu, win::UINT position, win::UINT flags) {
    return Windows().DeleteMenu(menu, position, flags);
}

win::BOOL Machine::EnableMenuItem(win::HMENU menu, win::UINT item, win::UINT flags) {
    return Windows().EnableMenuItem(menu, item, flags);
}

int Machine::GetMenuItemCount(win::HMENU menu) {
    return Windows().GetMenuItemCount(menu);
}

win::UINT Machine::GetMenuItemID(win::HMENU menu, int position) {
    return Windows().GetMenuItemID(menu, position);
}

win::HWND Machine::FindWindowA(win::LPCSTR className, win::LPCSTR windowName) {
    return Windows().FindWindow(className, windowName);
}

win::HWND Machine::FindWindowExA(win::HWND parent, win::HWND childAfter, win::LPCSTR className,
                                 win::LPCSTR windowName) {
    return Windows().FindWindowEx(parent, childAfter, className, windowName);
}

win::DWORD Machine::GetWindowThreadProcessId(win::HWND window, win::DWORD* processId) {
    return Windows().GetWindowThreadProcessId(window, processId);
}

win::UINT_PTR Machine::SetTimer(win::HWND window, win::UINT_PTR id, win::UINT elapse, win::TIMERPROC proc) {
    return Windows().SetTimer(window, id, elapse, proc);
}

win::BOOL Machine::KillTimer(win::HWND window, win::UINT_PTR id) {
    return Windows().KillTimer(window, id);
}

win::HDC Machine::GetDC(win::HWND window) {
    return Windows().GetDC(window);
}

int Machine::ReleaseDC(win::HWND window, win::HDC dc) {
    return Windows().ReleaseDC(window, dc);
}

win::HFONT Machine::CreateFontIndirectA(const win::LOGFONTA* font) {
    return Windows().CreateFontIndirect(font);
}

win::BOOL Machine::DeleteObject(win::HGDIOBJ object) {
    return Windows().DeleteObject(object);
}

win::HGDIOBJ Machine::SelectObject(win::HDC dc, win::HGDIOBJ object) {
    return Windows().SelectObject(dc, object);
}

win::BOOL Machine::GetTextExtentPoint32A(win::HDC dc, win::LPCSTR text, int length, win::SIZE* size) {
    return Windows().GetTextExtentPoint32(dc, text, length, size);
}

win::BOOL Machine::GetTextMetricsA(win::HDC dc, win::TEXTMETRICA* metrics) {
    return Windows().GetTextMetrics(dc, metrics);
}

int Machine::DrawTextA(win::HDC dc, win::LPCSTR text, int length, win::RECT* rect, win::UINT format) {
    return Windows().DrawText(dc, text, length, rect, format);
}

win::BOOL Machine::TranslateMessage(const win::MSG* msg) {
    // Key messages are recognised; the simulated keyboard types no characters, so no
    // character message follows.
    return msg != nullptr && (msg->message == win::WM_KEYDOWN || msg->message == win::WM_KEYUP) ? win::TRUE
                                                                                                : win::FALSE;
}

win::BOOL Machine::IsDialogMessageA(win::HWND dialog, win::MSG* msg) {
    // Tab moves the focus to the next visible, enabled tab stop of the dialog, in creation
    // order, wrapping around; children of a control parent (WS_EX_CONTROLPARENT) count as
    // the dialog's own. Other messages are left to the caller's loop.
    if (msg == nullptr || msg->message != win::WM_KEYDOWN || msg->wParam != win::VK_TAB ||
        !Windows().IsWindow(dialog)) {
        return win::FALSE;
    }
    std::vector<win::HWND> stops;
    bool inside = msg->hwnd == dialog;
    std::vector<win::HWND> pending = Windows().Children(dialog);
    for (std::size_t i = 0; i < pending.size(); ++i) {
        const win::HWND child = pending[i];
        inside = inside || child == msg->hwnd;
        if ((Windows().Style(child) & win::WS_TABSTOP) != 0 && Windows().IsWindowVisible(child) &&
            Windows().IsWindowEnabled(child)) {
            stops.push_back(child);
        }
        if ((Windows().ExStyle(child) & win::WS_EX_CONTROLPARENT) == 0) {
            continue;
        }
        const std::vector<win::HWND> grandChildren = Windows().Children(child);
        pending.insert(pending.begin() + static_cast<std::ptrdiff_t>(i) + 1, grandChildren.begin(),
                       grandChildren.end());
    }
    if (!inside) {
        return win::FALSE;
    }
    if (!stops.empty()) {
        const auto focused = std::find(stops.begin(), stops.end(), Windows().GetFocus());
        const std::size_t next = focused == stops.end() ? 0 : (focused - stops.begin() + 1) % stops.size();
        Windows().SetFocus(stops[next]);
    }
    return win::TRUE;
}

win::COLORREF Machine::SetTextColor(win::HDC dc, win::COLORREF color) {
    return Windows().SetTextColor(dc, color);
}

int Machine::SetBkMode(win::HDC dc, int mode) {
    (void)dc;
    (void)mode;
    return win::OPAQUE;
}

win::HBRUSH Machine::GetSysColorBrush(int index) {
    // Stock brushes: never freed, one per system colour.
    return reinterpret_cast<win::HBRUSH>(static_cast<std::uintptr_t>(0x5C000 + index));
}

win::HANDLE Machine::LoadImageA(win::HINSTANCE instance, win::LPCSTR name, win::UINT type, int width,
                                int height, win::UINT flags) {
    (void)width;
    (void)height;
    (void)flags;
    // The system's standard cursors exist; the simulated program carries no resources.
    if (instance == nullptr && type == win::IMAGE_CURSOR && name == win::ResourceId(win::IDC_ARROW_ID)) {
        return WindowManager::kArrowCursor;
    }
    if (instance == nullptr && type == win::IMAGE_CURSOR && name == win::ResourceId(win::IDC_WAIT_ID)) {
        return WindowManager::kWaitCursor;
    }
    constexpr win::DWORD errorResourceTypeNotFound = 1813;
    SetLastError(errorResourceTypeNotFound);
    return nullptr;
}

win::HICON Machine::CreateIconFromResourceEx(const win::BYTE* bits, win::DWORD size, win::BOOL icon,
                                             win::DWORD version, int width, int height, win::UINT flags) {
    (void)width;
    (void)height;
    (void)flags;
    // The system reads the icon formats of Windows 2 and 3 only; a cursor's image follows
    // its 4-byte hot spot.
    if (version != 0x00020000 && version != 0x00030000) {
        SetLastError(win::ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const win::DWORD hotSpot = icon ? 0 : 4;
    if (bits == nullptr || size < hotSpot) {
        SetLastError(win::ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return Windows().CreateIcon(bits + hotSpot, size - hotSpot);
}

win::BOOL Machine::DestroyIcon(win::HICON icon) {
    return Windows().DestroyIcon(icon);
}

win::BOOL Machine::InitCommonControlsEx(const win::INITCOMMONCONTROLSEX* classes) {
    if (classes == nullptr || classes->dwSize != sizeof(win::INITCOMMONCONTROLSEX)) {
        SetLastError(win::ERROR_INVALID_PARAMETER);
        return win::FALSE;
    }
    return win::TRUE;
}

} // namespace sim
