// The simulated PC: a win::System whose clock is virtual and whose devices, files,
// registry, services and user are configured by a machine description (JSON, see
// docs/machine.md) or by code in tests.
//
// The machine's System functions are implemented by area, one source file each:
// machine.cpp (set-up), machine_threads.cpp (threads, events, waits, messages, time),
// machine_files.cpp (files and devices), machine_security.cpp (tokens, restart),
// machine_registry.cpp, machine_services.cpp, machine_modules.cpp.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "sim/core/config_error.h"
#include "sim/core/event_log.h"
#include "sim/core/handles.h"
#include "sim/core/scheduler.h"
#include "win/system.h"

namespace sim {

class FileSystem;
class WindowManager;
class Registry;
class ServiceManager;
class Security;
class Modules;

// Simple facts of the machine that need no component of their own.
// The process id of the program the machine runs (other programs' windows carry others).
inline constexpr win::DWORD kProgramProcessId = 0x0E48;

struct MachineFacts {
    win::DWORD platformId = win::VER_PLATFORM_WIN32_NT;
    win::DWORD majorVersion = 5;
    win::DWORD minorVersion = 1;
    win::DWORD buildNumber = 2600;
    std::string servicePack = "Service Pack 3";
    bool wow64 = false;            // a 32-bit process on 64-bit Windows
    bool hasIsWow64Process = true; // kernel32 exports IsWow64Process
    win::SYSTEM_POWER_STATUS power{win::AC_LINE_ONLINE, win::BATTERY_FLAG_NO_BATTERY, 255, 0, 0xFFFFFFFF,
                                   0xFFFFFFFF};
    bool hasPerformanceCounter = true;
    std::int64_t counterFrequency = 3579545; // the ACPI PM timer's rate
    // Virtual time one reading of the performance counter costs; it makes busy-waits progress.
    Time counterReadCost = 100 * kMicrosecond;
    std::string windowsDirectory = "C:\\WINDOWS";
    std::string systemDirectory = "C:\\WINDOWS\\system32";
    std::string tempDirectory = "C:\\TEMP\\";
    // Threads CreateThread starts before it refuses (out of memory); -1: no limit.
    int threadLimit = -1;
    // The program's executable, as GetModuleFileNameA reports it (SetProgramPath also makes the file).
    std::string programPath = "C:\\Program Files\\Ostrel\\ostrel.exe";
    // The system's ANSI code page (1252, 932, 950): 8-bit texts to Unicode and back.
    int ansiCodePage = 1252;
};

// Something CreateFileA can open by a device name ("\\.\D:", "\\.\MTK", ...) and that
// answers DeviceIoControl. Drives and drivers implement it.
class DeviceNode {
public:
    virtual ~DeviceNode() = default;
    // The error CreateFileA fails with, or 0 when the open succeeds.
    virtual win::DWORD OpenError(win::DWORD access) {
        (void)access;
        return 0;
    }
    // Returns FALSE with the error in `error` on failure.
    virtual win::BOOL IoControl(win::DWORD code, void* in, win::DWORD inSize, void* out, win::DWORD outSize,
                                win::DWORD* returned, win::DWORD& error) = 0;
};

class Machine : public win::System {
public:
    Machine();
    ~Machine() override;
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Builds a machine from a description; `source` names it in errors (a file name).
    // Throws ConfigError naming the source and the field.
    static std::unique_ptr<Machine> FromJson(const nlohmann::json& description, const std::string& source);
    static std::unique_ptr<Machine> FromFile(const std::filesystem::path& path);

    // Makes this machine the active system with the calling thread as its main thread.
    void PowerOn();
    // Aborts the threads still running, restores the previous system. Also done by the destructor.
    void PowerOff();
    // The program's process ends while the PC runs on (a restart, setup/restart.h): its
    // other threads end, its handles close, its threads' message queues and errors go.
    // Called on the main thread once the program has returned.
    void EndProgram();

    Scheduler& Clock() { return clock_; }
    // The port bus's part in the counter's busy-wait rule (CounterReadCost): a port read
    // makes the wait one that polls a device; a port write is new work and ends a busy
    // wait; paying the port accesses' cost to the clock is part of the wait.
    void PortPolled() { portPolled_ = true; }
    void EndBusyWait() { lastReadingBlock_ = kNoReading; }
    void PayPortAccesses(Time cost);
    EventLog& Log() { return log_; }
    HandleTable& Handles() { return handles_; }
    MachineFacts& Facts() { return facts_; }
    FileSystem& Files() { return *files_; }
    Registry& Reg() { return *registry_; }
    ServiceManager& Services() { return *services_; }
    Security& Users() { return *security_; }
    Modules& Libraries() { return *modules_; }
    // Windows, message boxes, timers and the operator (created on first use).
    WindowManager& Windows();
    // user32's reason for refusing the end of the session, reached through GetProcAddress
    // (the window manager keeps it).
    win::BOOL ShutdownBlockReasonCreate(win::HWND window, win::LPCWSTR reason);
    win::BOOL ShutdownBlockReasonDestroy(win::HWND window);

    // Devices by name, as CreateFileA sees them ("\\.\D:").
    void AddDevice(const std::string& name, std::shared_ptr<DeviceNode> device);
    std::shared_ptr<DeviceNode> FindDevice(const std::string& name) const;
    // What a person does with their hands at a device ("remove-disc", "push-tray-in"), by the
    // device's name in the event log. Devices register the deeds they know; HandsOn returns
    // false for an unknown device or deed, or one the device does not allow now.
    using Deed = std::function<bool(const std::string& deed)>;
    void AddHandsOn(const std::string& device, Deed deed) { handsOn_[device] = std::move(deed); }
    bool HandsOn(const std::string& device, const std::string& deed) {
        const auto found = handsOn_.find(device);
        return found != handsOn_.end() && found->second(deed);
    }
    // Drive letters and their types, as GetLogicalDriveStringsA and GetDriveTypeA see them.
    void SetDriveLetter(char letter, win::UINT type);
    // The file a service's binary path names ("\??\C:\...", "\SystemRoot\...", or relative
    // to the Windows directory).
    std::string ServiceBinaryFile(const std::string& binaryPath) const;
    // The file a 32-bit program's file name reaches: on a WOW64 machine the Windows
    // directory's System32 (but for its exempt folders) is the 32-bit SysWOW64, as the file
    // system redirector has it; elsewhere the name itself.
    std::string Wow64Path(const std::string& name) const;
    // The registry key a 32-bit program's full key path reaches: on a WOW64 machine
    // HKEY_LOCAL_MACHINE\SOFTWARE's 32-bit view lies under its Wow6432Node unless the
    // program asks for the 64-bit view; elsewhere the path itself.
    std::string Wow64KeyPath(const std::string& path, bool view64) const;
    // Where the program's executable lies; the file is made there.
    void SetProgramPath(const std::string& path);
    const std::map<char, win::UINT>& DriveLetters() const { return driveLetters_; }

    // win::System -----------------------------------------------------------------
    win::DWORD GetLastError() override;
    void SetLastError(win::DWORD error) override;

    win::HANDLE GetCurrentProcess() override;
    win::DWORD GetCurrentThreadId() override;
    win::DWORD GetCurrentProcessId() override;
    win::HANDLE CreateThread(win::SECURITY_ATTRIBUTES* attributes, std::size_t stackSize,
                             win::LPTHREAD_START_ROUTINE start, win::LPVOID parameter, win::DWORD flags,
                             win::DWORD* threadId) override;
    win::BOOL GetExitCodeThread(win::HANDLE thread, win::DWORD* exitCode) override;
    win::BOOL CloseHandle(win::HANDLE handle) override;

    win::HANDLE CreateEventA(win::SECURITY_ATTRIBUTES* attributes, win::BOOL manualReset,
                             win::BOOL initialState, win::LPCSTR name) override;
    win::BOOL SetEvent(win::HANDLE event) override;
    win::BOOL ResetEvent(win::HANDLE event) override;
    win::DWORD WaitForSingleObject(win::HANDLE handle, win::DWORD milliseconds) override;
    win::DWORD WaitForMultipleObjects(win::DWORD count, const win::HANDLE* handles, win::BOOL waitAll,
                                      win::DWORD milliseconds) override;
    void Sleep(win::DWORD milliseconds) override;

    win::BOOL PostThreadMessageA(win::DWORD threadId, win::UINT message, win::WPARAM wParam,
                                 win::LPARAM lParam) override;
    win::BOOL PeekMessageA(win::MSG* msg, win::HWND window, win::UINT filterMin, win::UINT filterMax,
                           win::UINT removeFlags) override;
    win::BOOL GetMessageA(win::MSG* msg, win::HWND window, win::UINT filterMin, win::UINT filterMax) override;
    win::DWORD MsgWaitForMultipleObjects(win::DWORD count, const win::HANDLE* handles, win::BOOL waitAll,
                                         win::DWORD milliseconds, win::DWORD wakeMask) override;
    win::LRESULT DispatchMessageA(const win::MSG* msg) override;
    win::BOOL TranslateMessage(const win::MSG* msg) override;
    win::BOOL IsDialogMessageA(win::HWND dialog, win::MSG* msg) override;
    void PostQuitMessage(int exitCode) override;

    int MessageBoxA(win::HWND owner, win::LPCSTR text, win::LPCSTR caption, win::UINT type) override;
    win::ATOM RegisterClassA(const win::WNDCLASSA* windowClass) override;
    win::HWND CreateWindowExA(win::DWORD exStyle, win::LPCSTR className, win::LPCSTR windowName,
                              win::DWORD style, int x, int y, int width, int height, win::HWND parent,
                              win::HMENU menu, win::HINSTANCE instance, win::LPVOID param) override;
    win::BOOL DestroyWindow(win::HWND window) override;
    win::LRESULT DefWindowProcA(win::HWND window, win::UINT message, win::WPARAM wParam,
                                win::LPARAM lParam) override;
    win::LRESULT SendMessageA(win::HWND window, win::UINT message, win::WPARAM wParam,
                              win::LPARAM lParam) override;
    win::BOOL PostMessageA(win::HWND window, win::UINT message, win::WPARAM wParam,
                           win::LPARAM lParam) override;
    win::BOOL WaitMessage() override;
    win::DWORD GetQueueStatus(win::UINT flags) override;
    win::BOOL IsWindow(win::HWND window) override;
    win::BOOL IsWindowVisible(win::HWND window) override;
    win::BOOL IsWindowEnabled(win::HWND window) override;
    win::BOOL ShowWindow(win::HWND window, int command) override;
    win::BOOL EnableWindow(win::HWND window, win::BOOL enable) override;
    win::BOOL SetWindowTextA(win::HWND window, win::LPCSTR text) override;
    int GetWindowTextA(win::HWND window, win::LPSTR buffer, int size) override;
    int GetWindowTextLengthA(win::HWND window) override;
    win::BOOL SetWindowPos(win::HWND window, win::HWND insertAfter, int x, int y, int width, int height,
                           win::UINT flags) override;
    win::BOOL GetWindowRect(win::HWND window, win::RECT* rect) override;
    win::BOOL GetClientRect(win::HWND window, win::RECT* rect) override;
    win::BOOL AdjustWindowRectEx(win::RECT* rect, win::DWORD style, win::BOOL menu,
                                 win::DWORD exStyle) override;
    int GetSystemMetrics(int index) override;
    win::HWND SetFocus(win::HWND window) override;
    win::HWND GetFocus() override;
    win::HWND GetActiveWindow() override;
    win::HWND SetActiveWindow(win::HWND window) override;
    win::HWND GetForegroundWindow() override;
    win::BOOL InvalidateRect(win::HWND window, const win::RECT* rect, win::BOOL erase) override;
    win::HCURSOR SetCursor(win::HCURSOR cursor) override;
    win::HMENU GetSystemMenu(win::HWND window, win::BOOL revert) override;
    win::BOOL DeleteMenu(win::HMENU menu, win::UINT position, win::UINT flags) override;
    win::BOOL EnableMenuItem(win::HMENU menu, win::UINT item, win::UINT flags) override;
    int GetMenuItemCount(win::HMENU menu) override;
    win::UINT GetMenuItemID(win::HMENU menu, int position) override;
    win::HWND FindWindowA(win::LPCSTR className, win::LPCSTR windowName) override;
    win::HWND FindWindowExA(win::HWND parent, win::HWND childAfter, win::LPCSTR className,
                            win::LPCSTR windowName) override;
    win::DWORD GetWindowThreadProcessId(win::HWND window, win::DWORD* processId) override;
    win::UINT_PTR SetTimer(win::HWND window, win::UINT_PTR id, win::UINT elapse,
                           win::TIMERPROC proc) override;
    win::BOOL KillTimer(win::HWND window, win::UINT_PTR id) override;
    win::HDC GetDC(win::HWND window) override;
    int ReleaseDC(win::HWND window, win::HDC dc) override;
    win::HFONT CreateFontIndirectA(const win::LOGFONTA* font) override;
    win::BOOL DeleteObject(win::HGDIOBJ object) override;
    win::HGDIOBJ SelectObject(win::HDC dc, win::HGDIOBJ object) override;
    win::BOOL GetTextExtentPoint32A(win::HDC dc, win::LPCSTR text, int length, win::SIZE* size) override;
    win::BOOL GetTextMetricsA(win::HDC dc, win::TEXTMETRICA* metrics) override;
    int DrawTextA(win::HDC dc, win::LPCSTR text, int length, win::RECT* rect, win::UINT format) override;
    win::COLORREF SetTextColor(win::HDC dc, win::COLORREF color) override;
    int SetBkMode(win::HDC dc, int mode) override;
    win::HBRUSH GetSysColorBrush(int index) override;
    win::HANDLE LoadImageA(win::HINSTANCE instance, win::LPCSTR name, win::UINT type, int width, int height,
                           win::UINT flags) override;
    win::BOOL InitCommonControlsEx(const win::INITCOMMONCONTROLSEX* classes) override;
    win::HICON CreateIconFromResourceEx(const win::BYTE* bits, win::DWORD size, win::BOOL icon,
                                        win::DWORD version, int width, int height, win::UINT flags) override;
    win::BOOL DestroyIcon(win::HICON icon) override;

    int MultiByteToWideChar(win::UINT codePage, win::DWORD flags, win::LPCSTR text, int length,
                            win::LPWSTR wide, int wideLength) override;
    int WideCharToMultiByte(win::UINT codePage, win::DWORD flags, win::LPCWSTR wide, int wideLength,
                            win::LPSTR text, int length, win::LPCSTR defaultChar,
                            win::BOOL* usedDefault) override;
    win::BOOL QueryPerformanceFrequency(win::LARGE_INTEGER* frequency) override;
    win::BOOL QueryPerformanceCounter(win::LARGE_INTEGER* counter) override;
    win::DWORD GetTickCount() override;

    win::BOOL GetVersionExA(win::OSVERSIONINFOA* info) override;
    win::BOOL GetSystemPowerStatus(win::SYSTEM_POWER_STATUS* status) override;
    win::BOOL IsWow64Process(win::HANDLE process, win::BOOL* wow64) override;
    win::UINT GetSystemDirectoryA(win::LPSTR buffer, win::UINT size) override;
    win::UINT GetWindowsDirectoryA(win::LPSTR buffer, win::UINT size) override;
    win::DWORD GetTempPathA(win::DWORD size, win::LPSTR buffer) override;

    win::HMODULE LoadLibraryA(win::LPCSTR name) override;
    win::HMODULE GetModuleHandleA(win::LPCSTR name) override;
    win::DWORD GetModuleFileNameA(win::HMODULE module, win::LPSTR buffer, win::DWORD size) override;
    win::FARPROC GetProcAddress(win::HMODULE module, win::LPCSTR name) override;
    win::BOOL FreeLibrary(win::HMODULE module) override;

    win::HANDLE CreateFileA(win::LPCSTR name, win::DWORD access, win::DWORD shareMode,
                            win::SECURITY_ATTRIBUTES* attributes, win::DWORD creation, win::DWORD flags,
                            win::HANDLE templateFile) override;
    win::BOOL ReadFile(win::HANDLE file, win::LPVOID buffer, win::DWORD toRead, win::DWORD* read,
                       win::OVERLAPPED* overlapped) override;
    win::BOOL WriteFile(win::HANDLE file, win::LPCVOID buffer, win::DWORD toWrite, win::DWORD* written,
                        win::OVERLAPPED* overlapped) override;
    win::DWORD SetFilePointer(win::HANDLE file, win::LONG distance, win::LONG* distanceHigh,
                              win::DWORD method) override;
    win::DWORD GetFileSize(win::HANDLE file, win::DWORD* sizeHigh) override;
    win::BOOL DeviceIoControl(win::HANDLE device, win::DWORD code, win::LPVOID inBuffer, win::DWORD inSize,
                              win::LPVOID outBuffer, win::DWORD outSize, win::DWORD* bytesReturned,
                              win::OVERLAPPED* overlapped) override;
    win::DWORD GetLogicalDriveStringsA(win::DWORD size, win::LPSTR buffer) override;
    win::UINT GetDriveTypeA(win::LPCSTR root) override;
    win::BOOL CopyFileA(win::LPCSTR from, win::LPCSTR to, win::BOOL failIfExists) override;
    win::BOOL DeleteFileA(win::LPCSTR name) override;
    win::DWORD GetFileAttributesA(win::LPCSTR name) override;
    win::BOOL SetFileAttributesA(win::LPCSTR name, win::DWORD attributes) override;
    win::BOOL CreateDirectoryA(win::LPCSTR name, win::SECURITY_ATTRIBUTES* attributes) override;

    win::BOOL OpenProcessToken(win::HANDLE process, win::DWORD access, win::HANDLE* token) override;
    win::BOOL GetTokenInformation(win::HANDLE token, int infoClass, win::LPVOID info, win::DWORD length,
                                  win::DWORD* returnLength) override;
    win::BOOL AllocateAndInitializeSid(const win::SID_IDENTIFIER_AUTHORITY* authority, win::BYTE count,
                                       win::DWORD s0, win::DWORD s1, win::DWORD s2, win::DWORD s3,
                                       win::DWORD s4, win::DWORD s5, win::DWORD s6, win::DWORD s7,
                                       win::PSID* sid) override;
    win::BOOL CheckTokenMembership(win::HANDLE token, win::PSID sid, win::BOOL* isMember) override;
    win::PSID FreeSid(win::PSID sid) override;
    win::BOOL EqualSid(win::PSID a, win::PSID b) override;
    win::BOOL LookupPrivilegeValueA(win::LPCSTR systemName, win::LPCSTR name, win::LUID* luid) override;
    win::BOOL AdjustTokenPrivileges(win::HANDLE token, win::BOOL disableAll, win::TOKEN_PRIVILEGES* newState,
                                    win::DWORD length, win::TOKEN_PRIVILEGES* previous,
                                    win::DWORD* returnLength) override;
    win::BOOL ExitWindowsEx(win::UINT flags, win::DWORD reason) override;

    win::LONG RegCreateKeyExA(win::HKEY key, win::LPCSTR subKey, win::DWORD reserved, win::LPSTR className,
                              win::DWORD options, win::REGSAM access, win::SECURITY_ATTRIBUTES* attributes,
                              win::HKEY* result, win::DWORD* disposition) override;
    win::LONG RegOpenKeyExA(win::HKEY key, win::LPCSTR subKey, win::DWORD options, win::REGSAM access,
                            win::HKEY* result) override;
    win::LONG RegCloseKey(win::HKEY key) override;
    win::LONG RegSetValueExA(win::HKEY key, win::LPCSTR name, win::DWORD reserved, win::DWORD type,
                             const win::BYTE* data, win::DWORD size) override;
    win::LONG RegQueryValueExA(win::HKEY key, win::LPCSTR name, win::DWORD* reserved, win::DWORD* type,
                               win::BYTE* data, win::DWORD* size) override;
    win::LONG RegDeleteValueA(win::HKEY key, win::LPCSTR name) override;
    win::LONG RegDeleteKeyA(win::HKEY key, win::LPCSTR subKey) override;

    win::SC_HANDLE OpenSCManagerA(win::LPCSTR machine, win::LPCSTR database, win::DWORD access) override;
    win::SC_HANDLE CreateServiceA(win::SC_HANDLE manager, win::LPCSTR name, win::LPCSTR displayName,
                                  win::DWORD access, win::DWORD serviceType, win::DWORD startType,
                                  win::DWORD errorControl, win::LPCSTR binaryPath, win::LPCSTR loadOrderGroup,
                                  win::DWORD* tagId, win::LPCSTR dependencies, win::LPCSTR startName,
                                  win::LPCSTR password) override;
    win::SC_HANDLE OpenServiceA(win::SC_HANDLE manager, win::LPCSTR name, win::DWORD access) override;
    win::BOOL StartServiceA(win::SC_HANDLE service, win::DWORD argCount, win::LPCSTR* args) override;
    win::BOOL ControlService(win::SC_HANDLE service, win::DWORD control,
                             win::SERVICE_STATUS* status) override;
    win::BOOL QueryServiceStatus(win::SC_HANDLE service, win::SERVICE_STATUS* status) override;
    win::BOOL DeleteService(win::SC_HANDLE service) override;
    win::BOOL CloseServiceHandle(win::SC_HANDLE handle) override;

private:
    struct ThreadState; // per simulated thread: last error, message queue
    ThreadState& CurrentThreadState();
    ThreadState* FindThreadState(win::DWORD threadId);
    // Blocks the calling thread on `handles` (and its message queue when wakeMask != 0).
    win::DWORD Wait(win::DWORD count, const win::HANDLE* handles, bool waitAll, win::DWORD milliseconds,
                    win::DWORD wakeMask);
    // Virtual time the next reading of the counter or tick count costs.
    Time CounterReadCost();

    Scheduler clock_;
    EventLog log_{clock_};
    HandleTable handles_;
    MachineFacts facts_;
    std::unique_ptr<FileSystem> files_;
    std::unique_ptr<Registry> registry_;
    std::unique_ptr<ServiceManager> services_;
    std::unique_ptr<Security> security_;
    std::unique_ptr<Modules> modules_;
    struct WindowManagerDeleter {
        void operator()(WindowManager* manager) const;
    };
    std::unique_ptr<WindowManager, WindowManagerDeleter> windows_;
    std::map<std::string, std::shared_ptr<DeviceNode>> devices_;
    std::map<char, win::UINT> driveLetters_;
    std::map<std::string, Deed> handsOn_;
    std::unordered_map<win::DWORD, std::unique_ptr<ThreadState>> threadStates_;
    win::System* previous_ = nullptr;
    bool poweredOn_ = false;
    int threadsCreated_ = 0;
    static constexpr std::uint64_t kNoReading = ~std::uint64_t{0};
    int readingStreak_ = 0;
    Time streakStart_ = 0;    // when the busy wait's first reading was taken
    bool portPolled_ = false; // the busy wait reads a port too
    int doublings_ = -1;      // of the base cost in the busy wait's last reading (-1: none yet)
    std::uint64_t lastReadingBlock_ = kNoReading;
};

} // namespace sim
