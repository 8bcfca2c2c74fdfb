// TDevMgr against the simulated device manager ("setupapi.dll", "cfgmgr32.dll").
#include <string>

#include <gtest/gtest.h>

#include "flash/dev_mgr.h"
#include "sim/core/machine.h"
#include "sim/os/modules.h"
#include "win/api.h"

namespace {

using nlohmann::json;

class DevMgrTest : public ::testing::Test {
protected:
    void Boot(const std::string& devices, const std::string& drives = "[]") {
        machine = sim::Machine::FromJson(
            json::parse(R"({"drives": )" + drives + R"(, "devices": )" + devices + "}"), "pc.json");
        machine->PowerOn();
    }
    std::unique_ptr<sim::Machine> machine;
};

const char* kControllers = R"([
  {"id": "PCI\\VEN_8086&DEV_24CB\\3&1", "class": "hdc", "description": "Ultra ATA Storage Controller",
   "io": ["0x1F0-0x1F7", "0x3F6", "0x170-0x177", "0x376", "0xFFA0-0xFFA3"]},
  {"id": "PCI\\VEN_1095&DEV_0680\\4&2", "class": "scsi", "description": "RAID Controller",
   "io": ["0xE800-0xE807", "0xE400-0xE403"]},
  {"id": "PCI\\VEN_1002&DEV_0000\\5&3", "class": "{4d36e968-e325-11ce-bfc1-08002be10318}"},
  {"id": "IDE\\CDROMMARQUELL\\5&9", "class": "cdrom", "parent": "PCI\\VEN_8086&DEV_24CB\\3&1", "drive": "D:"}
])";

TEST_F(DevMgrTest, ListsAClassWithItsPropertiesAndKeepsOnlyEightPortRanges) {
    Boot(kControllers, R"([{"letter": "D"}])");
    ostrel::TDevMgr manager;
    ASSERT_TRUE(manager.Complete());
    ostrel::ClassDeviceRecord records[ostrel::kClassDeviceRoom] = {};
    ASSERT_EQ(manager.ListClassDevices(ostrel::GUID_DEVCLASS_HDC, records), 1);
    EXPECT_STREQ(records[0].InstanceId, "PCI\\VEN_8086&DEV_24CB\\3&1");
    EXPECT_STREQ(records[0].DeviceDesc, "Ultra ATA Storage Controller");
    EXPECT_STREQ(records[0].Driver, "{4D36E96A-E325-11CE-BFC1-08002BE10318}\\0000");
    EXPECT_STREQ(records[0].EnumeratorName, "PCI");
    ostrel::IoRangeList ranges{};
    ASSERT_TRUE(manager.GetIoRanges(records[0].InstanceId, ranges));
    ASSERT_EQ(ranges.Count, 2);
    EXPECT_EQ(ranges.Ranges[0].Base, 0x1F0u);
    EXPECT_EQ(ranges.Ranges[1].End, 0x177u);

    ostrel::ClassDeviceRecord scsi[ostrel::kClassDeviceRoom] = {};
    ASSERT_EQ(manager.ListClassDevices(ostrel::GUID_DEVCLASS_SCSIADAPTER, scsi), 1);
    ASSERT_TRUE(manager.GetIoRanges(scsi[0].InstanceId, ranges));
    ASSERT_EQ(ranges.Count, 1);
    EXPECT_EQ(ranges.Ranges[0].Base, 0xE800u);
    // A device with no resources, and one that is not there.
    EXPECT_FALSE(manager.GetIoRanges("PCI\\VEN_1002&DEV_0000\\5&3", ranges));
    EXPECT_FALSE(manager.GetIoRanges("PCI\\NONE\\0", ranges));
}

TEST_F(DevMgrTest, NoDeviceOfTheClassAndAMissingModule) {
    Boot("[]");
    {
        ostrel::TDevMgr manager;
        ostrel::ClassDeviceRecord records[ostrel::kClassDeviceRoom] = {};
        EXPECT_EQ(manager.ListClassDevices(ostrel::GUID_DEVCLASS_HDC, records), 0);
        EXPECT_TRUE(manager.ReenumerateControllers()); // nothing to re-enumerate is no failure
    }
    machine->Libraries().SetMissing("cfgmgr32");
    ostrel::TDevMgr manager;
    EXPECT_FALSE(manager.Complete());
    ostrel::ClassDeviceRecord records[ostrel::kClassDeviceRoom] = {};
    EXPECT_EQ(manager.ListClassDevices(ostrel::GUID_DEVCLASS_HDC, records), 0);
    EXPECT_FALSE(manager.RemoveCdromDevices());
    EXPECT_FALSE(manager.ReenumerateControllers());
}

TEST_F(DevMgrTest, SeventeenControllersFillSixteenRecords) {
    std::string devices = "[";
    for (int i = 0; i < 17; ++i) {
        devices += std::string(i ? "," : "") + R"({"id": "PCI\\C\\)" + std::to_string(i) + R"("})";
    }
    Boot(devices + "]");
    ostrel::TDevMgr manager;
    ostrel::ClassDeviceRecord records[ostrel::kClassDeviceRoom] = {};
    EXPECT_EQ(manager.ListClassDevices(ostrel::GUID_DEVCLASS_HDC, records), 16);
    EXPECT_STREQ(records[15].InstanceId, "PCI\\C\\15");
}

TEST_F(DevMgrTest, RemovedCdromDevicesComeBackWhenTheirControllerIsReenumerated) {
    Boot(kControllers, R"([{"letter": "D"}])");
    ostrel::TDevMgr manager;
    EXPECT_EQ(win::GetDriveTypeA("D:\\"), win::DRIVE_CDROM);
    EXPECT_TRUE(manager.RemoveCdromDevices());
    EXPECT_NE(win::GetDriveTypeA("D:\\"), win::DRIVE_CDROM);
    EXPECT_EQ(win::CreateFileA("\\\\.\\D:", win::GENERIC_READ, 0, nullptr, win::OPEN_EXISTING, 0, nullptr),
              win::INVALID_HANDLE_VALUE);
    EXPECT_EQ(machine->Log().OfKind("device-remove").size(), 1u);
    EXPECT_TRUE(manager.ReenumerateControllers());
    EXPECT_EQ(win::GetDriveTypeA("D:\\"), win::DRIVE_CDROM);
    win::HANDLE device =
        win::CreateFileA("\\\\.\\D:", win::GENERIC_READ, 0, nullptr, win::OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(device, win::INVALID_HANDLE_VALUE);
    win::CloseHandle(device);
    EXPECT_EQ(machine->Log().OfKind("device-reenumerate").size(), 2u); // both controller classes
}

TEST_F(DevMgrTest, AnIdeControllerThatCannotBeReenumeratedLeavesTheScsiClassAlone) {
    Boot(R"([{"id": "PCI\\IDE\\1", "class": "hdc", "refusesReenumerate": true},
             {"id": "PCI\\IDE\\2", "class": "hdc"},
             {"id": "PCI\\SCSI\\1", "class": "scsi"}])");
    ostrel::TDevMgr manager;
    EXPECT_FALSE(manager.ReenumerateControllers());
    const auto events = machine->Log().OfKind("device-reenumerate");
    ASSERT_EQ(events.size(), 1u); // the second IDE controller is still tried; the SCSI one is not
    EXPECT_EQ(events[0]["id"], "PCI\\IDE\\2");
}

// A CD-ROM device behind a SCSI adapter, removed, comes back through its own parent even when
// the IDE class's failure leaves the SCSI class out.
TEST_F(DevMgrTest, ARemovedDeviceComesBackThroughItsParentWhenItsClassIsLeftOut) {
    Boot(R"([{"id": "PCI\\IDE\\1", "class": "hdc", "refusesReenumerate": true},
             {"id": "PCI\\SCSI\\1", "class": "scsi"},
             {"id": "SCSI\\CDROM\\1", "class": "cdrom", "parent": "PCI\\SCSI\\1", "drive": "D:"}])",
         R"([{"letter": "D"}])");
    ostrel::TDevMgr manager;
    EXPECT_TRUE(manager.RemoveCdromDevices());
    EXPECT_NE(win::GetDriveTypeA("D:\\"), win::DRIVE_CDROM);
    EXPECT_FALSE(manager.ReenumerateControllers());
    EXPECT_EQ(win::GetDriveTypeA("D:\\"), win::DRIVE_CDROM);
}

} // namespace
