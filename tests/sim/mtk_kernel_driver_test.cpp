// The simulated MediaTek driver as a program meets it: when its device opens, and how it
// refuses requests that a driver refuses.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "payload/mtk_driver.h"
#include "sim/core/machine.h"
#include "sim/kernel/mtk_kernel_driver.h"
#include "sim/os/files.h"
#include "win/api.h"

namespace {

using nlohmann::json;
namespace mtk = ostrel::mtk;

// Each test builds its machine from a JSON description, through Boot or FromJson, so the test body
// chooses the OS family and the drives before power-on.
class MtkKernelDriverTest : public ::testing::Test {
protected:
    // Builds a machine with the given OS family and one drive, "D:", as the slave on IDE base
    // 0x1F0, then powers it on. A second call replaces the earlier machine, with its files and
    // services.
    void Boot(const std::string& family) {
        machine = sim::Machine::FromJson(
            json::parse(R"({"os": {"family": ")" + family + R"("}, "drives": [{"name": "D:", "letter": "D",
                "flash": {"parallel": "01 20"}, "ide": {"base": "0x1F0", "position": "slave"}}]})"),
            "pc.json");
        machine->PowerOn();
    }
    // Installs and starts the service "MTK" from a file holding `binary`; the start's result.
    bool StartService(std::span<const std::uint8_t> binary) {
        // The file goes where the service's relative binary path resolves, so whether the start
        // succeeds depends only on the bytes given.
        machine->Files().AddFile("C:\\WINDOWS\\system32\\drivers\\mtk.sys",
                                 std::vector<std::uint8_t>(binary.begin(), binary.end()));
        win::SC_HANDLE manager = win::OpenSCManagerA(nullptr, nullptr, win::SC_MANAGER_ALL_ACCESS);
        win::SC_HANDLE service = win::CreateServiceA(
            manager, "MTK", "MTK", win::SERVICE_ALL_ACCESS, win::SERVICE_FILE_SYSTEM_DRIVER,
            win::SERVICE_DEMAND_START, win::SERVICE_ERROR_IGNORE, "System32\\Drivers\\mtk.sys", nullptr,
            nullptr, nullptr, nullptr, nullptr);
        // Both handles are closed right after the start. The device opens below still succeed, so
        // they depend on the running service, not on these handles.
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
    // Before any service runs, the NT device name is not found.
    EXPECT_EQ(OpenNt(), win::INVALID_HANDLE_VALUE);
    EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_NOT_FOUND);
    // The same size as the real image but filled with 0x90, so only the contents differ.
    const std::vector<std::uint8_t> other(ostrel::kMtkSysSize, 0x90);
    EXPECT_FALSE(StartService(other)) << "a driver file of other content installs but does not start";
    EXPECT_EQ(OpenNt(), win::INVALID_HANDLE_VALUE);
    // A fresh machine is needed here, because the first one already has "MTK" installed and a
    // second create with that name would fail.
    Boot("nt");
    EXPECT_TRUE(StartService(ostrel::MtkSysImage()));
    EXPECT_NE(OpenNt(), win::INVALID_HANDLE_VALUE);
    // The 9x device name does not open on an NT machine, even with the NT driver running.
    EXPECT_EQ(win::CreateFileA(mtk::kVxdDevice, 0, 0, nullptr, 0, 0, nullptr), win::INVALID_HANDLE_VALUE)
        << "the 9x driver is not on an NT machine";
}

TEST_F(MtkKernelDriverTest, TheVxdOpensWhenItsFileIsInTheSystemDirectory) {
    Boot("9x");
    // On 9x no service is involved: the device opens once the image is present as MTKVXD.VXD in
    // the system directory.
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
    // Clears the last error before each call and returns 0 on success or the last error on
    // failure, so a stale error cannot be taken for this call's result.
    const auto call = [&](std::uint32_t code, win::DWORD inSize, win::DWORD outSize) {
        win::DWORD returned = 0;
        win::SetLastError(0);
        const bool ok = win::DeviceIoControl(driver, code, in.data(), inSize, out.data(), outSize, &returned,
                                             nullptr) != win::FALSE;
        return ok ? 0u : win::GetLastError();
    };
    constexpr win::DWORD kNotReady = 21;
    // A status read with correct sizes, made before any drive is selected, fails with kNotReady.
    EXPECT_EQ(call(mtk::kNtCodes.readStatus, 520, 520), kNotReady) << "before a selection";
    struct Case {
        std::uint32_t code;
        win::DWORD in;
        win::DWORD out;
        win::DWORD error;
    };
    // Each case breaks one rule. A 9x code sent to the NT driver gives ERROR_INVALID_FUNCTION. A
    // wrong size on either side gives ERROR_INVALID_PARAMETER; the correct sizes are 16/4 for
    // select, 520/520 for status and 140/4 for a block write.
    for (const Case& c : {Case{mtk::kVxdCodes.selectDrive, 16, 4, win::ERROR_INVALID_FUNCTION},
                          Case{mtk::kNtCodes.selectDrive, 12, 4, win::ERROR_INVALID_PARAMETER},
                          Case{mtk::kNtCodes.selectDrive, 16, 2, win::ERROR_INVALID_PARAMETER},
                          Case{mtk::kNtCodes.readStatus, 512, 520, win::ERROR_INVALID_PARAMETER},
                          Case{mtk::kNtCodes.writeBlockType1, 136, 4, win::ERROR_INVALID_PARAMETER}}) {
        EXPECT_EQ(call(c.code, c.in, c.out), c.error) << std::hex << c.code << " " << c.in << "/" << c.out;
    }
    // Selects base 0x1F0 with 0xA0, the primary master. No drive is there, so the call succeeds
    // but reports 0 in out[0].
    const std::uint32_t empty[4] = {0x1F0, 0xA0, 1, 0};
    std::memcpy(in.data(), empty, sizeof empty);
    ASSERT_EQ(call(mtk::kNtCodes.selectDrive, 16, 4), 0u);
    EXPECT_EQ(out[0], 0) << "no device at the primary master";
    // Byte 512 of the 520-byte status output is the ready flag, and it stays 0 for the empty
    // position.
    ASSERT_EQ(call(mtk::kNtCodes.readStatus, 520, 520), 0u);
    EXPECT_EQ(out[512], 0) << "an empty position is never ready";
    // 0xB0 selects the slave, where Boot placed drive D:, so out[0] reports 1.
    const std::uint32_t slave[4] = {0x1F0, 0xB0, 1, 0};
    std::memcpy(in.data(), slave, sizeof slave);
    ASSERT_EQ(call(mtk::kNtCodes.selectDrive, 16, 4), 0u);
    EXPECT_EQ(out[0], 1);
    // The correctly sized block write is accepted as a call but reports 0, because no flash access
    // was begun.
    ASSERT_EQ(call(mtk::kNtCodes.writeBlockType1, 140, 4), 0u);
    EXPECT_EQ(out[0], 0) << "a flash request without a begun flash access";
}

// Every request of both drivers with its buffers exactly as the driver defines them, one byte
// short and one byte long: only the exact sizes get past the driver's check (a driver that
// took a longer buffer would hide a program that sends the wrong request).
TEST_F(MtkKernelDriverTest, EachRequestTakesExactlyItsBufferSizes) {
    // nt or vxd holds 0 when that family has no such request, and the loop skips those.
    struct Request {
        const char* name;
        std::uint32_t nt;
        std::uint32_t vxd;
        win::DWORD in;
        win::DWORD out;
    };
    const std::vector<Request> requests = {
        {"select drive", mtk::kNtCodes.selectDrive, mtk::kVxdCodes.selectDrive, 16, 4},
        {"read status", mtk::kNtCodes.readStatus, mtk::kVxdCodes.readStatus, 520, 520},
        {"read flash ids", mtk::kNtCodes.readFlashIds, mtk::kVxdCodes.readFlashIds, 16, 16},
        {"begin flash access", mtk::kNtCodes.beginFlashAccess, mtk::kVxdCodes.beginFlashAccess, 0, 4},
        {"read flash block", mtk::kNtCodes.readFlashBlock, mtk::kVxdCodes.readFlashBlock,
         mtk::kReadRequestSize, 4},
        {"read flash byte", mtk::kNtCodes.readFlashByte, mtk::kVxdCodes.readFlashByte, 16, 16},
        {"chip erase", mtk::kNtCodes.chipErase, mtk::kVxdCodes.chipErase, 0, 4},
        {"write block, type 0", mtk::kNtCodes.writeBlockType0, mtk::kVxdCodes.writeBlockType0, 140, 4},
        {"write block, type 1", mtk::kNtCodes.writeBlockType1, mtk::kVxdCodes.writeBlockType1, 140, 4},
        {"reset device", mtk::kNtCodes.resetDevice, mtk::kVxdCodes.resetDevice, 0, 4},
        {"read identify data", mtk::kNtCodes.readIdentify, mtk::kVxdCodes.readIdentify, 520, 520},
        {"set transfer mode", mtk::kNtCodes.setTransferMode, mtk::kVxdCodes.setTransferMode, 520, 4},
        {"port read", mtk::kNtCodes.portRead, 0, 16, 4},
        {"port write", mtk::kNtCodes.portWrite, 0, 16, 0},
        {"PCI configuration read", 0, mtk::kVxdCodes.pciRead, 8, 0},
        {"PCI configuration write", 0, mtk::kVxdCodes.pciWrite, 8, 0},
        {"stop CD-ROM", 0, mtk::kVxdCodes.stopCdrom, 0, 0},
    };
    // Runs the whole table twice, each time on a freshly booted machine: once on NT with the
    // service started and once on 9x with the VxD file in place.
    for (const bool nt : {true, false}) {
        Boot(nt ? "nt" : "9x");
        win::HANDLE driver = win::INVALID_HANDLE_VALUE;
        if (nt) {
            ASSERT_TRUE(StartService(ostrel::MtkSysImage()));
            driver = OpenNt();
        } else {
            const auto vxd = ostrel::MtkVxdImage();
            machine->Files().AddFile(machine->Facts().systemDirectory + "\\MTKVXD.VXD",
                                     std::vector<std::uint8_t>(vxd.begin(), vxd.end()));
            driver = win::CreateFileA(mtk::kVxdDevice, 0, 0, nullptr, 0, 0, nullptr);
        }
        ASSERT_NE(driver, win::INVALID_HANDLE_VALUE);
        std::vector<std::uint8_t> in(600), out(600);
        // A port request's port and width: the configuration address port, 32 bits.
        const std::uint32_t port[4] = {0xCF8, 0x80000000, mtk::kPortWidth32, 0};
        const auto call = [&](std::uint32_t code, win::DWORD inSize, win::DWORD outSize) {
            // The input is zeroed and refilled before each call, so nothing left from one call
            // feeds into the next.
            std::fill(in.begin(), in.end(), 0);
            std::memcpy(in.data(), port, sizeof port);
            win::DWORD returned = 0;
            win::SetLastError(0);
            const bool ok = win::DeviceIoControl(driver, code, in.data(), inSize, out.data(), outSize,
                                                 &returned, nullptr) != win::FALSE;
            return ok ? 0u : win::GetLastError();
        };
        for (const Request& r : requests) {
            const std::uint32_t code = nt ? r.nt : r.vxd;
            if (code == 0) {
                continue;
            }
            SCOPED_TRACE(std::string(nt ? "NT " : "9x ") + r.name);
            // With the exact sizes a call may still fail for another reason, such as no drive
            // being selected. Only ERROR_INVALID_PARAMETER is ruled out.
            EXPECT_NE(call(code, r.in, r.out), win::ERROR_INVALID_PARAMETER) << "exact";
            EXPECT_EQ(call(code, r.in + 1, r.out), win::ERROR_INVALID_PARAMETER) << "input too large";
            EXPECT_EQ(call(code, r.in, r.out + 1), win::ERROR_INVALID_PARAMETER) << "output too large";
            // A size of 0 has no one-short case: r.in - 1 on a DWORD of 0 would wrap to 4294967295
            // instead of testing one byte less.
            if (r.in > 0) {
                EXPECT_EQ(call(code, r.in - 1, r.out), win::ERROR_INVALID_PARAMETER) << "input too small";
            }
            if (r.out > 0) {
                EXPECT_EQ(call(code, r.in, r.out - 1), win::ERROR_INVALID_PARAMETER) << "output too small";
            }
        }
    }
}

// The driver's faults from a machine description: a selection refused (once here) keeps
// the earlier selection; a status read of a position fails with ERROR_GEN_FAILURE; a
// description naming no position is refused with its field.
TEST_F(MtkKernelDriverTest, TheDescriptionsFaultsReachTheDriver) {
    // Two drives sit on base 0x1F0: D: as the slave, and E: with no position, which the test finds
    // at the master. Faults are keyed by position, and position 1 is the slave, as the refused
    // slave selection shows.
    machine = sim::Machine::FromJson(json::parse(R"({"drives": [
            {"name": "D:", "letter": "D", "flash": {"parallel": "01 20"}, "ide": {"base": "0x1F0", "position": "slave"}},
            {"name": "E:", "letter": "E", "flash": {"parallel": "01 20"}, "ide": {"base": "0x1F0"}}],
        "mtkDriver": {"refusedSelections": [{"position": 1, "times": 1}],
                      "failingStatusReads": [{"position": 1, "times": -1}]}})"),
                                     "pc.json");
    machine->PowerOn();
    ASSERT_TRUE(StartService(ostrel::MtkSysImage()));
    win::HANDLE driver = OpenNt();
    ASSERT_NE(driver, win::INVALID_HANDLE_VALUE);
    std::vector<std::uint8_t> out(520);
    const auto call = [&](std::uint32_t code, const void* in, win::DWORD inSize, win::DWORD outSize) {
        std::vector<std::uint8_t> input(static_cast<const std::uint8_t*>(in),
                                        static_cast<const std::uint8_t*>(in) + inSize);
        win::DWORD returned = 0;
        const bool ok = win::DeviceIoControl(driver, code, input.data(), inSize, out.data(), outSize,
                                             &returned, nullptr) != win::FALSE;
        return ok ? 0u : win::GetLastError();
    };
    const std::uint32_t master[4] = {0x1F0, 0xA0, 1, 0};
    const std::uint32_t slave[4] = {0x1F0, 0xB0, 1, 1};
    const std::vector<std::uint8_t> block(520);
    // The master is selected first, so the refused slave selection has an earlier selection to
    // keep.
    ASSERT_EQ(call(mtk::kNtCodes.selectDrive, master, 16, 4), 0u);
    ASSERT_EQ(out[0], 1);
    ASSERT_EQ(call(mtk::kNtCodes.selectDrive, slave, 16, 4), 0u);
    EXPECT_EQ(out[0], 0) << "the first selection of the slave is refused";
    // MtkDriverOf reaches the simulated driver directly, to read which position is selected.
    ASSERT_EQ(sim::MtkDriverOf(*machine)->Selected(), 0) << "the master stays selected";
    EXPECT_EQ(call(mtk::kNtCodes.readStatus, block.data(), 520, 520), 0u);
    EXPECT_EQ(out[512], 1) << "the master's status";
    // The refusal was set for one time, so the second selection of the slave succeeds.
    ASSERT_EQ(call(mtk::kNtCodes.selectDrive, slave, 16, 4), 0u);
    EXPECT_EQ(out[0], 1);
    constexpr win::DWORD kGenFailure = 31;
    // With the slave selected, the status read fails as the description sets, with kGenFailure.
    EXPECT_EQ(call(mtk::kNtCodes.readStatus, block.data(), 520, 520), kGenFailure);

    // FromJson checks the description while building the machine. A refusedSelections entry
    // without "position" throws, and the message names the field path.
    try {
        sim::Machine::FromJson(json::parse(R"({"mtkDriver": {"refusedSelections": [{"times": 1}]}})"),
                               "pc.json");
        ADD_FAILURE() << "a fault without its position was taken";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("mtkDriver.refusedSelections"), std::string::npos) << e.what();
    }
}

} // namespace
