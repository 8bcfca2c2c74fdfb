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
inline void PostQuitMessage(int exitCode) {
    Active().PostQuitMessage(exitCode);
}
inline int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    return Active().MessageBoxA(owner, text, caption, type);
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
