// TDevMgr against the simulated device manager ("setupapi.dll", "cfgmgr32.dll").
#include <string>

#include <gtest/gtest.h>

#include "flash/dev_mgr.h"
#include "sim/core/machine.h"
#include "sim/os/modules.h"
#include "win/api.h"

namespace {

using nlohmann::json;

// Fixture that owns the simulated machine. Every test here calls Boot, or builds its own machine,
// before it constructs a TDevMgr.
class DevMgrTest : public ::testing::Test {
protected:
    // Splices the two JSON array texts into one machine description and powers the machine on. The
    // texts are parsed as given, so malformed input makes json::parse throw. With drives left at
    // its default, the machine has no drives.
    void Boot(const std::string& devices, const std::string& drives = "[]") {
        machine = sim::Machine::FromJson(
            json::parse(R"({"drives": )" + drives + R"(, "devices": )" + devices + "}"), "pc.json");
        machine->PowerOn();
    }
    std::unique_ptr<sim::Machine> machine;
};

// Four devices: an hdc controller with five io entries, a scsi adapter with two, a device whose
// class is a GUID string and which has no io list, and a CD-ROM under the hdc controller that owns
// drive D:.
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
    // Only the hdc controller is listed. The scsi adapter, the GUID-classed device and the CD-ROM
    // child are not counted for this class.
    ASSERT_EQ(manager.ListClassDevices(ostrel::GUID_DEVCLASS_HDC, records), 1);
    EXPECT_STREQ(records[0].InstanceId, "PCI\\VEN_8086&DEV_24CB\\3&1");
    EXPECT_STREQ(records[0].DeviceDesc, "Ultra ATA Storage Controller");
    EXPECT_STREQ(records[0].Driver, "{4D36E96A-E325-11CE-BFC1-08002BE10318}\\0000");
    EXPECT_STREQ(records[0].EnumeratorName, "PCI");
    ostrel::IoRangeList ranges{};
    ASSERT_TRUE(manager.GetIoRanges(records[0].InstanceId, ranges));
    // Only the eight-port ranges survive: 0x1F0-0x1F7 and 0x170-0x177 are kept. The single ports
    // 0x3F6 and 0x376 and the four-port 0xFFA0-0xFFA3 are dropped, which gives 2.
    ASSERT_EQ(ranges.Count, 2);
    EXPECT_EQ(ranges.Ranges[0].Base, 0x1F0u);
    EXPECT_EQ(ranges.Ranges[1].End, 0x177u);

    // ranges is reused without being cleared, so the count of 1 below must come from this call
    // overwriting the earlier 2.
    ostrel::ClassDeviceRecord scsi[ostrel::kClassDeviceRoom] = {};
    ASSERT_EQ(manager.ListClassDevices(ostrel::GUID_DEVCLASS_SCSIADAPTER, scsi), 1);
    ASSERT_TRUE(manager.GetIoRanges(scsi[0].InstanceId, ranges));
    // Of 0xE800-0xE807 and 0xE400-0xE403, only the eight-port range stays.
    ASSERT_EQ(ranges.Count, 1);
    EXPECT_EQ(ranges.Ranges[0].Base, 0xE800u);
    // A device with no resources, and one that is not there.
    EXPECT_FALSE(manager.GetIoRanges("PCI\\VEN_1002&DEV_0000\\5&3", ranges));
    EXPECT_FALSE(manager.GetIoRanges("PCI\\NONE\\0", ranges));
}

TEST_F(DevMgrTest, NoDeviceOfTheClassAndAMissingModule) {
    Boot("[]");
    {
        // Scoped so this manager is destroyed before cfgmgr32 is marked missing; the second
        // manager is constructed only afterwards.
        ostrel::TDevMgr manager;
        ostrel::ClassDeviceRecord records[ostrel::kClassDeviceRoom] = {};
        EXPECT_EQ(manager.ListClassDevices(ostrel::GUID_DEVCLASS_HDC, records), 0);
        EXPECT_TRUE(manager.ReenumerateControllers()); // nothing to re-enumerate is no failure
    }
    // With cfgmgr32 missing, the manager reports itself incomplete, lists nothing and fails both
    // device changes.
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
        // Builds ids PCI\\C\\0 to PCI\\C\\16, with a comma before every entry after the first. The
        // devices carry no class, yet the test expects them under hdc.
        devices += std::string(i ? "," : "") + R"({"id": "PCI\\C\\)" + std::to_string(i) + R"("})";
    }
    Boot(devices + "]");
    ostrel::TDevMgr manager;
    ostrel::ClassDeviceRecord records[ostrel::kClassDeviceRoom] = {};
    // Seventeen candidates yield sixteen records. records[15] holding PCI\\C\\15 shows that the
    // first sixteen are kept in order and PCI\\C\\16 is dropped.
    EXPECT_EQ(manager.ListClassDevices(ostrel::GUID_DEVCLASS_HDC, records), 16);
    EXPECT_STREQ(records[15].InstanceId, "PCI\\C\\15");
}

TEST_F(DevMgrTest, RemovedCdromDevicesComeBackWhenTheirControllerIsReenumerated) {
    Boot(kControllers, R"([{"letter": "D"}])");
    ostrel::TDevMgr manager;
    EXPECT_EQ(win::GetDriveTypeA("D:\\"), win::DRIVE_CDROM);
    // After removal, D: stops reporting as a CD-ROM and its raw device fails to open. Exactly one
    // device-remove event is logged, for the single CD-ROM in kControllers.
    EXPECT_TRUE(manager.RemoveCdromDevices());
    EXPECT_NE(win::GetDriveTypeA("D:\\"), win::DRIVE_CDROM);
    EXPECT_EQ(win::CreateFileA("\\\\.\\D:", win::GENERIC_READ, 0, nullptr, win::OPEN_EXISTING, 0, nullptr),
              win::INVALID_HANDLE_VALUE);
    EXPECT_EQ(machine->Log().OfKind("device-remove").size(), 1u);
    // Re-enumeration restores D: as a CD-ROM that opens again. The handle is closed afterwards.
    EXPECT_TRUE(manager.ReenumerateControllers());
    EXPECT_EQ(win::GetDriveTypeA("D:\\"), win::DRIVE_CDROM);
    win::HANDLE device =
        win::CreateFileA("\\\\.\\D:", win::GENERIC_READ, 0, nullptr, win::OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(device, win::INVALID_HANDLE_VALUE);
    win::CloseHandle(device);
    EXPECT_EQ(machine->Log().OfKind("device-reenumerate").size(), 2u); // both controller classes
}

// Looks up an export by name and casts it through a plain function-pointer type to the typed
// pointer F. The test asserts that every lookup found an entry before it calls any of them.
template <class F> F Entry(win::HMODULE module, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(win::GetProcAddress(module, name)));
}

// Removing, stopping or re-enumerating a device takes administrator rights on the NT family:
// without them the class installer fails with ERROR_ACCESS_DENIED, the configuration manager
// with CR_ACCESS_DENIED, and the drive stays where it was. The 9x family has no security.
TEST_F(DevMgrTest, DeviceChangesWithoutAdministratorRightsAreRefusedAndLeaveTheDrive) {
    struct Case {
        const char* name;
        const char* system; // the "os" and "user" parts of the machine
        bool allowed;
    };
    const Case cases[] = {
        {"administrator", R"("user": {"administrator": true})", true},
        {"user", R"("user": {"administrator": false})", false},
        {"filtered administrator", R"("user": {"administrator": true, "denyOnlyAdministrators": true})",
         false},
        {"9x user", R"("os": {"family": "9x"}, "user": {"administrator": false})", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds its own machine, with the os and user fragment placed ahead of drives
        // and devices, and replaces the previous case's machine.
        machine =
            sim::Machine::FromJson(json::parse(std::string("{") + c.system + R"(, "drives": [{"letter": "D"}],
                                                     "devices": )" +
                                               kControllers + "}"),
                                   "pc.json");
        machine->PowerOn();
        // The libraries are called directly rather than through TDevMgr, so the test sees the
        // installer's boolean result, the last error and the configuration manager's return code.
        const win::HMODULE setupApi = win::LoadLibraryA("setupapi.dll");
        const win::HMODULE cfgMgr = win::LoadLibraryA("cfgmgr32.dll");
        const auto getSet = Entry<win::PFN_SetupDiGetClassDevsA>(setupApi, "SetupDiGetClassDevsA");
        const auto member = Entry<win::PFN_SetupDiEnumDeviceInfo>(setupApi, "SetupDiEnumDeviceInfo");
        const auto setParams =
            Entry<win::PFN_SetupDiSetClassInstallParamsA>(setupApi, "SetupDiSetClassInstallParamsA");
        const auto callInstaller =
            Entry<win::PFN_SetupDiCallClassInstaller>(setupApi, "SetupDiCallClassInstaller");
        const auto locate = Entry<win::PFN_CM_Locate_DevNodeA>(cfgMgr, "CM_Locate_DevNodeA");
        const auto reenumerate = Entry<win::PFN_CM_Reenumerate_DevNode>(cfgMgr, "CM_Reenumerate_DevNode");
        ASSERT_TRUE(getSet && member && setParams && callInstaller && locate && reenumerate);

        // The CD-ROM interface set; its member 0 is the one CD-ROM of kControllers.
        const win::HDEVINFO set =
            getSet(&ostrel::GUID_DEVINTERFACE_CDROM, nullptr, nullptr, win::DIGCF_DEVICEINTERFACE);
        win::SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        ASSERT_TRUE(member(set, 0, &device));
        // Stop parameters for the current profile are attached to the device first.
        // DIF_PROPERTYCHANGE acts on them, and DIF_REMOVE follows in the same loop.
        win::SP_PROPCHANGE_PARAMS stop{};
        stop.ClassInstallHeader = {sizeof(win::SP_CLASSINSTALL_HEADER), win::DIF_PROPERTYCHANGE};
        stop.StateChange = win::DICS_STOP;
        stop.Scope = win::DICS_FLAG_CONFIGSPECIFIC;
        ASSERT_TRUE(setParams(set, &device, &stop.ClassInstallHeader, sizeof stop));
        for (const win::DI_FUNCTION function : {win::DIF_PROPERTYCHANGE, win::DIF_REMOVE}) {
            // Cleared before each call so that the allowed cases, which expect 0, do not see an
            // error left by an earlier call.
            win::SetLastError(0);
            EXPECT_EQ(callInstaller(function, set, &device), c.allowed ? win::TRUE : win::FALSE);
            EXPECT_EQ(win::GetLastError(), c.allowed ? 0u : win::ERROR_ACCESS_DENIED);
        }
        // The drive leaves only when the changes are allowed, and a device-remove event is logged
        // only in that case.
        EXPECT_EQ(win::GetDriveTypeA("D:\\") == win::DRIVE_CDROM, !c.allowed);
        EXPECT_EQ(machine->Log().OfKind("device-remove").empty(), !c.allowed);

        win::DEVINST controller = 0;
        ASSERT_EQ(locate(&controller, "PCI\\VEN_8086&DEV_24CB\\3&1", win::CM_LOCATE_DEVNODE_NORMAL),
                  win::CR_SUCCESS);
        EXPECT_EQ(reenumerate(controller, 0), c.allowed ? win::CR_SUCCESS : win::CR_ACCESS_DENIED);
        // D: is a CD-ROM afterwards in every case: an allowed re-enumeration brings it back, and
        // in a refused case it was never removed.
        EXPECT_EQ(win::GetDriveTypeA("D:\\"), win::DRIVE_CDROM);
        // Both modules are loaded once per case, so each is also freed once per case.
        win::FreeLibrary(setupApi);
        win::FreeLibrary(cfgMgr);
    }
}

TEST_F(DevMgrTest, AnIdeControllerThatCannotBeReenumeratedLeavesTheScsiClassAlone) {
    Boot(R"([{"id": "PCI\\IDE\\1", "class": "hdc", "refusesReenumerate": true},
             {"id": "PCI\\IDE\\2", "class": "hdc"},
             {"id": "PCI\\SCSI\\1", "class": "scsi"}])");
    ostrel::TDevMgr manager;
    // The refusing first controller makes the result false, yet the second hdc controller is still
    // re-enumerated. The scsi class is skipped, and the refusing controller logs no event.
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
    // Removal succeeds and re-enumeration reports failure, but D: is back as a CD-ROM afterwards.
    EXPECT_TRUE(manager.RemoveCdromDevices());
    EXPECT_NE(win::GetDriveTypeA("D:\\"), win::DRIVE_CDROM);
    EXPECT_FALSE(manager.ReenumerateControllers());
    EXPECT_EQ(win::GetDriveTypeA("D:\\"), win::DRIVE_CDROM);
}

} // namespace
