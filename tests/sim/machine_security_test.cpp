// Tokens, SIDs, privileges and restart requests of the simulated PC.
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/core/machine.h"
#include "sim/os/security.h"
#include "win/api.h"

namespace {

using namespace win;

// Each test gets a fresh simulated machine, powered on before the test body, so settings a test
// changes on machine.Users() or machine.Facts() do not carry into the next test.
class MachineSecurityTest : public ::testing::Test {
protected:
    void SetUp() override { machine.PowerOn(); }

    // Opens the current process's token with the given access. On failure the expectation is
    // recorded and the handle stays nullptr, so the test carries on and later token calls fail
    // instead of the test stopping. Each caller closes the handle with CloseHandle.
    HANDLE Token(DWORD access) {
        HANDLE token = nullptr;
        EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), access, &token));
        return token;
    }
    // Allocates the SID that the tests compare against "S-1-5-32-544": authority 5 with the two
    // sub-authorities 32 and 544. It counts in machine.Users().LiveSids() until it is passed to
    // FreeSid.
    PSID Administrators() {
        SID_IDENTIFIER_AUTHORITY nt{{0, 0, 0, 0, 0, 5}};
        PSID sid = nullptr;
        EXPECT_TRUE(AllocateAndInitializeSid(&nt, 2, 32, 544, 0, 0, 0, 0, 0, 0, &sid));
        return sid;
    }
    // The groups of the token, read as the program reads them.
    std::vector<std::pair<std::string, DWORD>> Groups(HANDLE token) {
        // The call must succeed with these 1024 bytes, which hold the header, the entries and the
        // SID bodies together. alignas is needed because the same bytes are read as a TOKEN_GROUPS
        // through reinterpret_cast.
        alignas(TOKEN_GROUPS) BYTE buffer[1024];
        // length receives the bytes actually written, and this bounds the range check on each SID
        // below.
        DWORD length = 0;
        EXPECT_TRUE(GetTokenInformation(token, TokenGroups, buffer, sizeof(buffer), &length));
        const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer);
        const SID_AND_ATTRIBUTES* entries = groups->Groups;
        std::vector<std::pair<std::string, DWORD>> result;
        for (DWORD i = 0; i < groups->GroupCount; ++i) {
            // Each SID lies inside the caller's buffer.
            EXPECT_GE(static_cast<BYTE*>(entries[i].Sid), buffer);
            EXPECT_LT(static_cast<BYTE*>(entries[i].Sid), buffer + length);
            // Each SID is turned into its text form, such as "S-1-5-32-544", so the tests compare
            // strings.
            result.emplace_back(sim::Sid::Read(entries[i].Sid)->Text(), entries[i].Attributes);
        }
        return result;
    }

    sim::Machine machine;
};

TEST_F(MachineSecurityTest, TokenGroupsAreLaidOutInTheCallersBuffer) {
    HANDLE token = Token(TOKEN_QUERY);
    DWORD needed = 0;
    // A size probe: a null buffer of length 0 fails with ERROR_INSUFFICIENT_BUFFER and reports the
    // full size in needed.
    EXPECT_FALSE(GetTokenInformation(token, TokenGroups, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // The size must exceed a header with three entries, so the token holds at least three groups
    // plus room for their SID bodies.
    EXPECT_GT(needed, offsetof(TOKEN_GROUPS, Groups) + 3 * sizeof(SID_AND_ATTRIBUTES));
    std::vector<BYTE> small(needed - 1);
    DWORD again = 0;
    // A buffer one byte short still fails. The size reported the second time equals the first, so
    // the required size does not depend on the buffer offered.
    EXPECT_FALSE(GetTokenInformation(token, TokenGroups, small.data(), needed - 1, &again));
    EXPECT_EQ(again, needed);

    const auto groups = Groups(token);
    bool administrators = false;
    for (const auto& [sid, attributes] : groups) {
        if (sid == "S-1-5-32-544") {
            administrators = true;
            // The mask keeps only the enabled bit, so other attribute bits on the group do not
            // affect the check.
            EXPECT_EQ(attributes & SE_GROUP_ENABLED, SE_GROUP_ENABLED);
        }
    }
    EXPECT_TRUE(administrators);
    CloseHandle(token);

    // Without query access the list cannot be read.
    token = Token(TOKEN_ADJUST_PRIVILEGES);
    EXPECT_FALSE(GetTokenInformation(token, TokenGroups, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(token);
}

TEST_F(MachineSecurityTest, DenyOnlyAdministratorsAreListedButGrantNoMembership) {
    // With deny-only set, the group still appears in the list, but its attributes are exactly
    // SE_GROUP_USE_FOR_DENY_ONLY with no enabled bit.
    machine.Users().denyOnlyAdministrators = true;
    HANDLE token = Token(TOKEN_QUERY);
    bool listed = false;
    for (const auto& [sid, attributes] : Groups(token)) {
        if (sid == "S-1-5-32-544") {
            listed = true;
            EXPECT_EQ(attributes, SE_GROUP_USE_FOR_DENY_ONLY);
        }
    }
    EXPECT_TRUE(listed);
    PSID admins = Administrators();
    // member starts as TRUE, so a FALSE result proves the call wrote the flag.
    BOOL member = TRUE;
    // A null token makes the check use the caller's own identity, which is where the deny-only
    // setting takes effect.
    ASSERT_TRUE(CheckTokenMembership(nullptr, admins, &member));
    EXPECT_FALSE(member);
    // A process token is a primary token, which CheckTokenMembership does not take.
    EXPECT_FALSE(CheckTokenMembership(token, admins, &member));
    EXPECT_EQ(GetLastError(), 1309u);
    // Clearing the setting on the same machine turns membership back on without reopening
    // anything, so the check reads the current user settings.
    machine.Users().denyOnlyAdministrators = false;
    ASSERT_TRUE(CheckTokenMembership(nullptr, admins, &member));
    EXPECT_TRUE(member);
    // FreeSid returns nullptr when it frees the SID.
    EXPECT_EQ(FreeSid(admins), nullptr);
    CloseHandle(token);

    // With no administrator at all, the group is not listed. This differs from the deny-only case,
    // where it is listed but not enabled.
    machine.Users().administrator = false;
    token = Token(TOKEN_QUERY);
    for (const auto& [sid, attributes] : Groups(token)) {
        EXPECT_NE(sid, "S-1-5-32-544");
    }
    CloseHandle(token);
}

TEST_F(MachineSecurityTest, SidsAreAllocatedComparedAndFreed) {
    PSID a = Administrators();
    PSID b = Administrators();
    SID_IDENTIFIER_AUTHORITY nt{{0, 0, 0, 0, 0, 5}};
    PSID users = nullptr;
    ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, 32, 545, 0, 0, 0, 0, 0, 0, &users));
    // Three SIDs are live: each allocation is counted on its own, even when two have equal
    // contents.
    EXPECT_EQ(machine.Users().LiveSids(), 3u);
    EXPECT_TRUE(EqualSid(a, b));
    EXPECT_FALSE(EqualSid(a, users));
    // Unequal SIDs are a normal false result, not an error, so the last error stays 0.
    EXPECT_EQ(GetLastError(), 0u);
    // Sub-authority counts of 0 and 9 are refused, while the count of 2 used above is accepted.
    EXPECT_FALSE(AllocateAndInitializeSid(&nt, 0, 0, 0, 0, 0, 0, 0, 0, 0, &users));
    EXPECT_FALSE(AllocateAndInitializeSid(&nt, 9, 0, 0, 0, 0, 0, 0, 0, 0, &users));
    EXPECT_EQ(FreeSid(a), nullptr);
    EXPECT_EQ(FreeSid(a), a) << "a SID freed twice is returned as not freed";
    FreeSid(b);
    FreeSid(users);
    // The count is back to zero after the three frees, so the two refused allocations left no SID
    // behind.
    EXPECT_EQ(machine.Users().LiveSids(), 0u);
}

TEST_F(MachineSecurityTest, AdjustTokenPrivilegesReportsThroughTheLastError) {
    LUID shutdown{};
    // The name is matched without regard to case: the all-lower-case form still finds the shutdown
    // privilege's LUID.
    ASSERT_TRUE(LookupPrivilegeValueA(nullptr, "seshutdownprivilege", &shutdown));
    LUID unused{};
    EXPECT_FALSE(LookupPrivilegeValueA(nullptr, "SeNoSuchPrivilege", &unused));
    EXPECT_EQ(GetLastError(), ERROR_NO_SUCH_PRIVILEGE);

    TOKEN_PRIVILEGES request{};
    request.PrivilegeCount = 1;
    request.Privileges[0] = {shutdown, SE_PRIVILEGE_ENABLED};
    HANDLE queryOnly = Token(TOKEN_QUERY);
    // Adjusting needs TOKEN_ADJUST_PRIVILEGES, so a TOKEN_QUERY-only handle is refused with
    // ERROR_ACCESS_DENIED.
    EXPECT_FALSE(AdjustTokenPrivileges(queryOnly, FALSE, &request, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(queryOnly);

    HANDLE token = Token(TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY);
    // 77 is a marker value. The successful call must overwrite it with ERROR_SUCCESS, which shows
    // that success is reported by setting the last error, not by leaving it alone.
    SetLastError(77);
    ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, &request, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    // The enabled state is kept on machine.Users(), so the test reads it there directly by LUID.
    EXPECT_TRUE(machine.Users().Enabled(shutdown));

    // Not held: the call still succeeds, the last error says not all were assigned.
    machine.Users().shutdownPrivilege = false;
    ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, &request, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOT_ALL_ASSIGNED);
    CloseHandle(token);
}

TEST_F(MachineSecurityTest, ExitWindowsNeedsTheEnabledShutdownPrivilegeOnNt) {
    // At power-on the shutdown privilege is not enabled, so the first restart request fails with
    // ERROR_PRIVILEGE_NOT_HELD.
    EXPECT_FALSE(ExitWindowsEx(EWX_REBOOT | EWX_FORCE, 0));
    EXPECT_EQ(GetLastError(), ERROR_PRIVILEGE_NOT_HELD);
    // Enables the privilege directly on the user state, without a token, looking up its LUID by
    // SE_SHUTDOWN_NAME. The dereference relies on that lookup finding the name.
    machine.Users().SetEnabled(*sim::Security::PrivilegeValue(SE_SHUTDOWN_NAME), true);
    // With the privilege enabled, restartRefused makes the request fail with ERROR_ACCESS_DENIED
    // instead.
    machine.Users().restartRefused = true;
    EXPECT_FALSE(ExitWindowsEx(EWX_REBOOT | EWX_FORCE, 0));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    machine.Users().restartRefused = false;
    EXPECT_TRUE(ExitWindowsEx(EWX_REBOOT | EWX_FORCE, 0));
    // Only the accepted request is counted; the two refused ones are not.
    EXPECT_EQ(machine.Users().restartsAccepted, 1);

    // Every ExitWindowsEx call logs a "restart" event, whether it is refused or not, so three
    // calls give three entries.
    const auto restarts = machine.Log().OfKind("restart");
    ASSERT_EQ(restarts.size(), 3u);
    // flags records the request as the number 6: EWX_REBOOT (2) combined with EWX_FORCE (4).
    EXPECT_EQ(restarts[0]["flags"], 6);
    EXPECT_EQ(restarts[0]["accepted"], false);
    EXPECT_EQ(restarts[0]["error"], ERROR_PRIVILEGE_NOT_HELD);
    EXPECT_EQ(restarts[2]["accepted"], true);
    // An accepted restart's event has no "error" key at all, rather than an error of 0.
    EXPECT_FALSE(restarts[2].contains("error"));
}

TEST_F(MachineSecurityTest, NineXHasNoTokens) {
    // With the 9x platform id there are no tokens. Opening one fails with error 120, and a restart
    // needs no privilege.
    machine.Facts().platformId = VER_PLATFORM_WIN32_WINDOWS;
    HANDLE token = nullptr;
    EXPECT_FALSE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    EXPECT_EQ(GetLastError(), 120u);
    EXPECT_TRUE(ExitWindowsEx(EWX_REBOOT | EWX_FORCE, 0));
    // The failed open is not counted in tokensOpened.
    EXPECT_EQ(machine.Users().tokensOpened, 0);
}

} // namespace
