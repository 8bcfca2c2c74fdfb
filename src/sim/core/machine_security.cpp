// Tokens, SIDs, privileges and the restart request of the simulated PC. The 9x family
// has no security: its advapi32 token functions fail as not implemented.
#include <cstddef>
#include <cstring>

#include "sim/core/machine.h"
#include "sim/os/security.h"

namespace sim {

namespace {

constexpr win::DWORD kErrorCallNotImplemented = 120;
constexpr win::DWORD kErrorNoImpersonationToken = 1309;
constexpr win::DWORD kErrorInvalidSid = 1337;
// The error a refused restart reports: the session's policy denies it.
constexpr win::DWORD kErrorRestartRefused = win::ERROR_ACCESS_DENIED;

class TokenObject : public KernelObject {
public:
    explicit TokenObject(win::DWORD tokenAccess) : access(tokenAccess) {}
    win::DWORD access;
};

} // namespace

win::BOOL Machine::OpenProcessToken(win::HANDLE process, win::DWORD access, win::HANDLE* token) {
    if (facts_.platformId != win::VER_PLATFORM_WIN32_NT) {
        SetLastError(kErrorCallNotImplemented);
        return win::FALSE;
    }
    if (token == nullptr) {
        SetLastError(win::ERROR_INVALID_PARAMETER);
        return win::FALSE;
    }
    if (process != GetCurrentProcess()) {
        SetLastError(win::ERROR_INVALID_HANDLE);
        return win::FALSE;
    }
    ++security_->tokensOpened;
    *token = handles_.Add(std::make_shared<TokenObject>(access));
    return win::TRUE;
}

win::BOOL Machine::GetTokenInformation(win::HANDLE token, int infoClass, win::LPVOID info, win::DWORD length,
                                       win::DWORD* returnLength) {
    if (facts_.platformId != win::VER_PLATFORM_WIN32_NT) {
        SetLastError(kErrorCallNotImplemented);
        return win::FALSE;
    }
    auto object = handles_.Get<TokenObject>(token);
    if (!object) {
        SetLastError(win::ERROR_INVALID_HANDLE);
        return win::FALSE;
    }
    if ((object->access & win::TOKEN_QUERY) == 0) {
        SetLastError(win::ERROR_ACCESS_DENIED);
        return win::FALSE;
    }
    if (returnLength == nullptr || (infoClass != win::TokenGroups && infoClass != win::TokenPrivileges)) {
        SetLastError(win::ERROR_INVALID_PARAMETER);
        return win::FALSE;
    }
    auto* out = static_cast<win::BYTE*>(info);
    if (infoClass == win::TokenGroups) {
        // TOKEN_GROUPS as the host lays it out: count, SID_AND_ATTRIBUTES array, then the
        // SIDs themselves, each group's pointer aiming into the caller's buffer.
        const auto groups = security_->Groups();
        const std::size_t header = offsetof(win::TOKEN_GROUPS, Groups);
        std::size_t required = header + groups.size() * sizeof(win::SID_AND_ATTRIBUTES);
        for (const auto& group : groups) {
            required += group.sid.Bytes().size();
        }
        *returnLength = static_cast<win::DWORD>(required);
        if (out == nullptr || length < required) {
            SetLastError(win::ERROR_INSUFFICIENT_BUFFER);
            return win::FALSE;
        }
        const auto count = static_cast<win::DWORD>(groups.size());
        std::memcpy(out, &count, sizeof(count));
        std::size_t sidOffset = header + groups.size() * sizeof(win::SID_AND_ATTRIBUTES);
        for (std::size_t i = 0; i < groups.size(); ++i) {
            const auto bytes = groups[i].sid.Bytes();
            std::memcpy(out + sidOffset, bytes.data(), bytes.size());
            const win::SID_AND_ATTRIBUTES entry{out + sidOffset, groups[i].attributes};
            std::memcpy(out + header + i * sizeof(entry), &entry, sizeof(entry));
            sidOffset += bytes.size();
        }
        return win::TRUE;
    }
    const auto privileges = security_->Privileges();
    const std::size_t header = offsetof(win::TOKEN_PRIVILEGES, Privileges);
    const std::size_t required = header + privileges.size() * sizeof(win::LUID_AND_ATTRIBUTES);
    *returnLength = static_cast<win::DWORD>(required);
    if (out == nullptr || length < required) {
        SetLastError(win::ERROR_INSUFFICIENT_BUFFER);
        return win::FALSE;
    }
    const auto count = static_cast<win::DWORD>(privileges.size());
    std::memcpy(out, &count, sizeof(count));
    for (std::size_t i = 0; i < privileges.size(); ++i) {
        const win::LUID_AND_ATTRIBUTES entry{privileges[i].first,
                                             privileges[i].second ? win::SE_PRIVILEGE_ENABLED : 0};
        std::memcpy(out + header + i * sizeof(entry), &entry, sizeof(entry));
    }
    return win::TRUE;
}

win::BOOL Machine::AllocateAndInitializeSid(const win::SID_IDENTIFIER_AUTHORITY* authority, win::BYTE count,
                                            win::DWORD s0, win::DWORD s1, win::DWORD s2, win::DWORD s3,
                                            win::DWORD s4, win::DWORD s5, win::DWORD s6, win::DWORD s7,
                                            win::PSID* sid) {
    if (facts_.platformId != win::VER_PLATFORM_WIN32_NT) {
        SetLastError(kErrorCallNotImplemented);
        return win::FALSE;
    }
    if (authority == nullptr || sid == nullptr || count == 0 || count > 8) {
        SetLastError(win::ERROR_INVALID_PARAMETER);
        return win::FALSE;
    }
    const win::DWORD all[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
    Sid value;
    std::memcpy(value.authority.data(), authority->Value, 6);
    value.subAuthorities.assign(all, all + count);
    *sid = security_->AllocateSid(value);
    return win::TRUE;
}

win::BOOL Machine::CheckTokenMembership(win::HANDLE token, win::PSID sid, win::BOOL* isMember) {
    if (facts_.platformId != win::VER_PLATFORM_WIN32_NT) {
        SetLastError(kErrorCallNotImplemented);
        return win::FALSE;
    }
    if (token != nullptr) {
        // Only an impersonation token may be named; a process token is a primary one.
        SetLastError(handles_.Get<TokenObject>(token) ? kErrorNoImpersonationToken
                                                      : win::ERROR_INVALID_HANDLE);
        return win::FALSE;
    }
    const auto wanted = Sid::Read(sid);
    if (!wanted || isMember == nullptr) {
        SetLastError(!wanted ? kErrorInvalidSid : win::ERROR_INVALID_PARAMETER);
        return win::FALSE;
    }
    // A group counts when it is enabled; a deny-only group never grants membership.
    *isMember = win::FALSE;
    for (const auto& group : security_->Groups()) {
        if (group.sid == *wanted && (group.attributes & win::SE_GROUP_ENABLED) != 0 &&
            (group.attributes & win::SE_GROUP_USE_FOR_DENY_ONLY) == 0) {
            *isMember = win::TRUE;
        }
    }
    return win::TRUE;
}

win::PSID Machine::FreeSid(win::PSID sid) {
    // Null on success; the SID itself when it was not one AllocateAndInitializeSid gave out.
    return security_->FreeSid(sid) ? nullptr : sid;
}

win::BOOL Machine::EqualSid(win::PSID a, win::PSID b) {
    const auto left = Sid::Read(a);
    const auto right = Sid::Read(b);
    if (!left || !right) {
        SetLastError(kErrorInvalidSid);
        return win::FALSE;
    }
    SetLastError(0);
    return *left == *right ? win::TRUE : win::FALSE;
}

win::BOOL Machine::LookupPrivilegeValueA(win::LPCSTR systemName, win::LPCSTR name, win::LUID* luid) {
    if (facts_.platformId != win::VER_PLATFORM_WIN32_NT) {
        SetLastError(kErrorCallNotImplemented);
        return win::FALSE;
    }
    if ((systemName != nullptr && systemName[0] != '\0') || name == nullptr || luid == nullptr) {
        SetLastError(win::ERROR_INVALID_PARAMETER);
        return win::FALSE;
    }
    const auto value = Security::PrivilegeValue(name);
    if (!value) {
        SetLastError(win::ERROR_NO_SUCH_PRIVILEGE);
        return win::FALSE;
    }
    *luid = *value;
    return win::TRUE;
}

win::BOOL Machine::AdjustTokenPrivileges(win::HANDLE token, win::BOOL disableAll,
                                         win::TOKEN_PRIVILEGES* newState, win::DWORD length,
                                         win::TOKEN_PRIVILEGES* previous, win::DWORD* returnLength) {
    if (facts_.platformId != win::VER_PLATFORM_WIN32_NT) {
        SetLastError(kErrorCallNotImplemented);
        return win::FALSE;
    }
    auto object = handles_.Get<TokenObject>(token);
    if (!object) {
        SetLastError(win::ERROR_INVALID_HANDLE);
        return win::FALSE;
    }
    if ((object->access & win::TOKEN_ADJUST_PRIVILEGES) == 0 ||
        (previous != nullptr && (object->access & win::TOKEN_QUERY) == 0)) {
        SetLastError(win::ERROR_ACCESS_DENIED);
        return win::FALSE;
    }
    if (!disableAll && newState == nullptr) {
        SetLastError(win::ERROR_INVALID_PARAMETER);
        return win::FALSE;
    }
    // The requested changes: (privilege, enable). The array follows the count in the
    // caller's memory, as long as the count says.
    std::vector<std::pair<win::LUID, bool>> changes;
    bool allAssigned = true;
    if (disableAll) {
        for (const auto& [luid, enabled] : security_->Privileges()) {
            changes.emplace_back(luid, false);
        }
    } else {
        const auto* bytes = reinterpret_cast<const win::BYTE*>(newState);
        win::DWORD count = 0;
        std::memcpy(&count, bytes, sizeof(count));
        for (win::DWORD i = 0; i < count; ++i) {
            win::LUID_AND_ATTRIBUTES entry;
            std::memcpy(&entry,
                        bytes + offsetof(win::TOKEN_PRIVILEGES, Privileges) +
                            i * sizeof(win::LUID_AND_ATTRIBUTES),
                        sizeof(entry));
            if (!security_->Holds(entry.Luid)) {
                allAssigned = false;
                continue;
            }
            changes.emplace_back(entry.Luid, (entry.Attributes & win::SE_PRIVILEGE_ENABLED) != 0);
        }
    }
    if (previous != nullptr) {
        // The previous state of the privileges this call changes.
        const std::size_t required =
            offsetof(win::TOKEN_PRIVILEGES, Privileges) + changes.size() * sizeof(win::LUID_AND_ATTRIBUTES);
        if (returnLength != nullptr) {
            *returnLength = static_cast<win::DWORD>(required);
        }
        if (length < required) {
            SetLastError(win::ERROR_INSUFFICIENT_BUFFER);
            return win::FALSE;
        }
        auto* out = reinterpret_cast<win::BYTE*>(previous);
        const auto count = static_cast<win::DWORD>(changes.size());
        std::memcpy(out, &count, sizeof(count));
        for (std::size_t i = 0; i < changes.size(); ++i) {
            const win::LUID_AND_ATTRIBUTES entry{
                changes[i].first, security_->Enabled(changes[i].first) ? win::SE_PRIVILEGE_ENABLED : 0};
            std::memcpy(out + offsetof(win::TOKEN_PRIVILEGES, Privileges) + i * sizeof(entry), &entry,
                        sizeof(entry));
        }
    }
    for (const auto& [luid, enable] : changes) {
        security_->SetEnabled(luid, enable);
    }
    // Success either way; the last error tells whether every privilege was assigned.
    SetLastError(allAssigned ? win::ERROR_SUCCESS : win::ERROR_NOT_ALL_ASSIGNED);
    return win::TRUE;
}

win::BOOL Machine::ExitWindowsEx(win::UINT flags, win::DWORD reason) {
    const bool needsPrivilege = (flags & (win::EWX_SHUTDOWN | win::EWX_REBOOT | win::EWX_POWEROFF)) != 0;
    const win::LUID shutdown = *Security::PrivilegeValue(win::SE_SHUTDOWN_NAME);
    win::DWORD error = 0;
    if (facts_.platformId == win::VER_PLATFORM_WIN32_NT && needsPrivilege && !security_->Enabled(shutdown)) {
        error = win::ERROR_PRIVILEGE_NOT_HELD;
    } else if (security_->restartRefused) {
        error = kErrorRestartRefused;
    }
    EventLog::Fields fields{{"flags", flags}, {"reason", reason}, {"accepted", error == 0}};
    if (error != 0) {
        fields["error"] = error;
    }
    log_.Add("restart", fields);
    if (error != 0) {
        SetLastError(error);
        return win::FALSE;
    }
    // Windows carries out the request after the call returns: the session ends, and every
    // top-level window of the program is told so (WM_ENDSESSION, ending TRUE) when its
    // thread next takes its messages; the program goes on until then.
    ++security_->restartsAccepted;
    win::HWND window = nullptr;
    while (security_->restartEndsSession &&
           (window = FindWindowExA(nullptr, window, nullptr, nullptr)) != nullptr) {
        win::DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process == kProgramProcessId) {
            PostMessageA(window, win::WM_ENDSESSION, win::TRUE, 0);
        }
    }
    SetLastError(0);
    return win::TRUE;
}

} // namespace sim
