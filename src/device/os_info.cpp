/*
 * Reports facts about the running system: whether it is of the NT family, whether the process runs
 * under WOW64, and whether the process token lists the built-in Administrators group; it can also
 * force a restart. The WOW64 entry point is looked up once into a file-wide pointer that every
 * OSInfo shares, so LookUpIsWow64Process must run before an OSInfo is built, or its WOW64 flag
 * stays 0. The administrator check binds its advapi32 entry points by name on each call and frees
 * the library on every return path.
 */
#include "device/os_info.h"

#include <array>
#include <cstddef>

#include "win/api.h"

namespace ostrel {

namespace {

// kernel32's IsWow64Process for the whole process; null where the system lacks it.
win::PFN_IsWow64Process isWow64Process = nullptr;

// An entry point found by name, as the function type it is known to have.
template <class F> F Bind(win::FARPROC entry) {
    // The entry is cast to a plain function-pointer type first, so the final cast is between two
    // function-pointer types.
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(entry));
}

// The size GetVersionExA expects for OSVERSIONINFOA: five DWORDs followed by a 128-character
// string, 20 + 128 bytes.
constexpr win::DWORD kVersionInfoSize = 148;
constexpr win::DWORD kTokenRead = 0x20008;
constexpr win::DWORD kTokenAdjustAndQuery = 0x28;
constexpr win::UINT kForcedReboot = win::EWX_REBOOT | win::EWX_FORCE;
// If a token's group list needs more than this, GetTokenInformation fails, and IsAdministrator
// then answers false.
constexpr std::size_t kGroupBufferSize = 1024;

} // namespace

// GetModuleHandleA adds no reference to kernel32, so nothing needs freeing here.
void OSInfo::LookUpIsWow64Process() {
    win::HMODULE kernel = win::GetModuleHandleA("kernel32");
    isWow64Process = kernel != nullptr
                         ? Bind<win::PFN_IsWow64Process>(win::GetProcAddress(kernel, "IsWow64Process"))
                         : nullptr;
}

OSInfo::OSInfo() {
    win::OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = kVersionInfoSize;
    // The result is not checked; if the call fails, the zeroed structure reads as not NT.
    win::GetVersionExA(&version);
    isNT_ = version.dwPlatformId == win::VER_PLATFORM_WIN32_NT ? 1 : 0;
    isWow64_ = 0;
    if (isWow64Process != nullptr) {
        // Only the flag counts; a failed call leaves it FALSE.
        win::BOOL wow64 = win::FALSE;
        isWow64Process(win::GetCurrentProcess(), &wow64);
        isWow64_ = wow64 != win::FALSE ? 1 : 0;
    }
}

bool OSInfo::IsAdministrator() {
    win::HMODULE advapi = win::LoadLibraryA("advapi32.dll");
    if (advapi == nullptr) {
        return false;
    }
    openProcessToken_ = Bind<win::PFN_OpenProcessToken>(win::GetProcAddress(advapi, "OpenProcessToken"));
    getTokenInformation_ =
        Bind<win::PFN_GetTokenInformation>(win::GetProcAddress(advapi, "GetTokenInformation"));
    allocateAndInitializeSid_ =
        Bind<win::PFN_AllocateAndInitializeSid>(win::GetProcAddress(advapi, "AllocateAndInitializeSid"));
    checkTokenMembership_ =
        Bind<win::PFN_CheckTokenMembership>(win::GetProcAddress(advapi, "CheckTokenMembership"));
    freeSid_ = Bind<win::PFN_FreeSid>(win::GetProcAddress(advapi, "FreeSid"));
    // All five must be there, although membership is decided by comparing the group list.
    if (openProcessToken_ == nullptr || getTokenInformation_ == nullptr ||
        allocateAndInitializeSid_ == nullptr || checkTokenMembership_ == nullptr || freeSid_ == nullptr) {
        win::FreeLibrary(advapi);
        return false;
    }
    win::HANDLE token = nullptr;
    if (!openProcessToken_(win::GetCurrentProcess(), kTokenRead, &token)) {
        win::FreeLibrary(advapi);
        return false;
    }
    // The alignment lets the same bytes be read as TOKEN_GROUPS further down.
    alignas(win::TOKEN_GROUPS) std::array<win::BYTE, kGroupBufferSize> buffer{};
    win::DWORD length = 0;
    const win::BOOL read = getTokenInformation_(token, win::TokenGroups, buffer.data(),
                                                static_cast<win::DWORD>(buffer.size()), &length);
    win::CloseHandle(token);
    if (!read) {
        win::FreeLibrary(advapi);
        return false;
    }
    // This is the NT authority; together with the two subauthorities below it builds the built-in
    // Administrators SID.
    win::SID_IDENTIFIER_AUTHORITY ntAuthority{{0, 0, 0, 0, 0, 5}};
    win::PSID administrators = nullptr;
    if (!allocateAndInitializeSid_(&ntAuthority, 2, win::SECURITY_BUILTIN_DOMAIN_RID,
                                   win::DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &administrators)) {
        win::FreeLibrary(advapi);
        return false;
    }
    // Every listed group counts, whatever its attributes (a deny-only group included).
    const auto* groups = reinterpret_cast<const win::TOKEN_GROUPS*>(buffer.data());
    const win::SID_AND_ATTRIBUTES* entries = groups->Groups;
    // The list cannot be longer than the buffer that holds it.
    const std::size_t fits =
        (buffer.size() - offsetof(win::TOKEN_GROUPS, Groups)) / sizeof(win::SID_AND_ATTRIBUTES);
    bool member = false;
    // For example, with 8-byte pointers Groups starts at offset 8 and each entry takes 16 bytes,
    // so at most (1024 - 8) / 16 = 63 entries are checked.
    for (std::size_t i = 0; i < groups->GroupCount && i < fits; ++i) {
        if (win::EqualSid(entries[i].Sid, administrators)) {
            member = true;
            break;
        }
    }
    freeSid_(administrators);
    win::FreeLibrary(advapi);
    return member;
}

// On the 9x family the forced reboot is asked for directly. On NT the shutdown privilege is
// enabled in the process token first, and the restart is refused if it cannot be.
bool OSInfo::RestartComputer() {
    if (!IsNT()) {
        return win::ExitWindowsEx(kForcedReboot, 0) != win::FALSE;
    }
    win::HANDLE token = nullptr;
    if (!win::OpenProcessToken(win::GetCurrentProcess(), kTokenAdjustAndQuery, &token)) {
        return false;
    }
    win::TOKEN_PRIVILEGES privileges{};
    win::LookupPrivilegeValueA(nullptr, win::SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid);
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = win::SE_PRIVILEGE_ENABLED;
    win::AdjustTokenPrivileges(token, win::FALSE, &privileges, 0, nullptr, nullptr);
    // The adjustment reports a privilege the token lacks only through the last error.
    const win::DWORD error = win::GetLastError();
    win::CloseHandle(token);
    if (error != 0) {
        return false;
    }
    return win::ExitWindowsEx(kForcedReboot, 0) != win::FALSE;
}

} // namespace ostrel
