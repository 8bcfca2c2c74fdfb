// Facts of the simulated PC: version, power status, WOW64, the system directories.
#include <cctype>
#include <cstring>

#include "sim/core/machine.h"

namespace sim {

namespace {

constexpr win::DWORD kErrorCallNotImplemented = 120;
// OSVERSIONINFOEXA: the basic structure followed by the service pack numbers, suite
// mask, product type and a reserved byte.
constexpr win::DWORD kVersionInfoExSize = 156;

// Copies `text` with Win32's directory-query rule: the length without the zero when it
// fits, otherwise the size needed including the zero and the buffer untouched.
win::DWORD CopyPath(const std::string& text, win::LPSTR buffer, win::DWORD size) {
    const auto length = static_cast<win::DWORD>(text.size());
    if (buffer == nullptr || size <= length) {
        return length + 1;
    }
    std::memcpy(buffer, text.c_str(), length + 1);
    return length;
}

} // namespace

win::BOOL Machine::GetVersionExA(win::OSVERSIONINFOA* info) {
    if (info == nullptr) {
        SetLastError(win::ERROR_INVALID_PARAMETER);
        return win::FALSE;
    }
    const win::DWORD size = info->dwOSVersionInfoSize;
    if (size != sizeof(win::OSVERSIONINFOA) && size != kVersionInfoExSize) {
        SetLastError(win::ERROR_INSUFFICIENT_BUFFER);
        return win::FALSE;
    }
    info->dwMajorVersion = facts_.majorVersion;
    info->dwMinorVersion = facts_.minorVersion;
    info->dwPlatformId = facts_.platformId;
    // The 9x family packs the version into the high word of the build number.
    info->dwBuildNumber =
        facts_.platformId == win::VER_PLATFORM_WIN32_NT
            ? facts_.buildNumber
            : (facts_.majorVersion << 24) | (facts_.minorVersion << 16) | (facts_.buildNumber & 0xFFFF);
    std::memset(info->szCSDVersion, 0, sizeof(info->szCSDVersion));
    std::strncpy(info->szCSDVersion, facts_.servicePack.c_str(), sizeof(info->szCSDVersion) - 1);
    if (size == kVersionInfoExSize) {
        auto* extra = reinterpret_cast<win::BYTE*>(info) + sizeof(win::OSVERSIONINFOA);
        std::memset(extra, 0, kVersionInfoExSize - sizeof(win::OSVERSIONINFOA));
        // Service pack major number from "Service Pack N"; workstation product type (1).
        win::WORD major = 0;
        for (auto i = facts_.servicePack.find_first_of("0123456789");
             i < facts_.servicePack.size() &&
             std::isdigit(static_cast<unsigned char>(facts_.servicePack[i])) && major < 1000;
             ++i) {
            major = static_cast<win::WORD>(major * 10 + (facts_.servicePack[i] - '0'));
        }
        std::memcpy(extra, &major, 2);
        extra[6] = 1;
    }
    return win::TRUE;
}

win::BOOL Machine::GetSystemPowerStatus(win::SYSTEM_POWER_STATUS* status) {
    if (status == nullptr) {
        SetLastError(win::ERROR_INVALID_PARAMETER);
        return win::FALSE;
    }
    *status = facts_.power;
    return win::TRUE;
}

win::BOOL Machine::IsWow64Process(win::HANDLE process, win::BOOL* wow64) {
    if (!facts_.hasIsWow64Process) {
        // Only reachable by calling it directly: GetProcAddress does not offer it then.
        SetLastError(kErrorCallNotImplemented);
        return win::FALSE;
    }
    if (process != GetCurrentProcess() || wow64 == nullptr) {
        SetLastError(process != GetCurrentProcess() ? win::ERROR_INVALID_HANDLE
                                                    : win::ERROR_INVALID_PARAMETER);
        return win::FALSE;
    }
    *wow64 = facts_.wow64 ? win::TRUE : win::FALSE;
    return win::TRUE;
}

win::UINT Machine::GetSystemDirectoryA(win::LPSTR buffer, win::UINT size) {
    return CopyPath(facts_.systemDirectory, buffer, size);
}

win::UINT Machine::GetWindowsDirectoryA(win::LPSTR buffer, win::UINT size) {
    return CopyPath(facts_.windowsDirectory, buffer, size);
}

win::DWORD Machine::GetTempPathA(win::DWORD size, win::LPSTR buffer) {
    // The temporary path always ends with a backslash.
    std::string path = facts_.tempDirectory;
    if (path.empty() || path.back() != '\\') {
        path += '\\';
    }
    return CopyPath(path, buffer, size);
}

} // namespace sim
