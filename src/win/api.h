// The win layer's functions: each forwards to the active System (win/system.h).
// Keep in step with the System interface: one inline forwarder per function.
#pragma once

#include "win/system.h"

namespace win {

inline DWORD GetLastError() {
    return Active().GetLastError();
}
inline void SetLastError(DWORD error) {
    Active().SetLastError(error);
}
inline HANDLE GetCurrentProcess() {
    return Active().GetCurrentProcess();
}
inline DWORD GetCurrentThreadId() {
    return Active().GetCurrentThreadId();
}
inline DWORD GetCurrentProcessId() {
    return Active().GetCurrentProcessId();
}
inline HANDLE CreateThread(SECURITY_ATTRIBUTES* attributes, std::size_t stackSize,
                           LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags, DWORD* threadId) {
    return Active().CreateThread(attributes, stackSize, start, parameter, flags, threadId);
}
inline BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode) {
    return Active().GetExitCodeThread(thread, exitCode);
}
inline BOOL CloseHandle(HANDLE handle) {
    return Active().CloseHandle(handle);
}
inline HANDLE CreateEventA(SECURITY_ATTRIBUTES* attributes, BOOL manualReset, BOOL initialState,
                           LPCSTR name) {
    return Active().CreateEventA(attributes, manualReset, initialState, name);
}
inline BOOL SetEvent(HANDLE event) {
    return Active().SetEvent(event);
}
inline BOOL ResetEvent(HANDLE event) {
    return Active().ResetEvent(event);
}
inline DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return Active().WaitForSingleObject(handle, milliseconds);
}
inline DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    return Active().WaitForMultipleObjects(count, handles, waitAll, milliseconds);
}
inline void Sleep(DWORD milliseconds) {
    Active().Sleep(milliseconds);
}
inline BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    return Active().PostThreadMessageA(threadId, message, wParam, lParam);
}
inline BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
    return Active().PeekMessageA(msg, window, filterMin, filterMax, removeFlags);
}
inline BOOL GetMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax) {
    return Active().GetMessageA(msg, window, filterMin, filterMax);
}
inline DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                       DWORD wakeMask) {
    return Active().MsgWaitForMultipleObjects(count, handles, waitAll, milliseconds, wakeMask);
}
inline LRESULT DispatchMessageA(const MSG* msg) {
    return Active().DispatchMessageA(msg);
}
inline BOOL TranslateMessage(const MSG* msg) {
    return Active().TranslateMessage(msg);
}
inline BOOL IsDialogMessageA(HWND dialog, MSG* msg) {
    return Active().IsDialogMessageA(dialog, msg);
}
inline COLORREF SetTextColor(HDC dc, COLORREF color) {
    return Active().SetTextColor(dc, color);
}
inline int SetBkMode(HDC dc, int mode) {
    return Active().SetBkMode(dc, mode);
}
inline HBRUSH GetSysColorBrush(int index) {
    return Active().GetSysColorBrush(index);
}
inline HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int width, int height, UINT flags) {
    return Active().LoadImageA(instance, name, type, width, height, flags);
}
inline BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* classes) {
    return Active().InitCommonControlsEx(classes);
}
inline HICON CreateIconFromResourceEx(const BYTE* bits, DWORD size, BOOL icon, DWORD version, int width,
                                      int height, UINT flags) {
    return Active().CreateIconFromResourceEx(bits, size, icon, version, width, height, flags);
}
inline BOOL DestroyIcon(HICON icon) {
    return Active().DestroyIcon(icon);
}
inline void PostQuitMessage(int exitCode) {
    Active().PostQuitMessage(exitCode);
}
inline int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    return Active().MessageBoxA(owner, text, caption, type);
}
inline ATOM RegisterClassA(const WNDCLASSA* windowClass) {
    return Active().RegisterClassA(windowClass);
}
inline HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                            int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                            LPVOID param) {
    return Active().CreateWindowExA(exStyle, className, windowName, style, x, y, width, height, parent, menu,
                                    instance, param);
}
inline BOOL DestroyWindow(HWND window) {
    return Active().DestroyWindow(window);
}
inline LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return Active().DefWindowProcA(window, message, wParam, lParam);
}
inline LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return Active().SendMessageA(window, message, wParam, lParam);
}
inline BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return Active().PostMessageA(window, message, wParam, lParam);
}
inline BOOL WaitMessage() {
    return Active().WaitMessage();
}
inline DWORD GetQueueStatus(UINT flags) {
    return Active().GetQueueStatus(flags);
}
inline BOOL IsWindow(HWND window) {
    return Active().IsWindow(window);
}
inline BOOL IsWindowVisible(HWND window) {
    return Active().IsWindowVisible(window);
}
inline BOOL IsWindowEnabled(HWND window) {
    return Active().IsWindowEnabled(window);
}
inline BOOL ShowWindow(HWND window, int command) {
    return Active().ShowWindow(window, command);
}
inline BOOL EnableWindow(HWND window, BOOL enable) {
    return Active().EnableWindow(window, enable);
}
inline BOOL SetWindowTextA(HWND window, LPCSTR text) {
    return Active().SetWindowTextA(window, text);
}
inline int GetWindowTextA(HWND window, LPSTR buffer, int size) {
    return Active().GetWindowTextA(window, buffer, size);
}
inline int GetWindowTextLengthA(HWND window) {
    return Active().GetWindowTextLengthA(window);
}
inline BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
    return Active().SetWindowPos(window, insertAfter, x, y, width, height, flags);
}
inline BOOL GetWindowRect(HWND window, RECT* rect) {
    return Active().GetWindowRect(window, rect);
}
inline BOOL GetClientRect(HWND window, RECT* rect) {
    return Active().GetClientRect(window, rect);
}
inline BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle) {
    return Active().AdjustWindowRectEx(rect, style, menu, exStyle);
}
inline int GetSystemMetrics(int index) {
    return Active().GetSystemMetrics(index);
}
inline HWND SetFocus(HWND window) {
    return Active().SetFocus(window);
}
inline HWND GetFocus() {
    return Active().GetFocus();
}
inline HWND GetActiveWindow() {
    return Active().GetActiveWindow();
}
inline HWND SetActiveWindow(HWND window) {
    return Active().SetActiveWindow(window);
}
inline HWND GetForegroundWindow() {
    return Active().GetForegroundWindow();
}
inline int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR wide,
                               int wideLength) {
    return Active().MultiByteToWideChar(codePage, flags, text, length, wide, wideLength);
}
inline int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideLength, LPSTR text,
                               int length, LPCSTR defaultChar, BOOL* usedDefault) {
    return Active().WideCharToMultiByte(codePage, flags, wide, wideLength, text, length, defaultChar,
                                        usedDefault);
}
inline HCURSOR SetCursor(HCURSOR cursor) {
    return Active().SetCursor(cursor);
}
inline BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
    return Active().InvalidateRect(window, rect, erase);
}
inline HMENU GetSystemMenu(HWND window, BOOL revert) {
    return Active().GetSystemMenu(window, revert);
}
inline BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) {
    return Active().DeleteMenu(menu, position, flags);
}
inline BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags) {
    return Active().EnableMenuItem(menu, item, flags);
}
inline int GetMenuItemCount(HMENU menu) {
    return Active().GetMenuItemCount(menu);
}
inline UINT GetMenuItemID(HMENU menu, int position) {
    return Active().GetMenuItemID(menu, position);
}
inline HWND FindWindowA(LPCSTR className, LPCSTR windowName) {
    return Active().FindWindowA(className, windowName);
}
inline HWND FindWindowExA(HWND parent, HWND childAfter, LPCSTR className, LPCSTR windowName) {
    return Active().FindWindowExA(parent, childAfter, className, windowName);
}
inline DWORD GetWindowThreadProcessId(HWND window, DWORD* processId) {
    return Active().GetWindowThreadProcessId(window, processId);
}
inline UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    return Active().SetTimer(window, id, elapse, proc);
}
inline BOOL KillTimer(HWND window, UINT_PTR id) {
    return Active().KillTimer(window, id);
}
inline HDC GetDC(HWND window) {
    return Active().GetDC(window);
}
inline int ReleaseDC(HWND window, HDC dc) {
    return Active().ReleaseDC(window, dc);
}
inline HFONT CreateFontIndirectA(const LOGFONTA* font) {
    return Active().CreateFontIndirectA(font);
}
inline BOOL DeleteObject(HGDIOBJ object) {
    return Active().DeleteObject(object);
}
inline HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    return Active().SelectObject(dc, object);
}
inline BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int length, SIZE* size) {
    return Active().GetTextExtentPoint32A(dc, text, length, size);
}
inline BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics) {
    return Active().GetTextMetricsA(dc, metrics);
}
inline int DrawTextA(HDC dc, LPCSTR text, int length, RECT* rect, UINT format) {
    return Active().DrawTextA(dc, text, length, rect, format);
}
inline BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    return Active().QueryPerformanceFrequency(frequency);
}
inline BOOL QueryPerformanceCounter(LARGE_INTEGER* counter) {
    return Active().QueryPerformanceCounter(counter);
}
inline DWORD GetTickCount() {
    return Active().GetTickCount();
}
inline BOOL GetVersionExA(OSVERSIONINFOA* info) {
    return Active().GetVersionExA(info);
}
inline BOOL GetSystemPowerStatus(SYSTEM_POWER_STATUS* status) {
    return Active().GetSystemPowerStatus(status);
}
inline BOOL IsWow64Process(HANDLE process, BOOL* wow64) {
    return Active().IsWow64Process(process, wow64);
}
inline UINT GetSystemDirectoryA(LPSTR buffer, UINT size) {
    return Active().GetSystemDirectoryA(buffer, size);
}
inline UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) {
    return Active().GetWindowsDirectoryA(buffer, size);
}
inline DWORD GetTempPathA(DWORD size, LPSTR buffer) {
    return Active().GetTempPathA(size, buffer);
}
inline HMODULE LoadLibraryA(LPCSTR name) {
    return Active().LoadLibraryA(name);
}
inline HMODULE GetModuleHandleA(LPCSTR name) {
    return Active().GetModuleHandleA(name);
}
inline DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
    return Active().GetModuleFileNameA(module, buffer, size);
}
inline FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    return Active().GetProcAddress(module, name);
}
inline BOOL FreeLibrary(HMODULE module) {
    return Active().FreeLibrary(module);
}
inline HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD shareMode, SECURITY_ATTRIBUTES* attributes,
                          DWORD creation, DWORD flags, HANDLE templateFile) {
    return Active().CreateFileA(name, access, shareMode, attributes, creation, flags, templateFile);
}
inline BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, DWORD* read, OVERLAPPED* overlapped) {
    return Active().ReadFile(file, buffer, toRead, read, overlapped);
}
inline BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, DWORD* written, OVERLAPPED* overlapped) {
    return Active().WriteFile(file, buffer, toWrite, written, overlapped);
}
inline DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method) {
    return Active().SetFilePointer(file, distance, distanceHigh, method);
}
inline DWORD GetFileSize(HANDLE file, DWORD* sizeHigh) {
    return Active().GetFileSize(file, sizeHigh);
}
inline BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID inBuffer, DWORD inSize, LPVOID outBuffer,
                            DWORD outSize, DWORD* bytesReturned, OVERLAPPED* overlapped) {
    return Active().DeviceIoControl(device, code, inBuffer, inSize, outBuffer, outSize, bytesReturned,
                                    overlapped);
}
inline DWORD GetLogicalDriveStringsA(DWORD size, LPSTR buffer) {
    return Active().GetLogicalDriveStringsA(size, buffer);
}
inline UINT GetDriveTypeA(LPCSTR root) {
    return Active().GetDriveTypeA(root);
}
inline BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists) {
    return Active().CopyFileA(from, to, failIfExists);
}
inline BOOL DeleteFileA(LPCSTR name) {
    return Active().DeleteFileA(name);
}
inline DWORD GetFileAttributesA(LPCSTR name) {
    return Active().GetFileAttributesA(name);
}
inline BOOL SetFileAttributesA(LPCSTR name, DWORD attributes) {
    return Active().SetFileAttributesA(name, attributes);
}
inline BOOL CreateDirectoryA(LPCSTR name, SECURITY_ATTRIBUTES* attributes) {
    return Active().CreateDirectoryA(name, attributes);
}
inline BOOL OpenProcessToken(HANDLE process, DWORD access, HANDLE* token) {
    return Active().OpenProcessToken(process, access, token);
}
inline BOOL GetTokenInformation(HANDLE token, int infoClass, LPVOID info, DWORD length, DWORD* returnLength) {
    return Active().GetTokenInformation(token, infoClass, info, length, returnLength);
}
inline BOOL AllocateAndInitializeSid(const SID_IDENTIFIER_AUTHORITY* authority, BYTE count, DWORD s0,
                                     DWORD s1, DWORD s2, DWORD s3, DWORD s4, DWORD s5, DWORD s6, DWORD s7,
                                     PSID* sid) {
    return Active().AllocateAndInitializeSid(authority, count, s0, s1, s2, s3, s4, s5, s6, s7, sid);
}
inline BOOL CheckTokenMembership(HANDLE token, PSID sid, BOOL* isMember) {
    return Active().CheckTokenMembership(token, sid, isMember);
}
inline PSID FreeSid(PSID sid) {
    return Active().FreeSid(sid);
}
inline BOOL EqualSid(PSID a, PSID b) {
    return Active().EqualSid(a, b);
}
inline BOOL LookupPrivilegeValueA(LPCSTR systemName, LPCSTR name, LUID* luid) {
    return Active().LookupPrivilegeValueA(systemName, name, luid);
}
inline BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, TOKEN_PRIVILEGES* newState, DWORD length,
                                  TOKEN_PRIVILEGES* previous, DWORD* returnLength) {
    return Active().AdjustTokenPrivileges(token, disableAll, newState, length, previous, returnLength);
}
inline BOOL ExitWindowsEx(UINT flags, DWORD reason) {
    return Active().ExitWindowsEx(flags, reason);
}
inline LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR className, DWORD options,
                            REGSAM access, SECURITY_ATTRIBUTES* attributes, HKEY* result,
                            DWORD* disposition) {
    return Active().RegCreateKeyExA(key, subKey, reserved, className, options, access, attributes, result,
                                    disposition);
}
inline LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, HKEY* result) {
    return Active().RegOpenKeyExA(key, subKey, options, access, result);
}
inline LONG RegCloseKey(HKEY key) {
    return Active().RegCloseKey(key);
}
inline LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
    return Active().RegSetValueExA(key, name, reserved, type, data, size);
}
inline LONG RegQueryValueExA(HKEY key, LPCSTR name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size) {
    return Active().RegQueryValueExA(key, name, reserved, type, data, size);
}
inline LONG RegDeleteValueA(HKEY key, LPCSTR name) {
    return Active().RegDeleteValueA(key, name);
}
inline LONG RegDeleteKeyA(HKEY key, LPCSTR subKey) {
    return Active().RegDeleteKeyA(key, subKey);
}
inline SC_HANDLE OpenSCManagerA(LPCSTR machine, LPCSTR database, DWORD access) {
    return Active().OpenSCManagerA(machine, database, access);
}
inline SC_HANDLE CreateServiceA(SC_HANDLE manager, LPCSTR name, LPCSTR displayName, DWORD access,
                                DWORD serviceType, DWORD startType, DWORD errorControl, LPCSTR binaryPath,
                                LPCSTR loadOrderGroup, DWORD* tagId, LPCSTR dependencies, LPCSTR startName,
                                LPCSTR password) {
    return Active().CreateServiceA(manager, name, displayName, access, serviceType, startType, errorControl,
                                   binaryPath, loadOrderGroup, tagId, dependencies, startName, password);
}
inline SC_HANDLE OpenServiceA(SC_HANDLE manager, LPCSTR name, DWORD access) {
    return Active().OpenServiceA(manager, name, access);
}
inline BOOL StartServiceA(SC_HANDLE service, DWORD argCount, LPCSTR* args) {
    return Active().StartServiceA(service, argCount, args);
}
inline BOOL ControlService(SC_HANDLE service, DWORD control, SERVICE_STATUS* status) {
    return Active().ControlService(service, control, status);
}
inline BOOL QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status) {
    return Active().QueryServiceStatus(service, status);
}
inline BOOL DeleteService(SC_HANDLE service) {
    return Active().DeleteService(service);
}
inline BOOL CloseServiceHandle(SC_HANDLE handle) {
    return Active().CloseServiceHandle(handle);
}

} // namespace win
