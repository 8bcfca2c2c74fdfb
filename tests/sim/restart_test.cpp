// The simulated PC restarting: what the boot keeps and forgets, how RunOnce runs, how a
// command line names the file it starts and splits into arguments.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/core/machine.h"
#include "sim/drive/drive.h"
#include "sim/os/files.h"
#include "sim/os/registry.h"
#include "sim/os/security.h"
#include "sim/os/services.h"
#include "sim/setup/restart.h"
#include "win/api.h"

namespace {

const char* const kRunOnce = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

class Restart : public ::testing::Test {
protected:
    void SetUp() override { machine.PowerOn(); }

    // The program asks for a restart as it does (privilege enabled, forced reboot).
    void RequestRestart() {
        win::HANDLE token = nullptr;
        ASSERT_TRUE(win::OpenProcessToken(win::GetCurrentProcess(), 0x28, &token));
        win::TOKEN_PRIVILEGES privileges{};
        win::LookupPrivilegeValueA(nullptr, win::SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid);
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = win::SE_PRIVILEGE_ENABLED;
        win::AdjustTokenPrivileges(token, win::FALSE, &privileges, 0, nullptr, nullptr);
        win::CloseHandle(token);
        ASSERT_TRUE(win::ExitWindowsEx(win::EWX_REBOOT | win::EWX_FORCE, 0));
    }

    sim::Machine machine;
};

TEST_F(Restart, OnlyAfterAnAcceptedRequest) {
    EXPECT_FALSE(sim::RestartPending(machine));
    EXPECT_THROW(sim::Restart(machine), std::logic_error);
    machine.Users().restartRefused = true;
    EXPECT_FALSE(win::ExitWindowsEx(win::EWX_REBOOT | win::EWX_FORCE, 0));
    EXPECT_FALSE(sim::RestartPending(machine));
}

// RunOnce values run once, in name order, each deleted; only a command that starts the
// program's own file is handed back, with its arguments as the C runtime splits them.
TEST_F(Restart, RunOnceRunsEachValueOnceAndDeletesIt) {
    machine.Files().AddFile("C:\\Tools\\other.exe", {'M', 'Z'});
    machine.Reg().SetString(kRunOnce, "B",
                            "\"C:\\Program Files\\Ostrel\\ostrel.exe\" /ORVOCHECK 0 \"NB 1D\"");
    machine.Reg().SetString(kRunOnce, "A", "C:\\Tools\\other /quiet");
    machine.Reg().SetString(kRunOnce, "C", "C:\\Missing\\setup.exe");
    RequestRestart();
    const auto starts = sim::Restart(machine);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].valueName, "B");
    EXPECT_EQ(starts[0].arguments, (std::vector<std::string>{"/ORVOCHECK", "0", "NB 1D"}));
    const auto events = machine.Log().OfKind("runonce");
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0]["name"], "A");
    EXPECT_EQ(events[0]["program"], "another program");
    EXPECT_EQ(events[2]["error"], win::ERROR_FILE_NOT_FOUND);
    for (const char* name : {"A", "B", "C"}) {
        EXPECT_FALSE(machine.Reg().GetString(kRunOnce, name)) << name;
    }
    EXPECT_FALSE(sim::RestartPending(machine));
}

// On the NT family the machine's RunOnce values wait for an administrator's logon; the 9x
// family, without security, runs them at every start.
TEST_F(Restart, RunOnceWaitsForAnAdministrator) {
    machine.Users().administrator = false;
    machine.Reg().SetString(kRunOnce, "X", "\"C:\\Program Files\\Ostrel\\ostrel.exe\" /S");
    machine.Users().restartsAccepted = 1; // the request itself needs no rights here
    EXPECT_TRUE(sim::Restart(machine).empty());
    EXPECT_TRUE(machine.Reg().GetString(kRunOnce, "X"));
    machine.Facts().platformId = win::VER_PLATFORM_WIN32_WINDOWS;
    machine.Users().restartsAccepted = 2;
    EXPECT_EQ(sim::Restart(machine).size(), 1u);
    EXPECT_FALSE(machine.Reg().GetString(kRunOnce, "X"));
}

// Files, registry and the flash stay; drives come back from a power-on; privileges are off
// again; the program's handles are closed; services are read again from their start types.
TEST_F(Restart, KeepsThePcAndForgetsTheProcess) {
    sim::DriveSetup setup;
    setup.letter = 'D';
    sim::Drive& drive = sim::AddDrive(machine, setup);
    drive.Commands().State().flashRevision = "NB1D";
    machine.Files().AddFile("C:\\kept.txt", {'k'});
    machine.Files().AddFile("C:\\WINDOWS\\system32\\drivers\\auto.sys", {'M', 'Z'});
    machine.Services().Add(
        {.name = "demand", .binaryPath = "System32\\Drivers\\auto.sys", .state = win::SERVICE_RUNNING});
    machine.Services().Add(
        {.name = "auto", .startType = win::SERVICE_AUTO_START, .binaryPath = "System32\\Drivers\\auto.sys"});
    machine.Services().Add({.name = "gone", .binaryPath = "x.sys", .markedForDelete = true});
    const std::string key = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\written";
    machine.Reg().SetString(key, "ImagePath", "System32\\Drivers\\auto.sys");
    machine.Reg().SetDword(key, "Start", win::SERVICE_SYSTEM_START);
    win::CreateEventA(nullptr, win::TRUE, win::FALSE, nullptr);
    RequestRestart();
    sim::Restart(machine);

    EXPECT_EQ(machine.Handles().Count(), 0u);
    EXPECT_TRUE(machine.Files().Exists("C:\\kept.txt"));
    EXPECT_EQ(drive.Commands().State().flashRevision, "NB1D");
    EXPECT_EQ(drive.Commands().State().unitAttention->asc, 0x29) << "a power-on reset";
    const auto shutdown = *sim::Security::PrivilegeValue(win::SE_SHUTDOWN_NAME);
    EXPECT_FALSE(machine.Users().Enabled(shutdown));
    EXPECT_EQ(machine.Services().Find("demand")->state, win::SERVICE_STOPPED);
    EXPECT_EQ(machine.Services().Find("auto")->state, win::SERVICE_RUNNING);
    EXPECT_EQ(machine.Services().Find("gone"), nullptr);
    ASSERT_NE(machine.Services().Find("written"), nullptr);
    EXPECT_EQ(machine.Services().Find("written")->state, win::SERVICE_RUNNING);
    EXPECT_EQ(machine.Log().OfKind("boot").size(), 1u);
    EXPECT_GE(machine.Clock().Now(), sim::kBootMilliseconds * sim::kMillisecond);
}

// The file a command line starts: quoted, or the first existing name ending at a blank.
TEST_F(Restart, StartedFileReadsTheCommandLineAsTheSystemDoes) {
    machine.SetProgramPath("C:\\Program Files\\Pell Update\\ostrel.exe");
    const struct {
        const char* line;
        const char* file; // "" for none
    } cases[] = {
        {"\"C:\\Program Files\\Pell Update\\ostrel.exe\" /ORVOCHECK 0 NB1D",
         "C:\\Program Files\\Pell Update\\ostrel.exe"},
        {"C:\\Program Files\\Pell Update\\ostrel.exe /ORVOCHECK 0 NB1D",
         "C:\\Program Files\\Pell Update\\ostrel.exe"},
        {"C:\\Program Files\\Pell Update\\ostrel /S", "C:\\Program Files\\Pell Update\\ostrel.exe"},
        {"\"C:\\Program Files\\Pell\" x", ""},
        {"C:\\nothing.exe", ""},
    };
    for (const auto& c : cases) {
        const auto file = sim::StartedFile(machine.Files(), c.line);
        EXPECT_EQ(file.value_or(""), c.file) << c.line;
    }
    // With C:\Program.exe on the disk, the unquoted line starts that one instead.
    machine.Files().AddFile("C:\\Program.exe", {'M', 'Z'});
    EXPECT_EQ(sim::StartedFile(machine.Files(), "C:\\Program Files\\Pell Update\\ostrel.exe /S").value_or(""),
              "C:\\Program.exe");
}

TEST(SplitCommandLine, FollowsTheRuntimesRules) {
    const struct {
        const char* line;
        std::vector<std::string> args;
    } cases[] = {
        {"C:\\Program Files\\a.exe /ORVOCHECK 0 NB1D",
         {"C:\\Program", "Files\\a.exe", "/ORVOCHECK", "0", "NB1D"}},
        {"\"C:\\Program Files\\a.exe\" /ORVOCHECK 0 NB1D",
         {"C:\\Program Files\\a.exe", "/ORVOCHECK", "0", "NB1D"}},
        {"a.exe  \"x y\"\tz", {"a.exe", "x y", "z"}},
        {"a.exe x\\\\\"y z\"", {"a.exe", "x\\y z"}},
        {"a.exe x\\\"y", {"a.exe", "x\"y"}},
        {"a.exe x\\y \"\"", {"a.exe", "x\\y", ""}},
        {"a.exe \"a\"\"b\"", {"a.exe", "a\"b"}},
        {"a.exe NB1D ", {"a.exe", "NB1D"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sim::SplitCommandLine(c.line), c.args) << c.line;
    }
}

} // namespace
