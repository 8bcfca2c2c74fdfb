// Our win layer's headers come first: the platform's header defines hundreds of macros with
// the same names as our declarations, so after it this file names only the platform's API.
#include "winreal/real_system.h"

#include "win/types.h"

#include <windows.h>

#include <commctrl.h>

namespace winreal {

namespace {

namespace w = win;

// Our handle and structure types are distinct from the platform's but share their layout
// (checked in layout_check.cpp), so a forwarder only changes the pointer's type.
template <class To, class From> To As(From value) {
    return reinterpret_cast<To>(value);
}

// Registry roots: ours are zero-extended, the platform's sign-extended on 64-bit Windows.
::HKEY Key(w::HKEY key) {
    const auto value = reinterpret_cast<std::uintptr_t>(key);
    if (value >= 0x80000000u && value <= 0x80000006u) {
        return reinterpret_cast<::HKEY>(static_cast<::LONG_PTR>(static_cast<::LONG>(value)));
    }
    return As<::HKEY>(key);
}

// Entry points that older systems lack are looked up when called, so that the program
// still loads there; a missing one fails as the system would.
template <class Function> Function Lookup(const char* module, const char* name) {
    ::HMODULE handle = ::GetModuleHandleA(module);
    if (handle == nullptr) {
        handle = ::LoadLibraryA(module);
    }
    return handle == nullptr
               ? nullptr
               : reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(handle, name)));
}

class RealWindows final : public w::System {
public:
    w::DWORD GetLastError() override { return ::GetLastError(); }
    void SetLastError(w::DWORD error) override { ::SetLastError(error); }

    w::HANDLE GetCurrentProcess() override { return ::GetCurrentProcess(); }
    w::DWORD GetCurrentThreadId() override { return ::GetCurrentThreadId(); }
    w::DWORD GetCurrentProcessId() override { return ::GetCurrentProcessId(); }
    w::HANDLE CreateThread(w::SECURITY_ATTRIBUTES* attributes, std::size_t stackSize,
                           w::LPTHREAD_START_ROUTINE start, w::LPVOID parameter, w::DWORD flags,
                           w::DWORD* threadId) override {
        return ::CreateThread(As<::LPSECURITY_ATTRIBUTES>(attributes), stackSize,
                              As<::LPTHREAD_START_ROUTINE>(start), parameter, flags, As<::LPDWORD>(threadId));
    }
    w::BOOL GetExitCodeThread(w::HANDLE thread, w::DWORD* exitCode) override {
        return ::GetExitCodeThread(thread, As<::LPDWORD>(exitCode));
    }
    w::BOOL CloseHandle(w::HANDLE handle) override { return ::CloseHandle(handle); }

    w::HANDLE CreateEventA(w::SECURITY_ATTRIBUTES* attributes, w::BOOL manualReset, w::BOOL initialState,
                           w::LPCSTR name) override {
        return ::CreateEventA(As<::LPSECURITY_ATTRIBUTES>(attributes), manualReset, initialState, name);
    }
    w::BOOL SetEvent(w::HANDLE event) override { return ::SetEvent(event); }
    w::BOOL ResetEvent(w::HANDLE event) override { return ::ResetEvent(event); }
    w::DWORD WaitForSingleObject(w::HANDLE handle, w::DWORD milliseconds) override {
        return ::WaitForSingleObject(handle, milliseconds);
    }
    w::DWORD WaitForMultipleObjects(w::DWORD count, const w::HANDLE* handles, w::BOOL waitAll,
                                    w::DWORD milliseconds) override {
        return ::WaitForMultipleObjects(count, handles, waitAll, milliseconds);
    }
    void Sleep(w::DWORD milliseconds) override { ::Sleep(milliseconds); }

    w::BOOL PostThreadMessageA(w::DWORD threadId, w::UINT message, w::WPARAM wParam,
                               w::LPARAM lParam) override {
        return ::PostThreadMessageA(threadId, message, wParam, lParam);
    }
    w::BOOL PeekMessageA(w::MSG* msg, w::HWND window, w::UINT filterMin, w::UINT filterMax,
                         w::UINT removeFlags) override {
        return ::PeekMessageA(As<::LPMSG>(msg), As<::HWND>(window), filterMin, filterMax, removeFlags);
    }
    w::BOOL GetMessageA(w::MSG* msg, w::HWND window, w::UINT filterMin, w::UINT filterMax) override {
        return ::GetMessageA(As<::LPMSG>(msg), As<::HWND>(window), filterMin, filterMax);
    }
    w::DWORD MsgWaitForMultipleObjects(w::DWORD count, const w::HANDLE* handles, w::BOOL waitAll,
                                       w::DWORD milliseconds, w::DWORD wakeMask) override {
        return ::MsgWaitForMultipleObjects(count, handles, waitAll, milliseconds, wakeMask);
    }
    w::LRESULT DispatchMessageA(const w::MSG* msg) override {
        return ::DispatchMessageA(As<const ::MSG*>(msg));
    }
    w::BOOL TranslateMessage(const w::MSG* msg) override { return ::TranslateMessage(As<const ::MSG*>(msg)); }
    w::BOOL IsDialogMessageA(w::HWND dialog, w::MSG* msg) override {
        return ::IsDialogMessageA(As<::HWND>(dialog), As<::LPMSG>(msg));
    }
    void PostQuitMessage(int exitCode) override { ::PostQuitMessage(exitCode); }

    int MessageBoxA(w::HWND owner, w::LPCSTR text, w::LPCSTR caption, w::UINT type) override {
        return ::MessageBoxA(As<::HWND>(owner), text, caption, type);
    }
    w::ATOM RegisterClassA(const w::WNDCLASSA* windowClass) override {
        return ::RegisterClassA(As<const ::WNDCLASSA*>(windowClass));
    }
    w::HWND CreateWindowExA(w::DWORD exStyle, w::LPCSTR className, w::LPCSTR windowName, w::DWORD style,
                            int x, int y, int width, int height, w::HWND parent, w::HMENU menu,
                            w::HINSTANCE instance, w::LPVOID param) override {
        // Windows of our own classes belong to the program's module.
        ::HINSTANCE module = instance != nullptr ? As<::HINSTANCE>(instance) : ::GetModuleHandleA(nullptr);
        return As<w::HWND>(::CreateWindowExA(exStyle, className, windowName, style, x, y, width, height,
                                             As<::HWND>(parent), As<::HMENU>(menu), module, param));
    }
    w::BOOL DestroyWindow(w::HWND window) override { return ::DestroyWindow(As<::HWND>(window)); }
    w::LRESULT DefWindowProcA(w::HWND window, w::UINT message, w::WPARAM wParam, w::LPARAM lParam) override {
        return ::DefWindowProcA(As<::HWND>(window), message, wParam, lParam);
    }
    w::LRESULT SendMessageA(w::HWND window, w::UINT message, w::WPARAM wParam, w::LPARAM lParam) override {
        return ::SendMessageA(As<::HWND>(window), message, wParam, lParam);
    }
    w::BOOL PostMessageA(w::HWND window, w::UINT message, w::WPARAM wParam, w::LPARAM lParam) override {
        return ::PostMessageA(As<::HWND>(window), message, wParam, lParam);
    }
    w::BOOL WaitMessage() override { return ::WaitMessage(); }
    w::DWORD GetQueueStatus(w::UINT flags) override { return ::GetQueueStatus(flags); }
    w::BOOL IsWindow(w::HWND window) override { return ::IsWindow(As<::HWND>(window)); }
    w::BOOL IsWindowVisible(w::HWND window) override { return ::IsWindowVisible(As<::HWND>(window)); }
    w::BOOL IsWindowEnabled(w::HWND window) override { return ::IsWindowEnabled(As<::HWND>(window)); }
    w::BOOL ShowWindow(w::HWND window, int command) override {
        return ::ShowWindow(As<::HWND>(window), command);
    }
    w::BOOL EnableWindow(w::HWND window, w::BOOL enable) override {
        return ::EnableWindow(As<::HWND>(window), enable);
    }
    w::BOOL SetWindowTextA(w::HWND window, w::LPCSTR text) override {
        return ::SetWindowTextA(As<::HWND>(window), text);
    }
    int GetWindowTextA(w::HWND window, w::LPSTR buffer, int size) override {
        return ::GetWindowTextA(As<::HWND>(window), buffer, size);
    }
    int GetWindowTextLengthA(w::HWND window) override { return ::GetWindowTextLengthA(As<::HWND>(window)); }
    w::BOOL SetWindowPos(w::HWND window, w::HWND insertAfter, int x, int y, int width, int height,
                         w::UINT flags) override {
        return ::SetWindowPos(As<::HWND>(window), As<::HWND>(insertAfter), x, y, width, height, flags);
    }
    w::BOOL GetWindowRect(w::HWND window, w::RECT* rect) override {
        return ::GetWindowRect(As<::HWND>(window), As<::LPRECT>(rect));
    }
    w::BOOL GetClientRect(w::HWND window, w::RECT* rect) override {
        return ::GetClientRect(As<::HWND>(window), As<::LPRECT>(rect));
    }
    w::BOOL AdjustWindowRectEx(w::RECT* rect, w::DWORD style, w::BOOL menu, w::DWORD exStyle) override {
        return ::AdjustWindowRectEx(As<::LPRECT>(rect), style, menu, exStyle);
    }
    int GetSystemMetrics(int index) override { return ::GetSystemMetrics(index); }
    w::HWND SetFocus(w::HWND window) override { return As<w::HWND>(::SetFocus(As<::HWND>(window))); }
    w::HWND GetFocus() override { return As<w::HWND>(::GetFocus()); }
    w::HWND GetActiveWindow() override { return As<w::HWND>(::GetActiveWindow()); }
    w::HWND SetActiveWindow(w::HWND window) override {
        return As<w::HWND>(::SetActiveWindow(As<::HWND>(window)));
    }
    w::HWND GetForegroundWindow() override { return As<w::HWND>(::GetForegroundWindow()); }
    int MultiByteToWideChar(w::UINT codePage, w::DWORD flags, w::LPCSTR text, int length, w::LPWSTR wide,
                            int wideLength) override {
        return ::MultiByteToWideChar(codePage, flags, text, length, wide, wideLength);
    }
    int WideCharToMultiByte(w::UINT codePage, w::DWORD flags, w::LPCWSTR wide, int wideLength, w::LPSTR text,
                            int length, w::LPCSTR defaultChar, w::BOOL* usedDefault) override {
        return ::WideCharToMultiByte(codePage, flags, wide, wideLength, text, length, defaultChar,
                                     As<::LPBOOL>(usedDefault));
    }
    w::HCURSOR SetCursor(w::HCURSOR cursor) override {
        return As<w::HCURSOR>(::SetCursor(As<::HCURSOR>(cursor)));
    }
    w::BOOL InvalidateRect(w::HWND window, const w::RECT* rect, w::BOOL erase) override {
        return ::InvalidateRect(As<::HWND>(window), As<const ::RECT*>(rect), erase);
    }
    w::HMENU GetSystemMenu(w::HWND window, w::BOOL revert) override {
        return As<w::HMENU>(::GetSystemMenu(As<::HWND>(window), revert));
    }
    w::BOOL DeleteMenu(w::HMENU menu, w::UINT position, w::UINT flags) override {
        return ::DeleteMenu(As<::HMENU>(menu), position, flags);
    }
    w::BOOL EnableMenuItem(w::HMENU menu, w::UINT item, w::UINT flags) override {
        // The platform returns the item's former state, or -1 when there is no such item.
        return ::EnableMenuItem(As<::HMENU>(menu), item, flags) == -1 ? FALSE : TRUE;
    }
    int GetMenuItemCount(w::HMENU menu) override { return ::GetMenuItemCount(As<::HMENU>(menu)); }
    w::UINT GetMenuItemID(w::HMENU menu, int position) override {
        return ::GetMenuItemID(As<::HMENU>(menu), position);
    }
    w::HWND FindWindowA(w::LPCSTR className, w::LPCSTR windowName) override {
        return As<w::HWND>(::FindWindowA(className, windowName));
    }
    w::HWND FindWindowExA(w::HWND parent, w::HWND childAfter, w::LPCSTR className,
                          w::LPCSTR windowName) override {
        return As<w::HWND>(
            ::FindWindowExA(As<::HWND>(parent), As<::HWND>(childAfter), className, windowName));
    }
    w::DWORD GetWindowThreadProcessId(w::HWND window, w::DWORD* processId) override {
        ::DWORD process = 0;
        const ::DWORD thread = ::GetWindowThreadProcessId(As<::HWND>(window), &process);
        if (processId != nullptr) {
            *processId = process;
        }
        return thread;
    }
    w::UINT_PTR SetTimer(w::HWND window, w::UINT_PTR id, w::UINT elapse, w::TIMERPROC proc) override {
        return ::SetTimer(As<::HWND>(window), id, elapse, As<::TIMERPROC>(proc));
    }
    w::BOOL KillTimer(w::HWND window, w::UINT_PTR id) override { return ::KillTimer(As<::HWND>(window), id); }
    w::HDC GetDC(w::HWND window) override { return As<w::HDC>(::GetDC(As<::HWND>(window))); }
    int ReleaseDC(w::HWND window, w::HDC dc) override {
        return ::ReleaseDC(As<::HWND>(window), As<::HDC>(dc));
    }
    w::HFONT CreateFontIndirectA(const w::LOGFONTA* font) override {
        return As<w::HFONT>(::CreateFontIndirectA(As<const ::LOGFONTA*>(font)));
    }
    w::BOOL DeleteObject(w::HGDIOBJ object) override { return ::DeleteObject(object); }
    w::HGDIOBJ SelectObject(w::HDC dc, w::HGDIOBJ object) override {
        return ::SelectObject(As<::HDC>(dc), object);
    }
    w::BOOL GetTextExtentPoint32A(w::HDC dc, w::LPCSTR text, int length, w::SIZE* size) override {
        return ::GetTextExtentPoint32A(As<::HDC>(dc), text, length, As<::LPSIZE>(size));
    }
    w::BOOL GetTextMetricsA(w::HDC dc, w::TEXTMETRICA* metrics) override {
        return ::GetTextMetricsA(As<::HDC>(dc), As<::LPTEXTMETRICA>(metrics));
    }
    int DrawTextA(w::HDC dc, w::LPCSTR text, int length, w::RECT* rect, w::UINT format) override {
        return ::DrawTextA(As<::HDC>(dc), text, length, As<::LPRECT>(rect), format);
    }
    w::COLORREF SetTextColor(w::HDC dc, w::COLORREF color) override {
        return ::SetTextColor(As<::HDC>(dc), color);
    }
    int SetBkMode(w::HDC dc, int mode) override { return ::SetBkMode(As<::HDC>(dc), mode); }
    w::HBRUSH GetSysColorBrush(int index) override { return As<w::HBRUSH>(::GetSysColorBrush(index)); }
    w::HANDLE LoadImageA(w::HINSTANCE instance, w::LPCSTR name, w::UINT type, int width, int height,
                         w::UINT flags) override {
        return ::LoadImageA(As<::HINSTANCE>(instance), name, type, width, height, flags);
    }
    w::HICON CreateIconFromResourceEx(const w::BYTE* bits, w::DWORD size, w::BOOL icon, w::DWORD version,
                                      int width, int height, w::UINT flags) override {
        return As<w::HICON>(
            ::CreateIconFromResourceEx(const_cast<::BYTE*>(bits), size, icon, version, width, height, flags));
    }
    w::BOOL DestroyIcon(w::HICON icon) override { return ::DestroyIcon(As<::HICON>(icon)); }
    w::BOOL InitCommonControlsEx(const w::INITCOMMONCONTROLSEX* classes) override {
        return ::InitCommonControlsEx(As<const ::INITCOMMONCONTROLSEX*>(classes));
    }

    w::BOOL QueryPerformanceFrequency(w::LARGE_INTEGER* frequency) override {
        return ::QueryPerformanceFrequency(As<::LARGE_INTEGER*>(frequency));
    }
    w::BOOL QueryPerformanceCounter(w::LARGE_INTEGER* counter) override {
        return ::QueryPerformanceCounter(As<::LARGE_INTEGER*>(counter));
    }
    w::DWORD GetTickCount() override { return ::GetTickCount(); }

    w::BOOL GetVersionExA(w::OSVERSIONINFOA* info) override {
        return ::GetVersionExA(As<::LPOSVERSIONINFOA>(info));
    }
    w::BOOL GetSystemPowerStatus(w::SYSTEM_POWER_STATUS* status) override {
        return ::GetSystemPowerStatus(As<::LPSYSTEM_POWER_STATUS>(status));
    }
    w::BOOL IsWow64Process(w::HANDLE process, w::BOOL* wow64) override {
        using Query = ::BOOL(WINAPI*)(::HANDLE, ::PBOOL);
        const auto query = Lookup<Query>("kernel32.dll", "IsWow64Process");
        if (query == nullptr) {
            ::SetLastError(ERROR_PROC_NOT_FOUND);
            return FALSE;
        }
        return query(process, wow64);
    }
    w::UINT GetSystemDirectoryA(w::LPSTR buffer, w::UINT size) override {
        return ::GetSystemDirectoryA(buffer, size);
    }
    w::UINT GetWindowsDirectoryA(w::LPSTR buffer, w::UINT size) override {
        return ::GetWindowsDirectoryA(buffer, size);
    }
    w::DWORD GetTempPathA(w::DWORD size, w::LPSTR buffer) override { return ::GetTempPathA(size, buffer); }

    w::HMODULE LoadLibraryA(w::LPCSTR name) override { return As<w::HMODULE>(::LoadLibraryA(name)); }
    w::HMODULE GetModuleHandleA(w::LPCSTR name) override { return As<w::HMODULE>(::GetModuleHandleA(name)); }
    w::DWORD GetModuleFileNameA(w::HMODULE module, w::LPSTR buffer, w::DWORD size) override {
        return ::GetModuleFileNameA(As<::HMODULE>(module), buffer, size);
    }
    w::FARPROC GetProcAddress(w::HMODULE module, w::LPCSTR name) override {
        return As<w::FARPROC>(::GetProcAddress(As<::HMODULE>(module), name));
    }
    w::BOOL FreeLibrary(w::HMODULE module) override { return ::FreeLibrary(As<::HMODULE>(module)); }

    w::HANDLE CreateFileA(w::LPCSTR name, w::DWORD access, w::DWORD shareMode,
                          w::SECURITY_ATTRIBUTES* attributes, w::DWORD creation, w::DWORD flags,
                          w::HANDLE templateFile) override {
        return ::CreateFileA(name, access, shareMode, As<::LPSECURITY_ATTRIBUTES>(attributes), creation,
                             flags, templateFile);
    }
    w::BOOL ReadFile(w::HANDLE file, w::LPVOID buffer, w::DWORD toRead, w::DWORD* read,
                     w::OVERLAPPED* overlapped) override {
        return ::ReadFile(file, buffer, toRead, As<::LPDWORD>(read), As<::LPOVERLAPPED>(overlapped));
    }
    w::BOOL WriteFile(w::HANDLE file, w::LPCVOID buffer, w::DWORD toWrite, w::DWORD* written,
                      w::OVERLAPPED* overlapped) override {
        return ::WriteFile(file, buffer, toWrite, As<::LPDWORD>(written), As<::LPOVERLAPPED>(overlapped));
    }
    w::DWORD SetFilePointer(w::HANDLE file, w::LONG distance, w::LONG* distanceHigh,
                            w::DWORD method) override {
        return ::SetFilePointer(file, distance, As<::PLONG>(distanceHigh), method);
    }
    w::DWORD GetFileSize(w::HANDLE file, w::DWORD* sizeHigh) override {
        return ::GetFileSize(file, As<::LPDWORD>(sizeHigh));
    }
    w::BOOL DeviceIoControl(w::HANDLE device, w::DWORD code, w::LPVOID inBuffer, w::DWORD inSize,
                            w::LPVOID outBuffer, w::DWORD outSize, w::DWORD* bytesReturned,
                            w::OVERLAPPED* overlapped) override {
        return ::DeviceIoControl(device, code, inBuffer, inSize, outBuffer, outSize,
                                 As<::LPDWORD>(bytesReturned), As<::LPOVERLAPPED>(overlapped));
    }
    w::DWORD GetLogicalDriveStringsA(w::DWORD size, w::LPSTR buffer) override {
        return ::GetLogicalDriveStringsA(size, buffer);
    }
    w::UINT GetDriveTypeA(w::LPCSTR root) override { return ::GetDriveTypeA(root); }
    w::BOOL CopyFileA(w::LPCSTR from, w::LPCSTR to, w::BOOL failIfExists) override {
        return ::CopyFileA(from, to, failIfExists);
    }
    w::BOOL DeleteFileA(w::LPCSTR name) override { return ::DeleteFileA(name); }
    w::DWORD GetFileAttributesA(w::LPCSTR name) override { return ::GetFileAttributesA(name); }
    w::BOOL SetFileAttributesA(w::LPCSTR name, w::DWORD attributes) override {
        return ::SetFileAttributesA(name, attributes);
    }
    w::BOOL CreateDirectoryA(w::LPCSTR name, w::SECURITY_ATTRIBUTES* attributes) override {
        return ::CreateDirectoryA(name, As<::LPSECURITY_ATTRIBUTES>(attributes));
    }

    w::BOOL OpenProcessToken(w::HANDLE process, w::DWORD access, w::HANDLE* token) override {
        return ::OpenProcessToken(process, access, token);
    }
    w::BOOL GetTokenInformation(w::HANDLE token, int infoClass, w::LPVOID info, w::DWORD length,
                                w::DWORD* returnLength) override {
        return ::GetTokenInformation(token, static_cast<::TOKEN_INFORMATION_CLASS>(infoClass), info, length,
                                     As<::PDWORD>(returnLength));
    }
    w::BOOL AllocateAndInitializeSid(const w::SID_IDENTIFIER_AUTHORITY* authority, w::BYTE count, w::DWORD s0,
                                     w::DWORD s1, w::DWORD s2, w::DWORD s3, w::DWORD s4, w::DWORD s5,
                                     w::DWORD s6, w::DWORD s7, w::PSID* sid) override {
        return ::AllocateAndInitializeSid(
            const_cast<::PSID_IDENTIFIER_AUTHORITY>(As<const ::SID_IDENTIFIER_AUTHORITY*>(authority)), count,
            s0, s1, s2, s3, s4, s5, s6, s7, sid);
    }
    w::BOOL CheckTokenMembership(w::HANDLE token, w::PSID sid, w::BOOL* isMember) override {
        // Not on the Windows 9x family nor NT 4.0: looked up when asked.
        using Check = ::BOOL(WINAPI*)(::HANDLE, ::PSID, ::PBOOL);
        const auto check = Lookup<Check>("advapi32.dll", "CheckTokenMembership");
        if (check == nullptr) {
            ::SetLastError(ERROR_PROC_NOT_FOUND);
            return FALSE;
        }
        return check(token, sid, isMember);
    }
    w::PSID FreeSid(w::PSID sid) override { return ::FreeSid(sid); }
    w::BOOL EqualSid(w::PSID a, w::PSID b) override { return ::EqualSid(a, b); }
    w::BOOL LookupPrivilegeValueA(w::LPCSTR systemName, w::LPCSTR name, w::LUID* luid) override {
        return ::LookupPrivilegeValueA(systemName, name, As<::PLUID>(luid));
    }
    w::BOOL AdjustTokenPrivileges(w::HANDLE token, w::BOOL disableAll, w::TOKEN_PRIVILEGES* newState,
                                  w::DWORD length, w::TOKEN_PRIVILEGES* previous,
                                  w::DWORD* returnLength) override {
        return ::AdjustTokenPrivileges(token, disableAll, As<::PTOKEN_PRIVILEGES>(newState), length,
                                       As<::PTOKEN_PRIVILEGES>(previous), As<::PDWORD>(returnLength));
    }
    w::BOOL ExitWindowsEx(w::UINT flags, w::DWORD reason) override { return ::ExitWindowsEx(flags, reason); }

    w::LONG RegCreateKeyExA(w::HKEY key, w::LPCSTR subKey, w::DWORD reserved, w::LPSTR className,
                            w::DWORD options, w::REGSAM access, w::SECURITY_ATTRIBUTES* attributes,
                            w::HKEY* result, w::DWORD* disposition) override {
        return ::RegCreateKeyExA(Key(key), subKey, reserved, className, options, access,
                                 As<::LPSECURITY_ATTRIBUTES>(attributes), As<::PHKEY>(result),
                                 As<::LPDWORD>(disposition));
    }
    w::LONG RegOpenKeyExA(w::HKEY key, w::LPCSTR subKey, w::DWORD options, w::REGSAM access,
                          w::HKEY* result) override {
        return ::RegOpenKeyExA(Key(key), subKey, options, access, As<::PHKEY>(result));
    }
    w::LONG RegCloseKey(w::HKEY key) override { return ::RegCloseKey(Key(key)); }
    w::LONG RegSetValueExA(w::HKEY key, w::LPCSTR name, w::DWORD reserved, w::DWORD type, const w::BYTE* data,
                           w::DWORD size) override {
        return ::RegSetValueExA(Key(key), name, reserved, type, data, size);
    }
    w::LONG RegQueryValueExA(w::HKEY key, w::LPCSTR name, w::DWORD* reserved, w::DWORD* type, w::BYTE* data,
                             w::DWORD* size) override {
        return ::RegQueryValueExA(Key(key), name, As<::LPDWORD>(reserved), As<::LPDWORD>(type), data,
                                  As<::LPDWORD>(size));
    }
    w::LONG RegDeleteValueA(w::HKEY key, w::LPCSTR name) override {
        return ::RegDeleteValueA(Key(key), name);
    }
    w::LONG RegDeleteKeyA(w::HKEY key, w::LPCSTR subKey) override {
        return ::RegDeleteKeyA(Key(key), subKey);
    }

    w::SC_HANDLE OpenSCManagerA(w::LPCSTR machine, w::LPCSTR database, w::DWORD access) override {
        return As<w::SC_HANDLE>(::OpenSCManagerA(machine, database, access));
    }
    w::SC_HANDLE CreateServiceA(w::SC_HANDLE manager, w::LPCSTR name, w::LPCSTR displayName, w::DWORD access,
                                w::DWORD serviceType, w::DWORD startType, w::DWORD errorControl,
                                w::LPCSTR binaryPath, w::LPCSTR loadOrderGroup, w::DWORD* tagId,
                                w::LPCSTR dependencies, w::LPCSTR startName, w::LPCSTR password) override {
        return As<w::SC_HANDLE>(::CreateServiceA(
            As<::SC_HANDLE>(manager), name, displayName, access, serviceType, startType, errorControl,
            binaryPath, loadOrderGroup, As<::LPDWORD>(tagId), dependencies, startName, password));
    }
    w::SC_HANDLE OpenServiceA(w::SC_HANDLE manager, w::LPCSTR name, w::DWORD access) override {
        return As<w::SC_HANDLE>(::OpenServiceA(As<::SC_HANDLE>(manager), name, access));
    }
    w::BOOL StartServiceA(w::SC_HANDLE service, w::DWORD argCount, w::LPCSTR* args) override {
        return ::StartServiceA(As<::SC_HANDLE>(service), argCount, args);
    }
    w::BOOL ControlService(w::SC_HANDLE service, w::DWORD control, w::SERVICE_STATUS* status) override {
        return ::ControlService(As<::SC_HANDLE>(service), control, As<::LPSERVICE_STATUS>(status));
    }
    w::BOOL QueryServiceStatus(w::SC_HANDLE service, w::SERVICE_STATUS* status) override {
        return ::QueryServiceStatus(As<::SC_HANDLE>(service), As<::LPSERVICE_STATUS>(status));
    }
    w::BOOL DeleteService(w::SC_HANDLE service) override { return ::DeleteService(As<::SC_HANDLE>(service)); }
    w::BOOL CloseServiceHandle(w::SC_HANDLE handle) override {
        return ::CloseServiceHandle(As<::SC_HANDLE>(handle));
    }
};

} // namespace

w::System& RealSystem() {
    static RealWindows system;
    return system;
}

} // namespace winreal
