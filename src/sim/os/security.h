// The simulated PC's user and process token: groups with their attributes, held and
// enabled privileges, SIDs handed out by AllocateAndInitializeSid, and the restart
// requests. Tests configure the public settings; the machine's security functions use
// the rest.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "win/types.h"

namespace sim {

struct Sid {
    std::array<win::BYTE, 6> authority{};
    std::vector<win::DWORD> subAuthorities;

    // The binary layout of a SID: revision 1, count, authority, sub-authorities.
    std::vector<std::uint8_t> Bytes() const;
    // Reads a binary SID; nullopt when it is not one (revision, count).
    static std::optional<Sid> Read(const void* sid);
    // "S-1-5-32-544".
    std::string Text() const;
    bool operator==(const Sid&) const = default;

    static Sid Administrators() { return {{0, 0, 0, 0, 0, 5}, {32, 544}}; }
};

class Security {
public:
    // The user is a member of the built-in Administrators group.
    bool administrator = true;
    // That membership is filtered: the token lists Administrators for deny checks only,
    // and the process has no administrator rights.
    bool denyOnlyAdministrators = false;
    // The token holds SeShutdownPrivilege (disabled until the program enables it).
    bool shutdownPrivilege = true;
    // The system refuses restart requests (another program or a policy vetoes them).
    bool restartRefused = false;
    // An accepted restart ends the session: the program's top-level windows are sent
    // WM_ENDSESSION. Tests that show several restart dialogs in one session turn it off.
    bool restartEndsSession = true;

    struct Group {
        Sid sid;
        win::DWORD attributes;
    };
    // The token's group list, in the order GetTokenInformation reports it.
    std::vector<Group> Groups() const;
    // Rights an administrator has (writing the machine's registry, installing services).
    bool HasAdminRights() const { return administrator && !denyOnlyAdministrators; }

    // Privileges by name (case-insensitive); the LUID is nullopt for an unknown name.
    static std::optional<win::LUID> PrivilegeValue(const std::string& name);
    static std::string PrivilegeName(const win::LUID& luid);
    bool Holds(const win::LUID& luid) const;
    bool Enabled(const win::LUID& luid) const;
    // Enables or disables a held privilege; false when the token does not hold it.
    bool SetEnabled(const win::LUID& luid, bool enabled);
    // The privileges the token holds, with their enabled state.
    std::vector<std::pair<win::LUID, bool>> Privileges() const;

    // SIDs allocated for the program; FreeSid returns false for a pointer it never gave.
    win::PSID AllocateSid(const Sid& sid);
    bool FreeSid(win::PSID sid);
    std::size_t LiveSids() const { return sids_.size(); }

    // What happened, for tests: process tokens opened, restart requests accepted.
    int tokensOpened = 0;
    int restartsAccepted = 0;
    // Restarts the simulated PC has carried out (setup/restart.h).
    int restartsDone = 0;

private:
    std::map<win::DWORD, bool> enabled_; // privilege LUID (low part) -> enabled, for held ones
    std::map<win::PSID, std::unique_ptr<win::DWORD[]>> sids_;
};

} // namespace sim
