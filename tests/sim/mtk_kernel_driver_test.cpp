// The simulated MediaTek driver as a program meets it: when its device opens, and how it
// refuses requests that a driver refuses.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "payload/mtk_driver.h"
#include "sim/core/machine.h"
#include "sim/os/files.h"
#include "win/api.h"

namespace {

using nlohmann::json;
namespace mtk = ostrel::mtk;

class MtkKernelDriverTest : public ::testing::Test {
protected:
    void Boot(const std::string& family) {
        machine = sim::Machine::FromJson(
            json::parse(R"({"os": {"family": ")" + family + R"("}, "drives": [{"name": "D:", "letter": "D",
                "flash": {"parallel": "01 20"}, "ide": {"base": "0x1F0", "position": "slave"}}]})"),
            "pc.json");
        machine->PowerOn();
    }
    // Installs and starts the service "MTK" from a file holding `binary`; the start's result.
    bool StartService(std::span<const std::uint8_t> binary) {
        machine->Files().AddFile("C:\\WINDOWS\\system32\\drivers\\mtk.sys",
                                 std::vector<std::uint8_t>(binary.begin(), binary.end()));
        win::SC_HANDLE manager = win::OpenSCManagerA(nullptr, nullptr, win::SC_MANAGER_ALL_ACCESS);
        win::SC_HANDLE service = win::CreateServiceA(
            manager, "MTK", "MTK", win::SERVICE_ALL_ACCESS, win::SERVICE_FILE_SYSTEM_DRIVER,
            win::SERVICE_DEMAND_START, win::SERVICE_ERROR_IGNORE, "System32\\Drivers\\mtk.sys", nullptr,
            nullptr, nullptr, nullptr, nullptr);
        const bool started = win::StartServiceA(service, 0, nullptr) != win::FALSE;
        win::CloseServiceHandle(service);
        win::CloseServiceHandle(manager);
        return started;
    }
    win::HANDLE OpenNt() {
        return win::CreateFileA(mtk::kNtDevice, win::GENERIC_READ | win::GENERIC_WRITE, 0, nullptr,
                                win::CREATE_NEW, win::FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    std::unique_ptr<sim::Machine> machine;
};

TEST_F(MtkKernelDriverTest, TheNtDeviceOpensOnlyWhileTheServiceRunsFromOurFile) {
    Boot("nt");
    EXPECT_EQ(OpenNt(), win::INVALID_HANDLE_VALUE);
    EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_NOT_FOUND);
    const std::vector<std::uint8_t> other(ostrel::kMtkSysSize, 0x90);
    EXPECT_FALSE(StartService(other)) << "a driver file of other content installs but does not start";
    EXPECT_EQ(OpenNt(), win::INVALID_HANDLE_VALUE);
    Boot("nt");
    EXPECT_TRUE(StartService(ostrel::MtkSysImage()));
    EXPECT_NE(OpenNt(), win::INVALID_HANDLE_VALUE);
    EXPECT_EQ(win::CreateFileA(mtk::kVxdDevice, 0, 0, nullptr, 0, 0, nullptr), win::INVALID_HANDLE_VALUE)
        << "the 9x driver is not on an NT machine";
}

TEST_F(MtkKernelDriverTest, TheVxdOpensWhenItsFileIsInTheSystemDirectory) {
    Boot("9x");
    EXPECT_EQ(win::CreateFileA(mtk::kVxdDevice, 0, 0, nullptr, 0, 0, nullptr), win::INVALID_HANDLE_VALUE);
    const auto vxd = ostrel::MtkVxdImage();
    machine->Files().AddFile(machine->Facts().systemDirectory + "\\MTKVXD.VXD",
                             std::vector<std::uint8_t>(vxd.begin(), vxd.end()));
    EXPECT_NE(win::CreateFileA(mtk::kVxdDevice, 0, 0, nullptr, 0, 0, nullptr), win::INVALID_HANDLE_VALUE);
}

// Requests with another driver's code, a buffer of the wrong size, or before a drive is
// selected fail with the driver's errors; a selection of an empty position reports failure.
TEST_F(MtkKernelDriverTest, RequestsAreRefusedAsADriverRefusesThem) {
    Boot("nt");
    ASSERT_TRUE(StartService(ostrel::MtkSysImage()));
    win::HANDLE driver = OpenNt();
    ASSERT_NE(driver, win::INVALID_HANDLE_VALUE);
    std::vector<std::uint8_t> in(600), out(600);
    const auto call = [&](std::uint32_t code, win::DWORD inSize, win::DWORD outSize) {
        win::DWORD returned = 0;
        win::SetLastError(0);
        const bool ok = win::DeviceIoControl(driver, code, in.data(), inSize, out.data(), outSize, &returned,
                                             nullptr) != win::FALSE;
        return ok ? 0u : win::GetLastError();
    };
    constexpr win::DWORD kNotReady = 21;
    EXPECT_EQ(call(mtk::kNtCodes.readStatus, 520, 520), kNotReady) << "before a selection";
    struct Case {
        std::uint32_t code;
        win::DWORD in;
        win::DWORD out;
        win::DWORD error;
    };
    for (const Case& c : {Case{mtk::kVxdCodes.selectDrive, 16, 4, win::ERROR_INVALID_FUNCTION},
                          Case{mtk::kNtCodes.selectDrive, 12, 4, win::ERROR_INVALID_PARAMETER},
                          Case{mtk::kNtCodes.selectDrive, 16, 2, win::ERROR_INVALID_PARAMETER},
                          Case{mtk::kNtCodes.readStatus, 512, 520, win::ERROR_INVALID_PARAMETER},
                          Case{mtk::kNtCodes.writeBlockType1, 136, 4, win::ERROR_INVALID_PARAMETER}}) {
        EXPECT_EQ(call(c.code, c.in, c.out), c.error) << std::hex << c.code << " " << c.in << "/" << c.out;
    }
    const std::uint32_t empty[4] = {0x1F0, 0xA0, 1, 0};
    std::memcpy(in.data(), empty, sizeof empty);
    ASSERT_EQ(call(mtk::kNtCodes.selectDrive, 16, 4), 0u);
    EXPECT_EQ(out[0], 0) << "no device at the primary master";
    ASSERT_EQ(call(mtk::kNtCodes.readStatus, 520, 520), 0u);
    EXPECT_EQ(out[512], 0) << "an empty position is never ready";
    const std::uint32_t slave[4] = {0x1F0, 0xB0, 1, 0};
    std::memcpy(in.data(), slave, sizeof slave);
    ASSERT_EQ(call(mtk::kNtCodes.selectDrive, 16, 4), 0u);
    EXPECT_EQ(out[0], 1);
    ASSERT_EQ(call(mtk::kNtCodes.writeBlockType1, 140, 4), 0u);
    EXPECT_EQ(out[0], 0) << "a flash request without a begun flash access";
}

} // namespace
