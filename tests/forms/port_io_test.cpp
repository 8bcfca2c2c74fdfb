// The port-I/O engine through the program: a build with UsePortIo on a simulated PC whose
// drives sit on IDE channels, the device manager's tree around them, a scripted operator.
#include <algorithm>

#include "package/firmware_image.h"
#include "scenario.h"
#include "sim/devices/device_tree.h"
#include "sim/drive/drive_flash.h"
#include "sim/drive/drive_ide.h"

namespace {

using scenario::json;
using scenario::Rule;

constexpr int kUsePortIo = 20;

class PortIo : public scenario::Scenario {
protected:
    PortIo() {
        SetOption(kUsePortIo, '1');
        // Slot 1 cut to its first 128 KiB (its INQUIRY template included): every page goes
        // through the IDE registers one port access at a time, and a whole 2 MiB takes long.
        auto package = ostrel::EmbeddedPackage();
        std::memcpy(&package[ostrel::block::BinSize + ostrel::block::BinKeySize], "0000131072", 10);
    }

    // A demo-model drive with an MX25L1605 flash on the IDE channel at `base`.
    sim::Drive& IdeDrive(char letter, std::uint16_t base, int position,
                         const std::string& revision = "NB1A") {
        sim::DriveSetup setup = DemoDrive(revision);
        setup.letter = letter;
        setup.name = std::string(1, letter) + ":";
        sim::Drive& drive = sim::AddDrive(machine, setup);
        sim::DriveFlashConfig flash;
        flash.chip.id = {0xC2, 0x14, 0x00, 0x21};
        drive.Commands().State().flash = std::make_shared<sim::DriveFlash>(flash);
        sim::DriveIdeSetup ide;
        ide.base = base;
        ide.position = position;
        sim::AttachIde(machine, sim::Drives(machine).All().back(), ide);
        return drive;
    }
    static std::vector<std::uint8_t> SlotOneAsStored() {
        ostrel::Package package(ostrel::EmbeddedPackage());
        return {package.SlotImage(1).begin(), package.SlotImage(1).end()};
    }
    static bool Holds(sim::Drive& drive, const std::vector<std::uint8_t>& image) {
        const auto cells = drive.Commands().State().flash->Chip().Contents();
        return std::equal(image.begin(), image.end(), cells.begin());
    }
    static std::string Reported(sim::Drive& drive) {
        const auto& revision = drive.Commands().State().flashRevision;
        return revision ? *revision : drive.Commands().Model().revision;
    }
    std::vector<std::string> Labels(const std::string& control) {
        std::vector<std::string> out;
        for (const auto& e : Events("control")) {
            if (e["control"] == control && e.contains("text")) {
                out.push_back(e["text"]);
            }
        }
        return out;
    }
};

// Drives on the secondary channel's slave and master positions and one behind a SCSI-class
// adapter at a non-legacy base: listed slave first; the adapter's drive is chosen and written,
// with the CD-ROM devices removed meanwhile and back when the program ends.
TEST_F(PortIo, ListsTheDrivesAndWritesTheChosenOne) {
    sim::Drive& legacy = IdeDrive('D', 0x170, 1);
    sim::Drive& master = IdeDrive('F', 0x170, 0);
    sim::Drive& raid = IdeDrive('E', 0xE800, 0);
    sim::ConfigureDevices(machine, json::parse(R"([
        {"id": "PCI\\IDE\\1", "class": "hdc", "io": ["0x1F0-0x1F7", "0x170-0x177"]},
        {"id": "PCI\\RAID\\1", "class": "scsi", "io": ["0xE800-0xE807"]},
        {"id": "IDE\\CDROM\\1", "class": "cdrom", "parent": "PCI\\IDE\\1", "drive": "D:"},
        {"id": "IDE\\CDROM\\2", "class": "cdrom", "parent": "PCI\\IDE\\1", "drive": "F:"},
        {"id": "SCSI\\CDROM\\1", "class": "cdrom", "parent": "PCI\\RAID\\1", "drive": "E:"}])"),
                          "test");
    json rules = json::array();
    rules.push_back(Rule("#32770", "Yes"));
    rules.push_back(Rule("#32770", "OK"));
    rules.push_back(
        {{"window", {{"class", "TOstrelMain"}}}, {"select", "cboDrives"}, {"row", 2}, {"once", true}});
    rules.push_back(Rule("TOstrelMain", "cmdUpdate", true));
    rules.push_back(Rule("TReboot", "cmdRebootLater"));
    rules.push_back(Rule("TOstrelMain", "cmdClose"));
    Operator(rules);
    EXPECT_EQ(Run(), 0);

    const auto shown = Shown("TOstrelMain");
    ASSERT_FALSE(shown.empty());
    json first;
    for (const auto& c : shown.front()["controls"]) {
        if (c["name"] == "cboDrives") {
            first = c;
        }
    }
    ASSERT_TRUE(first.contains("items")) << first.dump();
    ASSERT_EQ(first["items"].size(), 3u);
    EXPECT_EQ(first["items"][0].get<std::string>().substr(0, 9), "[0170/B0]");
    EXPECT_EQ(first["items"][1].get<std::string>().substr(0, 9), "[0170/A0]");
    EXPECT_EQ(first["items"][2].get<std::string>().substr(0, 9), "[E800/A0]");
    EXPECT_TRUE(Holds(raid, SlotOneAsStored())) << "the flash holds the slot as it is stored";
    EXPECT_EQ(Reported(raid), "NB1D");
    EXPECT_EQ(Reported(legacy), "NB1A") << "the other drives are not written";
    EXPECT_EQ(Reported(master), "NB1A");
    // The rescan 5 s after the update lists the drive with its new revision.
    bool relisted = false;
    for (const auto& e : Events("control")) {
        const std::string text = e.value("added", "");
        relisted = relisted || (e["control"] == "cboDrives" && text.rfind("[E800/A0]", 0) == 0 &&
                                text.find("NB1D") != std::string::npos);
    }
    EXPECT_TRUE(relisted);
    EXPECT_EQ(Events("device-remove").size(), 3u);
    EXPECT_EQ(Events("device-arrive").size(), 3u);
    const auto statuses = Labels("lblMsg");
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Checking flash type ..."), statuses.end());
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Leaving flash mode ..."), statuses.end());
    const auto percents = Labels("lblPercent");
    EXPECT_NE(std::find(percents.begin(), percents.end(), "100 %"), percents.end());
}

// A pick right after the press of Update, of the twin on the same channel: the drive fixed
// at the press is the one written, the twin keeps its firmware, and Update stays disabled
// until the update has ended.
TEST_F(PortIo, PickRightAfterUpdateDoesNotRedirectTheWrite) {
    sim::Drive& chosen = IdeDrive('D', 0x170, 1);
    sim::Drive& twin = IdeDrive('F', 0x170, 0);
    sim::ConfigureDevices(machine, json::parse(R"([
        {"id": "PCI\\IDE\\1", "class": "hdc", "io": ["0x1F0-0x1F7", "0x170-0x177"]},
        {"id": "IDE\\CDROM\\1", "class": "cdrom", "parent": "PCI\\IDE\\1", "drive": "D:"},
        {"id": "IDE\\CDROM\\2", "class": "cdrom", "parent": "PCI\\IDE\\1", "drive": "F:"}])"),
                          "test");
    json rules = json::array();
    rules.push_back(Rule("#32770", "Yes"));
    rules.push_back(Rule("#32770", "OK"));
    rules.push_back(
        {{"window", {{"class", "TOstrelMain"}}}, {"select", "cboDrives"}, {"row", 0}, {"once", true}});
    rules.push_back(Rule("TOstrelMain", "cmdUpdate", true));
    rules.push_back(
        {{"window", {{"class", "TOstrelMain"}}}, {"select", "cboDrives"}, {"row", 1}, {"once", true}});
    rules.push_back(Rule("TReboot", "cmdRebootLater"));
    rules.push_back(Rule("TOstrelMain", "cmdClose"));
    Operator(rules);
    EXPECT_EQ(Run(), 0);

    const auto& events = machine.Log().Events();
    std::size_t press = events.size();
    std::size_t picked = events.size();
    std::size_t removed = events.size();
    std::size_t done = events.size();
    for (std::size_t i = 0; i < events.size(); ++i) {
        const auto& e = events[i];
        if (e["ev"] == "operator" && e.value("control", "") == "cmdUpdate" && press == events.size()) {
            press = i;
        }
        if (e["ev"] == "operator" && e.value("action", "") == "select") {
            picked = i; // the last pick: the twin
        }
        if (e["ev"] == "device-remove" && i > press && removed == events.size()) {
            removed = i;
        }
        // The completion step begins: it identifies the drives again, then shows the list.
        if (e["ev"] == "control" && e["control"] == "lblMsg" && e.value("text", "") == "Inquiry ..." &&
            done == events.size()) {
            done = i;
        }
    }
    ASSERT_LT(picked, removed) << "picked before the engine took the drives from the system";
    ASSERT_LT(press, picked);
    ASSERT_LT(done, events.size());
    for (std::size_t i = picked; i < done; ++i) {
        const auto& e = events[i];
        EXPECT_FALSE(e["ev"] == "control" && e["control"] == "cmdUpdate" && e.value("enabled", false))
            << e.dump();
    }
    EXPECT_TRUE(Holds(chosen, SlotOneAsStored()));
    EXPECT_EQ(Reported(chosen), "NB1D");
    EXPECT_EQ(Reported(twin), "NB1A") << "the twin picked after the press is not written";
}

} // namespace
