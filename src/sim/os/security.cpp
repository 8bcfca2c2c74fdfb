#include "sim/os/security.h"

#include <cstring>

#include "sim/os/files.h"

namespace sim {

namespace {

// The LUIDs Windows gives its well-known privileges.
struct PrivilegeName {
    const char* name;
    win::DWORD luid;
};
constexpr PrivilegeName kPrivileges[] = {
    {"SeLoadDriverPrivilege", 10},   {"SeSystemtimePrivilege", 12}, {"SeBackupPrivilege", 17},
    {"SeRestorePrivilege", 18},      {"SeShutdownPrivilege", 19},   {"SeDebugPrivilege", 20},
    {"SeChangeNotifyPrivilege", 23},
};
constexpr win::DWORD kShutdown = 19;
constexpr win::DWORD kChangeNotify = 23;

constexpr win::DWORD kGroupOn =
    win::SE_GROUP_MANDATORY | win::SE_GROUP_ENABLED_BY_DEFAULT | win::SE_GROUP_ENABLED;

} // namespace

std::vector<std::uint8_t> Sid::Bytes() const {
    std::vector<std::uint8_t> bytes(8 + 4 * subAuthorities.size());
    bytes[0] = 1;
    bytes[1] = static_cast<std::uint8_t>(subAuthorities.size());
    std::memcpy(bytes.data() + 2, authority.data(), 6);
    if (!subAuthorities.empty()) {
        std::memcpy(bytes.data() + 8, subAuthorities.data(), 4 * subAuthorities.size());
    }
    return bytes;
}

std::optional<Sid> Sid::Read(const void* sid) {
    if (sid == nullptr) {
        return std::nullopt;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(sid);
    if (bytes[0] != 1 || bytes[1] > 15) {
        return std::nullopt;
    }
    Sid result;
    std::memcpy(result.authority.data(), bytes + 2, 6);
    result.subAuthorities.resize(bytes[1]);
    if (bytes[1] != 0) {
        std::memcpy(result.subAuthorities.data(), bytes + 8, 4 * result.subAuthorities.size());
    }
    return result;
}

std::string Sid::Text() const {
    std::uint64_t value = 0;
    for (auto byte : authority) {
        value = (value << 8) | byte;
    }
    std::string text = "S-1-";
    text += std::to_string(value);
    for (auto sub : subAuthorities) {
        text += '-';
        text += std::to_string(sub);
    }
    return text;
}

std::vector<Security::Group> Security::Groups() const {
    // The groups of a local interactive user on a workstation.
    std::vector<Group> groups;
    groups.push_back({{{0, 0, 0, 0, 0, 5}, {21, 1004336348, 1177238915, 682003330, 513}}, kGroupOn});
    groups.push_back({{{0, 0, 0, 0, 0, 1}, {0}}, kGroupOn});
    if (administrator) {
        groups.push_back(
            {Sid::Administrators(), denyOnlyAdministrators ? win::SE_GROUP_USE_FOR_DENY_ONLY : kGroupOn});
    }
    groups.push_back({{{0, 0, 0, 0, 0, 5}, {32, 545}}, kGroupOn});
    groups.push_back({{{0, 0, 0, 0, 0, 5}, {4}}, kGroupOn});
    groups.push_back({{{0, 0, 0, 0, 0, 5}, {11}}, kGroupOn});
    groups.push_back({{{0, 0, 0, 0, 0, 2}, {0}}, kGroupOn});
    return groups;
}

std::optional<win::LUID> Security::PrivilegeValue(const std::string& name) {
    for (const auto& privilege : kPrivileges) {
        if (UpperCase(privilege.name) == UpperCase(name)) {
            return win::LUID{privilege.luid, 0};
        }
    }
    return std::nullopt;
}

std::string Security::PrivilegeName(const win::LUID& luid) {
    for (const auto& privilege : kPrivileges) {
        if (luid.HighPart == 0 && luid.LowPart == privilege.luid) {
            return privilege.name;
        }
    }
    return "luid:" + std::to_string(luid.LowPart);
}

bool Security::Holds(const win::LUID& luid) const {
    if (luid.HighPart != 0) {
        return false;
    }
    if (luid.LowPart == kChangeNotify) {
        return true;
    }
    if (luid.LowPart == kShutdown) {
        return shutdownPrivilege;
    }
    // The rest belong to administrators only.
    return HasAdminRights() && PrivilegeName(luid).rfind("luid:", 0) != 0;
}

bool Security::Enabled(const win::LUID& luid) const {
    if (!Holds(luid)) {
        return false;
    }
    auto it = enabled_.find(luid.LowPart);
    if (it != enabled_.end()) {
        return it->second;
    }
    return luid.LowPart == kChangeNotify; // enabled by default
}

bool Security::SetEnabled(const win::LUID& luid, bool enabled) {
    if (!Holds(luid)) {
        return false;
    }
    enabled_[luid.LowPart] = enabled;
    return true;
}

std::vector<std::pair<win::LUID, bool>> Security::Privileges() const {
    std::vector<std::pair<win::LUID, bool>> result;
    for (const auto& privilege : kPrivileges) {
        const win::LUID luid{privilege.luid, 0};
        if (Holds(luid)) {
            result.emplace_back(luid, Enabled(luid));
        }
    }
    return result;
}

win::PSID Security::AllocateSid(const Sid& sid) {
    const auto bytes = sid.Bytes();
    auto storage = std::make_unique<win::DWORD[]>((bytes.size() + 3) / 4);
    std::memcpy(storage.get(), bytes.data(), bytes.size());
    win::PSID result = storage.get();
    sids_[result] = std::move(storage);
    return result;
}

bool Security::FreeSid(win::PSID sid) {
    return sids_.erase(sid) == 1;
}

} // namespace sim
