// The service control manager of the simulated PC.
#include <string>

#include <gtest/gtest.h>

#include "sim/core/machine.h"
#include "sim/os/files.h"
#include "sim/os/security.h"
#include "sim/os/services.h"
#include "win/api.h"

namespace {

using namespace win;

// Each test gets a fresh machine, powered on in SetUp, so services created or handlers registered
// by one test are gone in the next.
class MachineServicesTest : public ::testing::Test {
protected:
    void SetUp() override { machine.PowerOn(); }

    // Creates the demand-start service "MTK", whose binary path is relative to the Windows
    // directory. On success the caller owns the returned handle and closes it; on failure it gets
    // nullptr with the reason in the last error.
    SC_HANDLE CreateMtk(SC_HANDLE manager) {
        return CreateServiceA(manager, "MTK", "Media Technology Kernel Driver", SERVICE_ALL_ACCESS, 2,
                              SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE, "System32\\Drivers\\mtk.sys",
                              nullptr, nullptr, nullptr, nullptr, nullptr);
    }

    sim::Machine machine;
};

TEST_F(MachineServicesTest, LifecycleWithWin32Errors) {
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager, nullptr);
    // Before creation the name is unknown, so the open fails with ERROR_SERVICE_DOES_NOT_EXIST.
    EXPECT_EQ(OpenServiceA(manager, "MTK", SERVICE_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);

    SC_HANDLE service = CreateMtk(manager);
    ASSERT_NE(service, nullptr);
    // A second create with the same name fails with ERROR_SERVICE_EXISTS. The first handle stays
    // usable, as the starts below show.
    EXPECT_EQ(CreateMtk(manager), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_EXISTS);

    // A driver starts only when its binary is where the path points (relative to the Windows directory).
    EXPECT_FALSE(StartServiceA(service, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // The file's path differs in case from the service path ("System32\Drivers\mtk.sys" against
    // "system32\DRIVERS\MTK.SYS"), so the lookup ignores case. One byte of content is enough for
    // this service to start.
    machine.Files().AddFile("C:\\WINDOWS\\system32\\DRIVERS\\MTK.SYS", {1});
    ASSERT_TRUE(StartServiceA(service, 0, nullptr));
    // Starting a service that is already running fails with ERROR_SERVICE_ALREADY_RUNNING.
    EXPECT_FALSE(StartServiceA(service, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_ALREADY_RUNNING);

    SERVICE_STATUS status{};
    ASSERT_TRUE(QueryServiceStatus(service, &status));
    EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING);
    // The stop control writes the new state into status before returning.
    ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
    // A second stop fails with ERROR_SERVICE_NOT_ACTIVE.
    EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_NOT_ACTIVE);

    // Deleted while a handle is open: marked, and a new one of that name cannot be created yet.
    SC_HANDLE second = OpenServiceA(manager, "mtk", SERVICE_ALL_ACCESS);
    // "mtk" opens the service created as "MTK", because service names are matched without regard
    // to case.
    ASSERT_NE(second, nullptr);
    // The delete succeeds on the first handle, but the service stays, marked, while any handle to
    // it is open.
    ASSERT_TRUE(DeleteService(service));
    EXPECT_FALSE(DeleteService(second));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_MARKED_FOR_DELETE);
    EXPECT_FALSE(StartServiceA(second, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_MARKED_FOR_DELETE);
    EXPECT_TRUE(CloseServiceHandle(service));
    // The second handle still holds the service open, so its name stays taken and the create is
    // refused.
    EXPECT_EQ(CreateMtk(manager), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_MARKED_FOR_DELETE);
    EXPECT_TRUE(CloseServiceHandle(second));
    // Closing the last handle removes the service, after which the name can be created again.
    EXPECT_EQ(machine.Services().Find("MTK"), nullptr);
    service = CreateMtk(manager);
    EXPECT_NE(service, nullptr);
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    // A manager handle that has been closed is invalid: closing it again fails with
    // ERROR_INVALID_HANDLE.
    EXPECT_FALSE(CloseServiceHandle(manager));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    std::vector<std::string> kinds;
    // Collects, in log order, only the events whose "ev" starts with "service-". rfind at position
    // 0 is a prefix test.
    for (const auto& event : machine.Log().Events()) {
        const std::string kind = event["ev"];
        if (kind.rfind("service-", 0) == 0) {
            kinds.push_back(kind);
        }
    }
    // Failed starts are logged: the missing file, the success, the already-running start and the
    // start on the marked service. The refused creates, the second stop and the second delete do
    // not appear.
    EXPECT_EQ(kinds, (std::vector<std::string>{"service-create", "service-start", "service-start",
                                               "service-start", "service-stop", "service-delete",
                                               "service-start", "service-create"}));
    // The first start records the missing file's error, and the second records started as true.
    EXPECT_EQ(machine.Log().OfKind("service-start")[0]["error"], ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(machine.Log().OfKind("service-start")[1]["started"], true);
}

TEST_F(MachineServicesTest, ConfiguredFailuresAndStartHandlers) {
    sim::Service existing;
    existing.name = "zntport";
    existing.binaryPath = "\\??\\C:\\WINDOWS\\system32\\drivers\\zntport.sys";
    existing.startError = 1058; // disabled
    // Add places a service configuration directly in the manager, without CreateServiceA.
    machine.Services().Add(existing);
    machine.Files().AddFile("C:\\WINDOWS\\system32\\drivers\\zntport.sys", {1});
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = OpenServiceA(manager, "ZNTPORT", SERVICE_ALL_ACCESS);
    ASSERT_NE(service, nullptr);
    EXPECT_FALSE(StartServiceA(service, 0, nullptr));
    // The configured startError comes back unchanged as the start's last error.
    EXPECT_EQ(GetLastError(), 1058u);

    // Find returns the stored service itself, so clearing startError here changes what the next
    // start sees.
    machine.Services().Find("zntport")->startError = 0;
    int started = 0;
    // The handler is registered under "ZntPort" and still runs for "zntport", receiving the stored
    // service with its lower-case name. Here it returns 0, and the start succeeds.
    machine.Services().OnStart("ZntPort", [&](sim::Service& s) {
        ++started;
        return s.name == "zntport" ? DWORD{0} : ERROR_INVALID_FUNCTION;
    });
    EXPECT_TRUE(StartServiceA(service, 0, nullptr));
    // The handler ran exactly once, for the single successful start.
    EXPECT_EQ(started, 1);
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
}

TEST_F(MachineServicesTest, RightsAndFamily) {
    // With deny-only administrators, full manager access is refused but connect-only access is
    // granted.
    machine.Users().denyOnlyAdministrators = true;
    EXPECT_EQ(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    ASSERT_NE(manager, nullptr);
    // A connect-only manager handle cannot create services, so the call fails with
    // ERROR_ACCESS_DENIED.
    EXPECT_EQ(CreateServiceA(manager, "X", "X", SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER, 3, 0, "x.sys",
                             nullptr, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseServiceHandle(manager);

    // On the 9x platform there is no service control manager, and any open fails with error 120.
    machine.Facts().platformId = VER_PLATFORM_WIN32_WINDOWS;
    EXPECT_EQ(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT), nullptr);
    EXPECT_EQ(GetLastError(), 120u);
}

// A 64-bit kernel loads no 32-bit driver: on a WOW64 machine a driver service does not
// start, whether its file is missing (the program's copy went to SysWOW64) or there.
TEST_F(MachineServicesTest, Wow64StartsNoDriver) {
    // wow64 is set before the service is created and started. The start handler registered for
    // "MTK" must not run in either of the failing starts.
    machine.Facts().wow64 = true;
    bool handlerRan = false;
    machine.Services().OnStart("MTK", [&](sim::Service&) {
        handlerRan = true;
        return DWORD{0};
    });
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = CreateMtk(manager);
    ASSERT_NE(service, nullptr);
    machine.Files().AddDirectory("C:\\WINDOWS\\SysWOW64\\drivers");
    machine.Files().AddFile("C:\\WINDOWS\\SysWOW64\\drivers\\mtk.sys", {1});
    // A copy that exists only under SysWOW64 does not count. The driver path still resolves under
    // system32, so the start fails with ERROR_FILE_NOT_FOUND.
    EXPECT_FALSE(StartServiceA(service, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    machine.Files().AddFile("C:\\WINDOWS\\system32\\drivers\\mtk.sys", {1});
    // Once the file is in system32, the start fails with ERROR_BAD_EXE_FORMAT instead.
    EXPECT_FALSE(StartServiceA(service, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
    EXPECT_FALSE(handlerRan);
    SERVICE_STATUS status{};
    ASSERT_TRUE(QueryServiceStatus(service, &status));
    // Both failed starts leave the service in SERVICE_STOPPED.
    EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
}

} // namespace
