// The kernel-driver engine through the program: a build with UseMtkDriver on simulated NT
// and 9x PCs whose drives sit at the eight IDE positions, reached through the simulated
// MediaTek driver, with a scripted operator.
#include <algorithm>

#include "package/firmware_image.h"
#include "package/scramble.h"
#include "scenario.h"
#include "sim/bus/pci_space.h"
#include "sim/devices/device_tree.h"
#include "sim/drive/drives.h"
#include "sim/kernel/mtk_kernel_driver.h"
#include "sim/os/files.h"

namespace {

using scenario::json;
using scenario::kAccessDenied;
using scenario::kFailure;
using scenario::kSuccess;
using scenario::Rule;

constexpr int kUseMtkDriver = 11;
constexpr std::uint32_t kTiming40 = 0x00A100A1;
constexpr std::uint32_t kTiming44 = 0x03310331;

class Mtk : public scenario::Scenario {
protected:
    Mtk() {
        SetOption(kUseMtkDriver, '1');
        // Slot 1 cut to its first 128 KiB (its INQUIRY template included), the size of the
        // parallel parts used here.
        auto package = ostrel::EmbeddedPackage();
        std::memcpy(&package[ostrel::block::BinSize + ostrel::block::BinKeySize], "0000131072", 10);
        sim::DefineMtkDriver(machine);
    }

    // Four drives at positions 0, 3, 4 and 7, each with its CD-ROM device; the demo model at
    // position 3 (secondary slave) has the parallel part `flash`.
    void Build(bool nt, const json& flash, bool sis = true) {
        if (!nt) {
            machine.Facts().platformId = win::VER_PLATFORM_WIN32_WINDOWS;
            machine.Facts().majorVersion = 4;
            machine.Facts().minorVersion = 10;
            machine.Facts().hasIsWow64Process = false;
        }
        sim::PciSetup pci;
        if (sis) {
            pci.hostVendor = 0x1039;
            pci.sisDevice = 2;
            pci.timing40 = kTiming40;
            pci.timing44 = kTiming44;
        }
        sim::ConfigurePci(machine, pci);
        json demo = {{"name", "D:"},
                     {"letter", "D"},
                     {"vendor", "NIMBRA"},
                     {"product", "DVD-RW ND-5480S"},
                     {"revision", "NB1A"},
                     {"flash", flash},
                     {"ide", {{"base", "0x170"}, {"position", "slave"}}}};
        demo["flash"]["readyMs"] = 1000u;
        const json drives = json::array({{{"name", "E:"},
                                          {"letter", "E"},
                                          {"vendor", "ARVELLE"},
                                          {"product", "DVD-ROM AD-1600"},
                                          {"revision", "A120"},
                                          {"ide", {{"base", "0x1F0"}, {"position", "master"}}}},
                                         demo,
                                         {{"name", "F:"},
                                          {"letter", "F"},
                                          {"vendor", "NIMBRA"},
                                          {"product", "CD-ROM NR-1000"},
                                          {"revision", "R100"},
                                          {"ide", {{"base", "0x1E8"}, {"position", "master"}}}},
                                         {{"name", "G:"},
                                          {"letter", "G"},
                                          {"vendor", "KELVRA"},
                                          {"product", "CD-RW KC-40"},
                                          {"revision", "K400"},
                                          {"ide", {{"base", "0x168"}, {"position", "slave"}}}}});
        sim::ConfigureDrives(machine, drives, "test");
        json devices = json::array({{{"id", "PCI\\IDE\\1"}, {"class", "hdc"}}});
        for (const char* letter : {"E", "D", "F", "G"}) {
            devices.push_back({{"id", std::string("IDE\\CDROM\\") + letter},
                               {"class", "cdrom"},
                               {"parent", "PCI\\IDE\\1"},
                               {"drive", std::string(letter) + ":"}});
        }
        sim::ConfigureDevices(machine, devices, "test");
    }
    // `patienceMs`: a failing flash retries for long (the driver's retry counts and intervals).
    void UpdateAndClose(int patienceMs = 0) {
        json rules = json::array();
        rules.push_back(Rule("#32770", "Yes"));
        rules.push_back(Rule("#32770", "OK"));
        rules.push_back(Rule("TOstrelMain", "cmdUpdate", true));
        rules.push_back(Rule("TReboot", "cmdRebootLater"));
        rules.push_back(Rule("TOstrelMain", "cmdClose"));
        Operator(rules, patienceMs);
    }
    sim::Drive& Demo() { return *sim::Drives(machine).Find("D:"); }
    // Slot 1 of the embedded package, descrambled: what the drive must end up holding.
    static std::vector<std::uint8_t> SlotOneRestored() {
        ostrel::Package package(ostrel::EmbeddedPackage());
        std::vector<std::uint8_t> image(package.SlotImage(1).begin(), package.SlotImage(1).end());
        ostrel::Descramble(image, package.ImageKeyTable(1), package.NewFwSum(1));
        return image;
    }
    bool Holds(const std::vector<std::uint8_t>& image) {
        const auto cells = Demo().Commands().State().flash->Chip().Contents();
        return std::equal(image.begin(), image.end(), cells.begin());
    }
    // The position in the event log of the first event of `kind` (with `field` = `value`).
    std::size_t IndexOf(const std::string& kind, const std::string& field = "", const std::string& value = "",
                        bool last = false) {
        const auto& all = machine.Log().Events();
        std::size_t found = all.size();
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (all[i]["ev"] == kind && (field.empty() || all[i].value(field, "") == value)) {
                found = i;
                if (!last) {
                    break;
                }
            }
        }
        return found;
    }
    // The system as it was: every CD-ROM device present with its letter, the timings as set up.
    void ExpectRestored(bool sis = true) {
        for (const auto& node : sim::Devices(machine).Nodes()) {
            EXPECT_TRUE(node.present) << node.instanceId;
        }
        for (char letter : {'D', 'E', 'F', 'G'}) {
            EXPECT_EQ(machine.DriveLetters().at(letter), win::DRIVE_CDROM) << letter;
        }
        if (sis) {
            auto& pci = sim::Pci(machine);
            EXPECT_EQ(pci.Read(pci.SisAddress() | 0x40), kTiming40);
            EXPECT_EQ(pci.Read(pci.SisAddress() | 0x44), kTiming44);
        }
    }
};

struct WriteCase {
    bool nt;
    const char* part;
};

class MtkWrite : public Mtk, public ::testing::WithParamInterface<WriteCase> {};

// On both families and with both kinds of part: the four drives are listed in position
// order; the demo model is chosen and written; the CD-ROM devices are stopped while it is
// written and back afterwards; the secondary channel's slave timing is changed and put back
// (the SiS controller is there on both); the drive list shows the new revision.
TEST_P(MtkWrite, ListsThePositionsAndWritesTheChosenDrive) {
    const WriteCase c = GetParam();
    Build(c.nt, {{"parallel", c.part}});
    UpdateAndClose();
    EXPECT_EQ(Run(), 0);

    const json listed = MainControl("cboDrives");
    ASSERT_TRUE(listed.contains("items")) << listed.dump();
    ASSERT_EQ(listed["items"].size(), 4u);
    EXPECT_NE(listed["items"][0].get<std::string>().find(" 0-0-0-0 "), std::string::npos) << listed.dump();
    EXPECT_NE(listed["items"][1].get<std::string>().find(" 1-0-1-0 NIMBRA  DVD-RW ND-5480S  NB1A"),
              std::string::npos)
        << listed.dump();
    EXPECT_NE(listed["items"][2].get<std::string>().find(" 2-0-0-0 "), std::string::npos);
    EXPECT_NE(listed["items"][3].get<std::string>().find(" 3-0-1-0 "), std::string::npos);

    EXPECT_TRUE(Holds(SlotOneRestored())) << "the flash holds the slot's image";
    EXPECT_EQ(Reported(Demo()), "NB1D");
    EXPECT_EQ(Reported(*sim::Drives(machine).Find("F:")), "R100");
    bool success = false;
    for (const auto& e : Events("messagebox")) {
        success = success || e["text"] == kSuccess;
    }
    EXPECT_TRUE(success);

    // Stopped before the controller's timing is changed for the flash, started again after
    // it is put back (the labels reach the window later than the system's own events).
    EXPECT_EQ(Events("device-remove").size(), 4u);
    EXPECT_LT(IndexOf("device-remove", "", "", true), IndexOf("pci-write"));
    EXPECT_EQ(Events("device-start").size(), 4u);
    EXPECT_GT(IndexOf("device-start"), IndexOf("pci-write", "", "", true));
    // The slave's half of the secondary channel's timing, then both registers put back.
    std::vector<std::string> writes;
    for (const auto& e : Events("pci-write")) {
        writes.push_back(e["address"].get<std::string>() + "=" + e["value"].get<std::string>());
    }
    EXPECT_EQ(writes, (std::vector<std::string>{"0x80001144=0x05030331", "0x80001140=0x00A100A1",
                                                "0x80001144=0x03310331"}));
    // The list made after the update shows the drive with its new revision.
    bool relisted = false;
    for (const auto& e : Events("control")) {
        const std::string text = e.value("added", "");
        relisted =
            relisted || (e["control"] == "cboDrives" && text.find("ND-5480S  NB1D") != std::string::npos);
    }
    EXPECT_TRUE(relisted);
    ExpectRestored();
}

INSTANTIATE_TEST_SUITE_P(FamiliesAndParts, MtkWrite,
                         ::testing::Values(WriteCase{true, "01 20"}, WriteCase{true, "BF 07"},
                                           WriteCase{false, "01 20"}, WriteCase{false, "BF 07"}));

struct FaultCase {
    const char* name;
    json flash;
};

class MtkFault : public Mtk, public ::testing::WithParamInterface<FaultCase> {};

// A flash the driver cannot complete: the failure message, never the success one, no
// restart, and the system as it was.
TEST_P(MtkFault, FailsWithoutClaimingSuccessAndRestoresTheSystem) {
    Build(true, GetParam().flash);
    UpdateAndClose(2 * 3600 * 1000);
    Run();
    bool failure = false;
    bool success = false;
    for (const auto& e : Events("messagebox")) {
        failure = failure || e["text"] == kFailure;
        success = success || e["text"] == kSuccess;
    }
    EXPECT_TRUE(failure);
    EXPECT_FALSE(success);
    EXPECT_TRUE(Shown("TReboot").empty());
    ExpectRestored();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, MtkFault,
    ::testing::Values(FaultCase{"WriteFails",
                                {{"parallel", "01 20"},
                                 {"failingBlocks", {{{"address", 0x400}, {"times", -1}}}}}},
                      FaultCase{"EraseFails", {{"parallel", "01 20"}, {"eraseFails", true}}},
                      FaultCase{"ReadsBackWrong", {{"parallel", "BF 07"}, {"misreadBytes", {0x777}}}},
                      FaultCase{"UnknownPart", {{"parallel", "12 34"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The drive list stays enabled while the drive is written: a person picking another drive
// then does not point the driver at that drive in the middle of the flash.
TEST_F(Mtk, PickingAnotherDriveDuringTheFlashDoesNotRedirectIt) {
    Build(true, {{"parallel", "01 20"}});
    json rules = json::array();
    rules.push_back(Rule("#32770", "Yes"));
    rules.push_back(Rule("#32770", "OK"));
    rules.push_back(Rule("TOstrelMain", "cmdUpdate", true));
    rules.push_back({{"window", {{"class", "TOstrelMain"}, {"text", "Updating ..."}}},
                     {"select", "cboDrives"},
                     {"row", 0},
                     {"once", true}});
    rules.push_back(Rule("TReboot", "cmdRebootLater"));
    rules.push_back(Rule("TOstrelMain", "cmdClose"));
    Operator(rules, 2 * 3600 * 1000);
    Run();
    // The row was picked while the flash ran (before its first block was written back).
    std::size_t picked = machine.Log().Events().size();
    for (std::size_t i = 0; i < machine.Log().Events().size(); ++i) {
        const auto& e = machine.Log().Events()[i];
        if (e["ev"] == "operator" && e.value("action", "") == "select") {
            picked = i;
        }
    }
    ASSERT_LT(picked, IndexOf("mtk-reset"));
    ASSERT_GT(picked, IndexOf("mtk-erase"));
    // Nor does the pick show that drive's revisions or enable Update while the flash runs
    // (the records it would read are rewritten when the flash ends).
    for (std::size_t i = picked; i < IndexOf("mtk-reset"); ++i) {
        const auto& e = machine.Log().Events()[i];
        EXPECT_FALSE(e["ev"] == "control" && (e["control"] == "cmdUpdate" || e["control"] == "lblOldFW"))
            << e.dump();
    }
    bool success = false;
    for (const auto& e : Events("messagebox")) {
        success = success || e["text"] == kSuccess;
    }
    EXPECT_TRUE(success);
    EXPECT_TRUE(Holds(SlotOneRestored()));
    EXPECT_EQ(Reported(Demo()), "NB1D");
}

// A pick right after the press of Update, before the engine has touched the drive: the
// drive fixed at the press is still the one the driver writes, and Update stays disabled.
TEST_F(Mtk, PickRightAfterUpdateDoesNotRedirectTheFlash) {
    Build(true, {{"parallel", "01 20"}});
    json rules = json::array();
    rules.push_back(Rule("#32770", "Yes"));
    rules.push_back(Rule("#32770", "OK"));
    rules.push_back(Rule("TOstrelMain", "cmdUpdate", true));
    rules.push_back(
        {{"window", {{"class", "TOstrelMain"}}}, {"select", "cboDrives"}, {"row", 0}, {"once", true}});
    rules.push_back(Rule("TReboot", "cmdRebootLater"));
    rules.push_back(Rule("TOstrelMain", "cmdClose"));
    Operator(rules, 2 * 3600 * 1000);
    Run();
    const std::size_t picked = IndexOf("operator", "action", "select");
    ASSERT_LT(picked, IndexOf("mtk-erase")) << "picked before the flash began";
    for (std::size_t i = picked; i < IndexOf("mtk-reset"); ++i) {
        const auto& e = machine.Log().Events()[i];
        EXPECT_FALSE(e["ev"] == "control" && e["control"] == "cmdUpdate" && e.value("enabled", false))
            << e.dump();
    }
    EXPECT_EQ(Events("messagebox").back()["text"], kSuccess);
    EXPECT_TRUE(Holds(SlotOneRestored()));
    EXPECT_EQ(Reported(Demo()), "NB1D");
}

// A user without administrator rights on the NT family: the access-denied stop, nothing written.
TEST_F(Mtk, AUserWithoutRightsIsRefused) {
    Build(true, {{"parallel", "01 20"}});
    machine.Users().administrator = false;
    Operator(json::array({Rule("#32770", "OK")}));
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(BoxCaptions(), std::vector<std::string>{"Error ..."});
    EXPECT_EQ(Events("messagebox").at(0)["text"], kAccessDenied);
    EXPECT_EQ(Shown("TOstrelMain").size(), 0u);
    EXPECT_EQ(Reported(Demo()), "NB1A");
}

// The driver never opens (the 9x driver file cannot be placed: a folder of its name is in the
// way): five attempts, an empty drive list, the no-drive stop.
TEST_F(Mtk, FiveFailedOpensLeaveAnEmptyList) {
    Build(false, {{"parallel", "01 20"}});
    machine.Files().AddDirectory(machine.Facts().systemDirectory + "\\MTKVXD.VXD");
    Operator(json::array({Rule("#32770", "OK")}));
    Run();
    EXPECT_GE(Ms(), 4000.0) << "four pauses of a second between the five attempts";
    EXPECT_EQ(BoxCaptions(), std::vector<std::string>{"Error"});
    EXPECT_EQ(Events("messagebox").at(0)["text"].get<std::string>().rfind("No matched drive detected !", 0),
              0u);
    EXPECT_EQ(Shown("TOstrelMain").size(), 0u);
}

} // namespace
