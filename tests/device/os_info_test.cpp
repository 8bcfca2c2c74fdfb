// OSInfo and RestartComputer against configured simulated machines.
#include <string>

#include <gtest/gtest.h>

#include "device/os_info.h"
#include "sim/core/machine.h"
#include "sim/os/modules.h"
#include "sim/os/security.h"

namespace {

using nlohmann::json;

// Powers on a machine built from a description and looks up IsWow64Process for it,
// as the program does at start-up.
struct Running {
    explicit Running(const std::string& description)
        : machine(sim::Machine::FromJson(json::parse(description), "t")) {
        machine->PowerOn();
        ostrel::OSInfo::LookUpIsWow64Process();
    }
    std::vector<nlohmann::ordered_json> Restarts() const { return machine->Log().OfKind("restart"); }
    std::unique_ptr<sim::Machine> machine;
};

TEST(OSInfo, FamilyAndWow64) {
    const struct {
        const char* description;
        bool nt;
        bool wow64;
    } cases[] = {
        {R"({})", true, false},
        {R"({"os": {"wow64": true}})", true, true},
        // Without IsWow64Process the answer is 0, whatever the system is.
        {R"({"os": {"wow64": true, "hasIsWow64Process": false}})", true, false},
        {R"({"os": {"family": "9x", "hasIsWow64Process": false}})", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        Running pc(c.description);
        ostrel::OSInfo info;
        EXPECT_EQ(info.IsNT(), c.nt);
        EXPECT_EQ(info.IsWow64(), c.wow64);
    }
}

TEST(OSInfo, IsAdministrator) {
    const struct {
        const char* description;
        bool administrator;
    } cases[] = {
        {R"({})", true},
        {R"({"user": {"administrator": false}})", false},
        // A deny-only Administrators group is still listed, so it counts.
        {R"({"user": {"denyOnlyAdministrators": true}})", true},
        // Every one of the five entry points must exist, CheckTokenMembership included.
        {R"({"user": {"missingAdvapi32Exports": ["CheckTokenMembership"]}})", false},
        {R"({"user": {"missingAdvapi32Exports": ["FreeSid"]}})", false},
        {R"({"modules": {"missing": ["advapi32"]}})", false},
        // The 9x family has no tokens.
        {R"({"os": {"family": "9x"}})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        Running pc(c.description);
        const int loadsBefore = pc.machine->Libraries().LoadCount("advapi32");
        ostrel::OSInfo info;
        EXPECT_EQ(info.IsAdministrator(), c.administrator);
        // The library is unloaded and the SID freed on every road.
        EXPECT_EQ(pc.machine->Libraries().LoadCount("advapi32"), loadsBefore);
        EXPECT_EQ(pc.machine->Users().LiveSids(), 0u);
    }
}

TEST(OSInfo, IsAdministratorClosesTheToken) {
    Running pc("{}");
    const auto handles = pc.machine->Handles().Count();
    ostrel::OSInfo info;
    EXPECT_TRUE(info.IsAdministrator());
    EXPECT_EQ(pc.machine->Users().tokensOpened, 1);
    EXPECT_EQ(pc.machine->Handles().Count(), handles);
}

TEST(OSInfo, RestartComputer) {
    const struct {
        const char* description;
        bool accepted;
        bool requested; // whether ExitWindowsEx was called at all
    } cases[] = {
        {R"({})", true, true},
        // An ordinary user holds the shutdown privilege on a workstation.
        {R"({"user": {"administrator": false}})", true, true},
        // Privilege not held: the adjustment leaves ERROR_NOT_ALL_ASSIGNED, no request is made.
        {R"({"user": {"shutdownPrivilege": false}})", false, false},
        {R"({"user": {"restartRefused": true}})", false, true},
        {R"({"os": {"family": "9x"}})", true, true},
        {R"({"os": {"family": "9x"}, "user": {"restartRefused": true}})", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        Running pc(c.description);
        ostrel::OSInfo info;
        EXPECT_EQ(info.RestartComputer(), c.accepted);
        const auto restarts = pc.Restarts();
        ASSERT_EQ(restarts.size(), c.requested ? 1u : 0u);
        if (c.requested) {
            EXPECT_EQ(restarts[0]["flags"], 6);
            EXPECT_EQ(restarts[0]["reason"], 0);
            EXPECT_EQ(restarts[0]["accepted"], c.accepted);
        }
        EXPECT_EQ(pc.machine->Users().restartsAccepted, c.accepted ? 1 : 0);
    }
}

TEST(OSInfo, NineXRestartTouchesNoToken) {
    {
        Running pc(R"({"os": {"family": "9x"}})");
        ostrel::OSInfo info;
        EXPECT_TRUE(info.RestartComputer());
        EXPECT_EQ(pc.machine->Users().tokensOpened, 0);
    }
    // On NT the token is opened, adjusted and closed again.
    Running nt("{}");
    const auto handles = nt.machine->Handles().Count();
    ostrel::OSInfo ntInfo;
    EXPECT_TRUE(ntInfo.RestartComputer());
    EXPECT_EQ(nt.machine->Users().tokensOpened, 1);
    EXPECT_TRUE(nt.machine->Users().Enabled(*sim::Security::PrivilegeValue("SeShutdownPrivilege")));
    EXPECT_EQ(nt.machine->Handles().Count(), handles);
}

} // namespace
