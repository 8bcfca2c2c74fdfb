// The system the program runs on. Every function of the win layer forwards to the
// process's active System: the simulated PC, or (on a real machine) the platform.
// Signatures and results follow Win32: BOOL results, errors through GetLastError.
#pragma once

#include "win/types.h"

namespace win {

class System {
public:
    virtual ~System() = default;

    // Errors, per thread.
    virtual DWORD GetLastError() = 0;
    virtual void SetLastError(DWORD error) = 0;

    // Processes and threads.
    virtual HANDLE GetCurrentProcess() = 0;
    virtual DWORD GetCurrentThreadId() = 0;
    virtual DWORD GetCurrentProcessId() = 0;
    virtual HANDLE CreateThread(SECURITY_ATTRIBUTES* attributes, std::size_t stackSize,
                                LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                                DWORD* threadId) = 0;
    virtual BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode) = 0;
    virtual BOOL CloseHandle(HANDLE handle) = 0;

    // Events and waits.
    virtual HANDLE CreateEventA(SECURITY_ATTRIBUTES* attributes, BOOL manualReset, BOOL initialState,
                                LPCSTR name) = 0;
    virtual BOOL SetEvent(HANDLE event) = 0;
    virtual BOOL ResetEvent(HANDLE event) = 0;
    virtual DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) = 0;
    virtual DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                         DWORD milliseconds) = 0;
    virtual void Sleep(DWORD milliseconds) = 0;

    // Thread message queues.
    virtual BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) = 0;
    virtual BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) = 0;
    virtual BOOL GetMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax) = 0;
    virtual DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                            DWORD milliseconds, DWORD wakeMask) = 0;
    virtual LRESULT DispatchMessageA(const MSG* msg) = 0;
    // Key messages to character messages; keyboard navigation of a dialog-like window (Tab).
    virtual BOOL TranslateMessage(const MSG* msg) = 0;
    virtual BOOL IsDialogMessageA(HWND dialog, MSG* msg) = 0;
    virtual void PostQuitMessage(int exitCode) = 0;

    // Windows.
    virtual int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) = 0;
    virtual ATOM RegisterClassA(const WNDCLASSA* windowClass) = 0;
    virtual HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x,
                                 int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                                 LPVOID param) = 0;
    virtual BOOL DestroyWindow(HWND window) = 0;
    virtual LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;
    virtual LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;
    virtual BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;
    virtual BOOL WaitMessage() = 0;
    virtual DWORD GetQueueStatus(UINT flags) = 0;
    virtual BOOL IsWindow(HWND window) = 0;
    virtual BOOL IsWindowVisible(HWND window) = 0;
    virtual BOOL IsWindowEnabled(HWND window) = 0;
    virtual BOOL ShowWindow(HWND window, int command) = 0;
    virtual BOOL EnableWindow(HWND window, BOOL enable) = 0;
    virtual BOOL SetWindowTextA(HWND window, LPCSTR text) = 0;
    virtual int GetWindowTextA(HWND window, LPSTR buffer, int size) = 0;
    virtual int GetWindowTextLengthA(HWND window) = 0;
    virtual BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height,
                              UINT flags) = 0;
    virtual BOOL GetWindowRect(HWND window, RECT* rect) = 0;
    virtual BOOL GetClientRect(HWND window, RECT* rect) = 0;
    virtual BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle) = 0;
    virtual int GetSystemMetrics(int index) = 0;
    virtual HWND SetFocus(HWND window) = 0;
    virtual HWND GetFocus() = 0;
    // The active window of the calling thread (null when it has none), activating one of the
    // thread's top-level windows, and the window the user works with now (any program's).
    virtual HWND GetActiveWindow() = 0;
    virtual HWND SetActiveWindow(HWND window) = 0;
    virtual HWND GetForegroundWindow() = 0;
    virtual BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) = 0;
    virtual HCURSOR SetCursor(HCURSOR cursor) = 0;
    virtual HMENU GetSystemMenu(HWND window, BOOL revert) = 0;
    virtual BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) = 0;
    virtual BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags) = 0;
    virtual int GetMenuItemCount(HMENU menu) = 0;
    virtual UINT GetMenuItemID(HMENU menu, int position) = 0;
    virtual HWND FindWindowA(LPCSTR className, LPCSTR windowName) = 0;
    virtual HWND FindWindowExA(HWND parent, HWND childAfter, LPCSTR className, LPCSTR windowName) = 0;
    virtual DWORD GetWindowThreadProcessId(HWND window, DWORD* processId) = 0;
    virtual UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc) = 0;
    virtual BOOL KillTimer(HWND window, UINT_PTR id) = 0;
    virtual HDC GetDC(HWND window) = 0;
    virtual int ReleaseDC(HWND window, HDC dc) = 0;
    virtual HFONT CreateFontIndirectA(const LOGFONTA* font) = 0;
    virtual BOOL DeleteObject(HGDIOBJ object) = 0;
    virtual HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) = 0;
    virtual BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int length, SIZE* size) = 0;
    virtual BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics) = 0;
    virtual int DrawTextA(HDC dc, LPCSTR text, int length, RECT* rect, UINT format) = 0;
    virtual COLORREF SetTextColor(HDC dc, COLORREF color) = 0;
    virtual int SetBkMode(HDC dc, int mode) = 0;
    virtual HBRUSH GetSysColorBrush(int index) = 0;
    // Icons, cursors and bitmaps from a module's resources (null instance: the system's).
    virtual HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int width, int height,
                              UINT flags) = 0;
    virtual BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* classes) = 0;
    // An icon from the bytes of one image of an icon file (its header and pixels).
    virtual HICON CreateIconFromResourceEx(const BYTE* bits, DWORD size, BOOL icon, DWORD version, int width,
                                           int height, UINT flags) = 0;
    virtual BOOL DestroyIcon(HICON icon) = 0;

    // Text in the system's code pages (kernel32).
    virtual int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR wide,
                                    int wideLength) = 0;
    virtual int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideLength, LPSTR text,
                                    int length, LPCSTR defaultChar, BOOL* usedDefault) = 0;

    // Time.
    virtual BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) = 0;
    virtual BOOL QueryPerformanceCounter(LARGE_INTEGER* counter) = 0;
    virtual DWORD GetTickCount() = 0;

    // System facts.
    virtual BOOL GetVersionExA(OSVERSIONINFOA* info) = 0;
    virtual BOOL GetSystemPowerStatus(SYSTEM_POWER_STATUS* status) = 0;
    virtual BOOL IsWow64Process(HANDLE process, BOOL* wow64) = 0;
    virtual UINT GetSystemDirectoryA(LPSTR buffer, UINT size) = 0;
    virtual UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) = 0;
    virtual DWORD GetTempPathA(DWORD size, LPSTR buffer) = 0;

    // Modules.
    virtual HMODULE LoadLibraryA(LPCSTR name) = 0;
    virtual HMODULE GetModuleHandleA(LPCSTR name) = 0;
    // The full path of a module's file; null names the program's own executable.
    virtual DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) = 0;
    virtual FARPROC GetProcAddress(HMODULE module, LPCSTR name) = 0;
    virtual BOOL FreeLibrary(HMODULE module) = 0;

    // Files and devices.
    virtual HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD shareMode, SECURITY_ATTRIBUTES* attributes,
                               DWORD creation, DWORD flags, HANDLE templateFile) = 0;
    virtual BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, DWORD* read, OVERLAPPED* overlapped) = 0;
    virtual BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, DWORD* written,
                           OVERLAPPED* overlapped) = 0;
    virtual DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method) = 0;
    virtual DWORD GetFileSize(HANDLE file, DWORD* sizeHigh) = 0;
    virtual BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID inBuffer, DWORD inSize, LPVOID outBuffer,
                                 DWORD outSize, DWORD* bytesReturned, OVERLAPPED* overlapped) = 0;
    virtual DWORD GetLogicalDriveStringsA(DWORD size, LPSTR buffer) = 0;
    virtual UINT GetDriveTypeA(LPCSTR root) = 0;
    virtual BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists) = 0;
    virtual BOOL DeleteFileA(LPCSTR name) = 0;
    virtual DWORD GetFileAttributesA(LPCSTR name) = 0;
    virtual BOOL SetFileAttributesA(LPCSTR name, DWORD attributes) = 0;
    virtual BOOL CreateDirectoryA(LPCSTR name, SECURITY_ATTRIBUTES* attributes) = 0;

    // Security (advapi32).
    virtual BOOL OpenProcessToken(HANDLE process, DWORD access, HANDLE* token) = 0;
    virtual BOOL GetTokenInformation(HANDLE token, int infoClass, LPVOID info, DWORD length,
                                     DWORD* returnLength) = 0;
    virtual BOOL AllocateAndInitializeSid(const SID_IDENTIFIER_AUTHORITY* authority, BYTE count, DWORD s0,
                                          DWORD s1, DWORD s2, DWORD s3, DWORD s4, DWORD s5, DWORD s6,
                                          DWORD s7, PSID* sid) = 0;
    virtual BOOL CheckTokenMembership(HANDLE token, PSID sid, BOOL* isMember) = 0;
    virtual PSID FreeSid(PSID sid) = 0;
    virtual BOOL EqualSid(PSID a, PSID b) = 0;
    virtual BOOL LookupPrivilegeValueA(LPCSTR systemName, LPCSTR name, LUID* luid) = 0;
    virtual BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, TOKEN_PRIVILEGES* newState,
                                       DWORD length, TOKEN_PRIVILEGES* previous, DWORD* returnLength) = 0;
    virtual BOOL ExitWindowsEx(UINT flags, DWORD reason) = 0;

    // Registry.
    virtual LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR className, DWORD options,
                                 REGSAM access, SECURITY_ATTRIBUTES* attributes, HKEY* result,
                                 DWORD* disposition) = 0;
    virtual LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, HKEY* result) = 0;
    virtual LONG RegCloseKey(HKEY key) = 0;
    virtual LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data,
                                DWORD size) = 0;
    virtual LONG RegQueryValueExA(HKEY key, LPCSTR name, DWORD* reserved, DWORD* type, BYTE* data,
                                  DWORD* size) = 0;
    virtual LONG RegDeleteValueA(HKEY key, LPCSTR name) = 0;
    virtual LONG RegDeleteKeyA(HKEY key, LPCSTR subKey) = 0;

    // Service control manager.
    virtual SC_HANDLE OpenSCManagerA(LPCSTR machine, LPCSTR database, DWORD access) = 0;
    virtual SC_HANDLE CreateServiceA(SC_HANDLE manager, LPCSTR name, LPCSTR displayName, DWORD access,
                                     DWORD serviceType, DWORD startType, DWORD errorControl,
                                     LPCSTR binaryPath, LPCSTR loadOrderGroup, DWORD* tagId,
                                     LPCSTR dependencies, LPCSTR startName, LPCSTR password) = 0;
    virtual SC_HANDLE OpenServiceA(SC_HANDLE manager, LPCSTR name, DWORD access) = 0;
    virtual BOOL StartServiceA(SC_HANDLE service, DWORD argCount, LPCSTR* args) = 0;
    virtual BOOL ControlService(SC_HANDLE service, DWORD control, SERVICE_STATUS* status) = 0;
    virtual BOOL QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status) = 0;
    virtual BOOL DeleteService(SC_HANDLE service) = 0;
    virtual BOOL CloseServiceHandle(SC_HANDLE handle) = 0;
};

namespace detail {
// What Active() returns; set by SetActive. Read inline: every win call goes through it.
extern System* activeSystem;
// A program call with no system behind it: says so and stops the process.
[[noreturn]] void NoActiveSystem();
} // namespace detail

// The active system. The program never holds a System itself; it calls the win
// functions below, which forward to whatever is active.
inline System& Active() {
    if (detail::activeSystem == nullptr) [[unlikely]] {
        detail::NoActiveSystem();
    }
    return *detail::activeSystem;
}
// Makes `system` the active one and returns the one it replaces (may be null).
System* SetActive(System* system);

} // namespace win
