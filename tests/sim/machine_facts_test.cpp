// Version, power, WOW64 and directory facts of the simulated PC.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "sim/core/machine.h"
#include "win/api.h"

namespace {

using namespace win;

class MachineFactsTest : public ::testing::Test {
protected:
    // Each test gets a freshly powered-on machine. Tests change its facts directly through
    // Facts(), and the next win call sees the change.
    void SetUp() override { machine.PowerOn(); }
    sim::Machine machine;
};

TEST_F(MachineFactsTest, VersionHonoursTheStructureSize) {
    // The 160-byte buffer is larger than the extended structure, so bytes past the size given in
    // dwOSVersionInfoSize can be filled with a marker and checked for being left alone. alignas
    // keeps the cast structure's DWORDs aligned.
    alignas(8) BYTE buffer[160] = {};
    auto* info = reinterpret_cast<OSVERSIONINFOA*>(buffer);
    // 100 is smaller than the 148-byte basic structure, so the call fails and sets the last error
    // rather than writing a partial result.
    info->dwOSVersionInfoSize = 100;
    EXPECT_FALSE(GetVersionExA(info));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

    info->dwOSVersionInfoSize = 148;
    // Fills every byte after the basic 148-byte structure with 0x5A, so any write beyond the
    // stated size shows up at buffer[148].
    std::memset(buffer + 148, 0x5A, sizeof(buffer) - 148);
    ASSERT_TRUE(GetVersionExA(info));
    EXPECT_EQ(info->dwPlatformId, VER_PLATFORM_WIN32_NT);
    EXPECT_EQ(info->dwMajorVersion, 5u);
    EXPECT_EQ(info->dwMinorVersion, 1u);
    EXPECT_EQ(info->dwBuildNumber, 2600u);
    EXPECT_STREQ(info->szCSDVersion, "Service Pack 3");
    EXPECT_EQ(buffer[148], 0x5A) << "the basic structure must not be overrun";

    // The extended structure carries the service pack number and the product type.
    info->dwOSVersionInfoSize = 156;
    ASSERT_TRUE(GetVersionExA(info));
    WORD servicePack = 0;
    // In the extended layout the service pack major number is a WORD at offset 148 and the product
    // type a byte at offset 154. memcpy reads the WORD without an unaligned cast.
    std::memcpy(&servicePack, buffer + 148, 2);
    EXPECT_EQ(servicePack, 3);
    EXPECT_EQ(buffer[154], 1);
}

TEST_F(MachineFactsTest, NineXPacksTheVersionIntoTheBuildNumber) {
    // On the 9x platform the build number is built from the facts. Major 4 goes in the top byte,
    // minor 10 (0x0A) in the next and build 2222 (0x08AE) in the low word, giving 0x040A08AE.
    machine.Facts().platformId = VER_PLATFORM_WIN32_WINDOWS;
    machine.Facts().majorVersion = 4;
    machine.Facts().minorVersion = 10;
    machine.Facts().buildNumber = 2222;
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof(info);
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_WINDOWS);
    EXPECT_EQ(info.dwBuildNumber, 0x040A08AEu);
}

TEST_F(MachineFactsTest, DirectoryQueriesUseWin32BufferRules) {
    // The path has 19 characters. With a buffer of 0 or 19 the call returns 20, the size needed
    // with the terminator, and writes nothing. With 20 or more it copies the path and returns 19,
    // the length without the terminator.
    const std::string system = "C:\\WINDOWS\\system32";
    const auto length = static_cast<UINT>(system.size());
    struct Case {
        UINT size;
        UINT result;
        bool written;
    } cases[] = {
        {0, length + 1, false}, {length, length + 1, false}, {length + 1, length, true}, {260, length, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        char buffer[300];
        // The '#' fill shows whether a refused call touched the buffer.
        std::memset(buffer, '#', sizeof(buffer));
        EXPECT_EQ(GetSystemDirectoryA(buffer, c.size), c.result);
        if (c.written) {
            EXPECT_STREQ(buffer, system.c_str());
        } else {
            EXPECT_EQ(buffer[0], '#');
        }
    }
    char buffer[MAX_PATH];
    EXPECT_EQ(GetWindowsDirectoryA(buffer, MAX_PATH), 10u);
    EXPECT_STREQ(buffer, "C:\\WINDOWS");
    // The temporary path always ends with a backslash, even when configured without one.
    machine.Facts().tempDirectory = "D:\\Tmp";
    // "D:\Tmp" comes back as "D:\Tmp\", 7 characters. A 3-byte buffer gets the needed size 8
    // including the terminator, and a large one gets the length 7.
    EXPECT_EQ(GetTempPathA(3, buffer), 8u);
    EXPECT_EQ(GetTempPathA(MAX_PATH, buffer), 7u);
    EXPECT_STREQ(buffer, "D:\\Tmp\\");
}

TEST_F(MachineFactsTest, PowerAndWow64) {
    SYSTEM_POWER_STATUS status{};
    ASSERT_TRUE(GetSystemPowerStatus(&status));
    // Power-on defaults are mains power and no battery; the later values come straight from
    // Facts().power on the next call.
    EXPECT_EQ(status.ACLineStatus, AC_LINE_ONLINE);
    EXPECT_EQ(status.BatteryFlag, BATTERY_FLAG_NO_BATTERY);
    machine.Facts().power.ACLineStatus = AC_LINE_OFFLINE;
    machine.Facts().power.BatteryFlag = BATTERY_FLAG_LOW;
    ASSERT_TRUE(GetSystemPowerStatus(&status));
    EXPECT_EQ(status.ACLineStatus, AC_LINE_OFFLINE);
    EXPECT_EQ(status.BatteryFlag, BATTERY_FLAG_LOW);

    BOOL wow64 = TRUE;
    ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
    EXPECT_FALSE(wow64);
    machine.Facts().wow64 = true;
    ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
    EXPECT_TRUE(wow64);
    // A handle value other than the current process is refused, and the last error is set.
    EXPECT_FALSE(IsWow64Process(reinterpret_cast<HANDLE>(0x1234), &wow64));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

} // namespace
