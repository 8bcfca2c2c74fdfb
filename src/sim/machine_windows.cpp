// Windows of the simulated PC: placeholders until the window manager lands; each fails
// with ERROR_CALL_NOT_IMPLEMENTED.
#include "sim/machine.h"

namespace sim {

// An empty type: the manager that Windows() creates holds no state.
class WindowManager {};

// Defined here, where WindowManager is complete, because deleting through a pointer to an
// incomplete type could not run its destructor; windows_ is released through this deleter.
void Machine::WindowManagerDeleter::operator()(WindowManager* manager) const {
    delete manager;
}

// The manager is created on the first call and the same object is returned on every later call, as
// long as windows_ is not reset.
WindowManager& Machine::Windows() {
    if (!windows_) {
        windows_.reset(new WindowManager);
    }
    return *windows_;
}

// Each function below sets the last error and then returns a value-initialized result: 0 for ATOM,
// BOOL, int, UINT, DWORD and LRESULT, and null for handles. The arguments are never read, so null
// or bad pointers fail exactly as good ones do. Here no class is registered, and atom 0 is what
// callers test for.
win::ATOM Machine::RegisterClassA(const win::WNDCLASSA* windowClass) {
    (void)windowClass;
    SetLastError(120);
    return {};
}

// No window exists afterwards, and param never reaches any window procedure; the null HWND is the
// only result.
win::HWND Machine::CreateWindowExA(win::DWORD exStyle, win::LPCSTR className, win::LPCSTR windowName,
                                   win::DWORD style, int x, int y, int width, int height, win::HWND parent,
                                   win::HMENU menu, win::HINSTANCE instance, win::LPVOID param) {
    (void)exStyle;
    (void)className;
    (void)windowName;
    (void)style;
    (void)x;
    (void)y;
    (void)width;
    (void)height;
    (void)parent;
    (void)menu;
    (void)instance;
    (void)param;
    SetLastError(120);
    return {};
}

win::BOOL Machine::DestroyWindow(win::HWND window) {
    (void)window;
    SetLastError(120);
    return {};
}

// The result is 0 for every message, including those whose default handling would return nonzero.
win::LRESULT Machine::DefWindowProcA(win::HWND window, win::UINT message, win::WPARAM wParam,
                                     win::LPARAM lParam) {
    (void)window;
    (void)message;
    (void)wParam;
    (void)lParam;
    SetLastError(120);
    return {};
}

// No window procedure runs, and the 0 result cannot be told apart from a procedure that answered
// 0; only GetLastError shows the failure.
win::LRESULT Machine::SendMessageA(win::HWND window, win::UINT message, win::WPARAM wParam,
                                   win::LPARAM lParam) {
    (void)window;
    (void)message;
    (void)wParam;
    (void)lParam;
    SetLastError(120);
    return {};
}

win::BOOL Machine::PostMessageA(win::HWND window, win::UINT message, win::WPARAM wParam, win::LPARAM lParam) {
    (void)window;
    (void)message;
    (void)wParam;
    (void)lParam;
    SetLastError(120);
    return {};
}

// Returns FALSE at once instead of blocking, so a loop that waits and retries on failure spins
// without pause.
win::BOOL Machine::WaitMessage() {
    SetLastError(120);
    return {};
}

// Zero is also what an empty queue reports, so a polling caller sees no pending input unless it
// checks GetLastError.
win::DWORD Machine::GetQueueStatus(win::UINT flags) {
    (void)flags;
    SetLastError(120);
    return {};
}

win::BOOL Machine::IsWindow(win::HWND window) {
    (void)window;
    SetLastError(120);
    return {};
}

win::BOOL Machine::IsWindowVisible(win::HWND window) {
    (void)window;
    SetLastError(120);
    return {};
}

win::BOOL Machine::IsWindowEnabled(win::HWND window) {
    (void)window;
    SetLastError(120);
    return {};
}

win::BOOL Machine::ShowWindow(win::HWND window, int command) {
    (void)window;
    (void)command;
    SetLastError(120);
    return {};
}

win::BOOL Machine::EnableWindow(win::HWND window, win::BOOL enable) {
    (void)window;
    (void)enable;
    SetLastError(120);
    return {};
}

win::BOOL Machine::SetWindowTextA(win::HWND window, win::LPCSTR text) {
    (void)window;
    (void)text;
    SetLastError(120);
    return {};
}

// The buffer is left untouched and is not even given a terminating null, so a caller should not
// read it after the 0 result.
int Machine::GetWindowTextA(win::HWND window, win::LPSTR buffer, int size) {
    (void)window;
    (void)buffer;
    (void)size;
    SetLastError(120);
    return {};
}

int Machine::GetWindowTextLengthA(win::HWND window) {
    (void)window;
    SetLastError(120);
    return {};
}

win::BOOL Machine::SetWindowPos(win::HWND window, win::HWND insertAfter, int x, int y, int width, int height,
                                win::UINT flags) {
    (void)window;
    (void)insertAfter;
    (void)x;
    (void)y;
    (void)width;
    (void)height;
    (void)flags;
    SetLastError(120);
    return {};
}

win::BOOL Machine::GetWindowRect(win::HWND window, win::RECT* rect) {
    (void)window;
    (void)rect;
    SetLastError(120);
    return {};
}

win::BOOL Machine::GetClientRect(win::HWND window, win::RECT* rect) {
    (void)window;
    (void)rect;
    SetLastError(120);
    return {};
}

win::BOOL Machine::AdjustWindowRectEx(win::RECT* rect, win::DWORD style, win::BOOL menu, win::DWORD exStyle) {
    (void)rect;
    (void)style;
    (void)menu;
    (void)exStyle;
    SetLastError(120);
    return {};
}

// Every metric reads as 0, so any size computed from screen or border metrics comes out as zero.
int Machine::GetSystemMetrics(int index) {
    (void)index;
    SetLastError(120);
    return {};
}

win::HWND Machine::SetFocus(win::HWND window) {
    (void)window;
    SetLastError(120);
    return {};
}

win::HWND Machine::GetFocus() {
    SetLastError(120);
    return {};
}

win::BOOL Machine::InvalidateRect(win::HWND window, const win::RECT* rect, win::BOOL erase) {
    (void)window;
    (void)rect;
    (void)erase;
    SetLastError(120);
    return {};
}

win::HMENU Machine::GetSystemMenu(win::HWND window, win::BOOL revert) {
    (void)window;
    (void)revert;
    SetLastError(120);
    return {};
}

win::BOOL Machine::DeleteMenu(win::HMENU menu, win::UINT position, win::UINT flags) {
    (void)menu;
    (void)position;
    (void)flags;
    SetLastError(120);
    return {};
}

win::BOOL Machine::EnableMenuItem(win::HMENU menu, win::UINT item, win::UINT flags) {
    (void)menu;
    (void)item;
    (void)flags;
    SetLastError(120);
    return {};
}

int Machine::GetMenuItemCount(win::HMENU menu) {
    (void)menu;
    SetLastError(120);
    return {};
}

win::UINT Machine::GetMenuItemID(win::HMENU menu, int position) {
    (void)menu;
    (void)position;
    SetLastError(120);
    return {};
}

win::HWND Machine::FindWindowA(win::LPCSTR className, win::LPCSTR windowName) {
    (void)className;
    (void)windowName;
    SetLastError(120);
    return {};
}

// No timer is created and proc is never called; the 0 result means no timer id was issued.
win::UINT_PTR Machine::SetTimer(win::HWND window, win::UINT_PTR id, win::UINT elapse, win::TIMERPROC proc) {
    (void)window;
    (void)id;
    (void)elapse;
    (void)proc;
    SetLastError(120);
    return {};
}

win::BOOL Machine::KillTimer(win::HWND window, win::UINT_PTR id) {
    (void)window;
    (void)id;
    SetLastError(120);
    return {};
}

// The null HDC that comes back is accepted by the text and GDI functions below, which fail the
// same way without reading it.
win::HDC Machine::GetDC(win::HWND window) {
    (void)window;
    SetLastError(120);
    return {};
}

int Machine::ReleaseDC(win::HWND window, win::HDC dc) {
    (void)window;
    (void)dc;
    SetLastError(120);
    return {};
}

win::HFONT Machine::CreateFontIndirectA(const win::LOGFONTA* font) {
    (void)font;
    SetLastError(120);
    return {};
}

win::BOOL Machine::DeleteObject(win::HGDIOBJ object) {
    (void)object;
    SetLastError(120);
    return {};
}

win::HGDIOBJ Machine::SelectObject(win::HDC dc, win::HGDIOBJ object) {
    (void)dc;
    (void)object;
    SetLastError(120);
    return {};
}

win::BOOL Machine::GetTextExtentPoint32A(win::HDC dc, win::LPCSTR text, int length, win::SIZE* size) {
    (void)dc;
    (void)text;
    (void)length;
    (void)size;
    SetLastError(120);
    return {};
}

win::BOOL Machine::GetTextMetricsA(win::HDC dc, win::TEXTMETRICA* metrics) {
    (void)dc;
    (void)metrics;
    SetLastError(120);
    return {};
}

// Nothing is drawn and the height returned is 0; rect is not adjusted for any format.
int Machine::DrawTextA(win::HDC dc, win::LPCSTR text, int length, win::RECT* rect, win::UINT format) {
    (void)dc;
    (void)text;
    (void)length;
    (void)rect;
    (void)format;
    SetLastError(120);
    return {};
}

} // namespace sim
