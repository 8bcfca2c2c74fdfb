// The port-I/O engine (TSerialDriver with the serial-flash core, TNtPort and TDevMgr)
// against the simulated PC's port bus, IDE channels, drive flash mode and SPI parts.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "flash/nt_port.h"
#include "flash/parser.h"
#include "flash/serial_driver.h"
#include "flash/serial_flash_core.h"
#include "payload/flash_chip_table.h"
#include "payload/port_library.h"
#include "sim/core/machine.h"
#include "sim/devices/device_tree.h"
#include "sim/drive/drive.h"
#include "sim/drive/drive_flash.h"
#include "sim/drive/drive_ide.h"
#include "sim/os/files.h"
#include "sim/os/registry.h"
#include "sim/os/services.h"
#include "support/flash_rig.h"
#include "win/api.h"

namespace {

using nlohmann::json;

std::string Hex2(std::uint8_t maker, std::uint8_t device) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X %02X", maker, device);
    return text;
}

class SerialDriverTest : public ::testing::Test {
protected:
    void Boot(const std::string& drives, const std::string& family = "nt") {
        machine = sim::Machine::FromJson(
            json::parse(R"({"os": {"family": ")" + family + R"("}, "drives": )" + drives + "}"), "pc.json");
        machine->PowerOn();
    }
    // A drive at the secondary channel's slave position with the given serial part.
    void BootWithPart(const std::string& part, const std::string& ide = R"("position": "slave")") {
        Boot(R"([{"name": "burner", "letter": "D", "ide": {"base": "0x170", )" + ide +
             R"(}, "flash": {"part": ")" + part + R"("}}])");
    }
    std::unique_ptr<ostrel::TSerialDriver> Engine() {
        auto engine = std::make_unique<ostrel::TSerialDriver>();
        EXPECT_TRUE(engine->CreatePortObjects());
        if (engine->IsPortReady()) {
            engine->ScanPorts(false);
        }
        return engine;
    }
    sim::FlashChip& Chip() { return sim::Drives(*machine).Find("burner")->Commands().State().flash->Chip(); }
    bool ChipHolds(const std::vector<std::uint8_t>& image) {
        const auto cells = Chip().Contents();
        return std::equal(image.begin(), image.end(), cells.begin());
    }
    std::size_t Events(const std::string& kind) { return machine->Log().OfKind(kind).size(); }

    std::unique_ptr<sim::Machine> machine;
};

TEST_F(SerialDriverTest, InstallsTheLibraryOnceAndFindsTheDrive) {
    BootWithPart("C2 14");
    {
        auto engine = Engine();
        ASSERT_TRUE(engine->IsPortReady());
        ASSERT_EQ(engine->DriveCount, 1);
        const ostrel::DriveRecord* record = engine->DriveAt(0);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->PortBase, 0x170);
        EXPECT_EQ(record->Lun, 1);
        EXPECT_EQ(std::string(record->Vendor), "MARQUELL");
        EXPECT_EQ(std::string(record->Revision), "1.00");
        EXPECT_EQ(engine->SelectedIndex, 0);
    }
    const auto library = machine->Files().Contents("C:\\WINDOWS\\system32\\ntport.dll");
    ASSERT_TRUE(library);
    EXPECT_TRUE(std::equal(library->begin(), library->end(), ostrel::PortLibraryImage().begin(),
                           ostrel::PortLibraryImage().end()));
    const auto service = machine->Services().Find("zntport");
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->state, win::SERVICE_RUNNING);
    EXPECT_EQ(service->startType, win::SERVICE_DEMAND_START);
    win::HKEY key = nullptr;
    ASSERT_EQ(win::RegOpenKeyExA(win::HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\zntport", 0,
                                 win::KEY_READ, &key),
              win::ERROR_SUCCESS);
    char path[260] = {};
    win::DWORD size = sizeof path;
    ASSERT_EQ(
        win::RegQueryValueExA(key, "ImagePath", nullptr, nullptr, reinterpret_cast<win::BYTE*>(path), &size),
        win::ERROR_SUCCESS);
    EXPECT_STREQ(path, "\\??\\C:\\WINDOWS\\system32\\drivers\\zntport.sys");
    win::RegCloseKey(key);

    // A second run finds both files ours: nothing written, no service created.
    const std::size_t writes = Events("file-write") + Events("file-create");
    const std::size_t creates = Events("service-create");
    {
        auto engine = Engine();
        EXPECT_TRUE(engine->IsPortReady());
        EXPECT_EQ(engine->DriveCount, 1);
    }
    EXPECT_EQ(Events("file-write") + Events("file-create"), writes);
    EXPECT_EQ(Events("service-create"), creates);
}

TEST_F(SerialDriverTest, ALibraryOfEqualSizeButOtherContentIsRewritten) {
    BootWithPart("C2 14");
    machine->Files().AddFile("C:\\WINDOWS\\system32\\ntport.dll",
                             std::vector<std::uint8_t>(ostrel::kPortLibrarySize, 0xCC));
    auto engine = Engine();
    EXPECT_TRUE(engine->IsPortReady());
    const auto library = machine->Files().Contents("C:\\WINDOWS\\system32\\ntport.dll");
    EXPECT_TRUE(std::equal(library->begin(), library->end(), ostrel::PortLibraryImage().begin(),
                           ostrel::PortLibraryImage().end()));
}

TEST_F(SerialDriverTest, NinetyFiveFamilyTouchesNoRegistryAndNoService) {
    Boot(R"([{"name": "burner", "letter": "D", "ide": {"base": "0x1F0"}, "flash": {"part": "C2 14"}}])",
         "9x");
    auto engine = Engine();
    EXPECT_TRUE(engine->IsPortReady());
    EXPECT_EQ(engine->DriveCount, 1);
    EXPECT_EQ(Events("reg-set"), 0u);
    EXPECT_EQ(Events("service-create") + Events("service-start"), 0u);
    EXPECT_TRUE(machine->Files().Exists("C:\\WINDOWS\\SYSTEM\\ntport.dll"));
}

TEST_F(SerialDriverTest, ScanListsTheSlaveFirstAndSelectionIsBounded) {
    Boot(
        R"([{"name": "m", "letter": "D", "ide": {"base": "0x1F0", "position": "master"}, "product": "MASTER"},
             {"name": "s", "letter": "E", "ide": {"base": "0x1F0", "position": "slave"}, "product": "SLAVE"}])");
    auto engine = Engine();
    ASSERT_EQ(engine->DriveCount, 2);
    EXPECT_EQ(std::string(engine->DriveAt(0)->Product).substr(0, 5), "SLAVE");
    EXPECT_EQ(std::string(engine->DriveAt(1)->Product).substr(0, 6), "MASTER");
    EXPECT_FALSE(engine->SelectDrive(2));
    EXPECT_EQ(engine->SelectedIndex, 0);
    EXPECT_TRUE(engine->SelectDrive(1));
    EXPECT_EQ(engine->CurrentDrive(), engine->DriveAt(1));
}

TEST_F(SerialDriverTest, ControllersAddTheirEightPortRangesButTheIdeClassNotTheLegacyOnes) {
    machine = sim::Machine::FromJson(json::parse(R"({
      "drives": [
        {"name": "legacy", "letter": "D", "ide": {"base": "0x170", "position": "slave"}, "product": "LEGACY"},
        {"name": "raid", "letter": "E", "ide": {"base": "0xE800"}, "product": "ON RAID"},
        {"name": "usb", "letter": "F", "product": "ON USB"}],
      "devices": [
        {"id": "PCI\\IDE\\1", "class": "hdc", "io": ["0x1F0-0x1F7", "0x170-0x177"]},
        {"id": "PCI\\RAID\\1", "class": "scsi", "io": ["0xE800-0xE807", "0x170-0x177"]},
        {"id": "USB\\ROOT_HUB\\1", "class": "{36FC9E60-C465-11CF-8056-444553540000}"},
        {"id": "IDE\\CDROM\\1", "class": "cdrom", "parent": "PCI\\IDE\\1", "drive": "legacy"},
        {"id": "SCSI\\CDROM\\2", "class": "cdrom", "parent": "PCI\\RAID\\1", "drive": "raid"},
        {"id": "USBSTOR\\CDROM\\3", "class": "cdrom", "parent": "USB\\ROOT_HUB\\1", "drive": "usb"}]})"),
                                     "pc.json");
    machine->PowerOn();
    {
        auto engine = std::make_unique<ostrel::TSerialDriver>();
        ASSERT_TRUE(engine->CreatePortObjects());
        engine->ScanPorts(true);
        // The legacy channel, the RAID adapter's range, and the legacy range again through the
        // SCSI class (which excludes no base).
        ASSERT_EQ(engine->DriveCount, 3);
        EXPECT_EQ(engine->DriveAt(0)->PortBase, 0x170);
        EXPECT_EQ(engine->DriveAt(1)->PortBase, 0xE800);
        EXPECT_EQ(engine->DriveAt(2)->PortBase, 0x170);
        // Every CD-ROM device is gone while the engine holds the drives, the USB one too.
        for (const char* root : {"D:\\", "E:\\", "F:\\"}) {
            EXPECT_NE(win::GetDriveTypeA(root), win::DRIVE_CDROM) << root;
        }
    }
    // The engine's end has the controllers and the removed devices' parents re-enumerated:
    // every drive is back, the one on the USB hub (a class the engine never lists) too.
    for (const char* root : {"D:\\", "E:\\", "F:\\"}) {
        EXPECT_EQ(win::GetDriveTypeA(root), win::DRIVE_CDROM) << root;
    }
}

TEST_F(SerialDriverTest, ASeventeenthDriveIsLeftOut) {
    // Nine channels of two drives behind two adapters (eight ranges and one).
    json drives = json::array();
    json ranges = json::array();
    for (int i = 0; i < 9; ++i) {
        const int base = 0x1000 + 16 * i;
        for (const char* position : {"master", "slave"}) {
            drives.push_back({{"name", "d" + std::to_string(drives.size())},
                              {"ide", {{"base", base}, {"position", position}}}});
        }
        char range[32];
        std::snprintf(range, sizeof range, "0x%X-0x%X", base, base + 7);
        ranges.push_back(range);
    }
    json last = json::array({ranges.back()});
    ranges.erase(ranges.size() - 1);
    json devices = json::array({{{"id", "PCI\\MANY\\1"}, {"class", "scsi"}, {"io", ranges}},
                                {{"id", "PCI\\MORE\\1"}, {"class", "scsi"}, {"io", last}}});
    machine = sim::Machine::FromJson({{"drives", drives}, {"devices", devices}}, "pc.json");
    machine->PowerOn();
    auto engine = std::make_unique<ostrel::TSerialDriver>();
    ASSERT_TRUE(engine->CreatePortObjects());
    engine->ScanPorts(false);
    EXPECT_EQ(engine->DriveCount, 16);
    EXPECT_EQ(engine->DriveAt(15)->PortBase, 0x1070);
    EXPECT_EQ(engine->DriveAt(15)->Lun, 0);
}

// An INQUIRY that does not end within the packet time-out: a drive slow to answer, and one
// whose data phase never ends (DRQ stays up with its byte count), which held the scan for ever.
TEST_F(SerialDriverTest, ADriveWhoseInquiryTimesOutIsListedAsAbnormal) {
    for (const char* drive :
         {R"("ide": {"base": "0x1F0"}, "faults": [{"cdb": "12", "delayMs": 3000, "times": 1}])",
          R"("ide": {"base": "0x1F0", "keepsDrq": true})"}) {
        SCOPED_TRACE(drive);
        Boot(std::string(R"([{"name": "slow", "letter": "D", )") + drive + "}]");
        auto engine = Engine();
        ASSERT_EQ(engine->DriveCount, 1);
        EXPECT_STREQ(engine->DriveAt(0)->DisplayName, "ABNORMAL DEVICE");
        // The time-out reset the device; it answers again afterwards.
        EXPECT_EQ(machine->Log().OfKind("ide").size(), 2u);
        engine.reset();
        machine.reset();
    }
}

TEST_F(SerialDriverTest, ADeviceWithoutThePacketSignatureIsNoDrive) {
    Boot(R"([{"name": "disk", "letter": "D", "ide": {"base": "0x1F0", "noSignature": true}}])");
    auto engine = Engine();
    EXPECT_EQ(engine->DriveCount, 0);
}

// Packet commands through the core itself: the buffer's room bounds what is stored, and a
// check condition whose REQUEST SENSE fails too leaves no sense.
TEST_F(SerialDriverTest, PacketCommandsKeepToTheirRoomAndTheirSense) {
    Boot(R"([{"name": "burner", "letter": "D", "ide": {"base": "0x1F0"},
             "faults": [{"cdb": "00", "sense": "02/3A/01", "times": 1}, {"cdb": "1E", "sense": "05/24/00"},
                        {"cdb": "03", "sense": "05/20/00", "skip": 2}]}])");
    auto engine = Engine();
    ASSERT_EQ(engine->DriveCount, 1);
    ostrel::SetCoreTarget(0x1F0, 0xA0, 2.0f);
    std::vector<std::uint8_t> room(10 + 8, 0xEE); // ten bytes of room and a guard behind them
    const std::uint8_t inquiry[12] = {0x12, 0, 0, 0, 96};
    ASSERT_TRUE(ostrel::PacketCommand(inquiry, ostrel::kDirectionIn, 96, room.data(), 10));
    EXPECT_EQ(ostrel::LastPacketResult().transferred, 10);
    EXPECT_EQ(std::string(room.begin() + 8, room.begin() + 10), "MA");
    EXPECT_EQ(room[10], 0xEE) << "nothing past the room";
    // The reset's unit attention first; then a refused TEST UNIT READY, whose sense comes
    // with the REQUEST SENSE that follows.
    EXPECT_FALSE(ostrel::PortTestUnitReady());
    EXPECT_EQ(ostrel::LastPacketResult().senseKey, 6);
    EXPECT_FALSE(ostrel::PortTestUnitReady());
    EXPECT_EQ(ostrel::LastPacketResult().status, 2);
    EXPECT_EQ(ostrel::LastPacketResult().senseKey, 2);
    EXPECT_EQ(ostrel::LastPacketResult().additionalSense, 0x3A);
    // PREVENT refused, and its REQUEST SENSE refused too (as every one from now on): status 0,
    // no sense, and no endless chain of REQUEST SENSEs.
    const std::uint8_t prevent[12] = {0x1E, 0, 0, 0, 1};
    EXPECT_FALSE(ostrel::PacketCommand(prevent, ostrel::kDirectionNone, 0, nullptr, 0));
    EXPECT_EQ(ostrel::LastPacketResult().status, 0);
    EXPECT_EQ(ostrel::LastPacketResult().senseKey, 0);
}

TEST_F(SerialDriverTest, FlashWithoutADriveIsErrorTwo) {
    Boot("[]");
    auto engine = Engine();
    EXPECT_EQ(engine->DriveCount, 0);
    EXPECT_FALSE(engine->Flash(0));
    EXPECT_EQ(engine->ErrorCode, ostrel::kPortNoDrive);
}

// The progress and status texts one flash reports.
std::vector<int> progress;
std::vector<std::string> statuses;
void OnProgress(std::int32_t percent) {
    progress.push_back(percent);
}
void OnStatus(const char* text) {
    statuses.emplace_back(text);
}

TEST_F(SerialDriverTest, FlashWritesTheImageWithItsStatusTextsAndTheDriveComesBackWithItsRevision) {
    BootWithPart("C2 14");
    auto engine = Engine();
    ASSERT_EQ(engine->DriveCount, 1);
    // Not a whole number of pages: the last partial page is written too.
    auto image = testrig::MakeImage(8 * 256 + 96, 7, "3.30");
    progress.clear();
    statuses.clear();
    engine->SetCallbacks(&OnProgress, &OnStatus);
    engine->SetImage(image.data(), static_cast<std::int32_t>(image.size()));
    ASSERT_TRUE(engine->Flash(0)) << engine->ErrorCode;
    EXPECT_EQ(engine->ErrorCode, 0);
    EXPECT_TRUE(ChipHolds(image));
    EXPECT_EQ(statuses, (std::vector<std::string>{"Initial variable ...", "Clear unit attention ...",
                                                  "Unlock low level flash ...", "Entering flash mode ...",
                                                  "Checking flash type ...", "Updating ...",
                                                  "Leaving flash mode ..."}));
    ASSERT_EQ(progress.size(), 10u);
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), 100);
    EXPECT_EQ(sim::Drives(*machine).Find("burner")->Commands().State().flashRevision, "3.30");
}

TEST_F(SerialDriverTest, AReadBackDifferenceIsErrorSixAfterLeavingFlashMode) {
    BootWithPart("C2 14", R"("position": "slave", "misreadAddress": 300)");
    auto engine = Engine();
    auto image = testrig::MakeImage(4 * 256, 3);
    engine->SetImage(image.data(), static_cast<std::int32_t>(image.size()));
    EXPECT_FALSE(engine->Flash(0));
    EXPECT_EQ(engine->ErrorCode, ostrel::kPortVerifyFailed);
    const auto ide = machine->Log().OfKind("ide");
    ASSERT_FALSE(ide.empty());
    EXPECT_EQ(ide.back()["what"], "leave flash mode");
}

TEST_F(SerialDriverTest, NoFlashModeIsErrorThreeAndAnUnknownChipErrorFour) {
    // No flash at all: the controller refuses flash mode.
    Boot(R"([{"name": "burner", "letter": "D", "ide": {"base": "0x1F0"}}])");
    {
        auto engine = Engine();
        ASSERT_EQ(engine->DriveCount, 1);
        auto image = testrig::MakeImage(256, 1);
        engine->SetImage(image.data(), 256);
        EXPECT_FALSE(engine->Flash(0));
        EXPECT_EQ(engine->ErrorCode, ostrel::kPortNoFlashMode);
    }
    // A part whose ids the table cannot take (one id reads 0xFF).
    BootWithPart("00 FF");
    auto engine = Engine();
    auto image = testrig::MakeImage(256, 1);
    engine->SetImage(image.data(), 256);
    EXPECT_FALSE(engine->Flash(0));
    EXPECT_EQ(engine->ErrorCode, ostrel::kPortUnknownChip);
}

TEST_F(SerialDriverTest, AnImageLargerThanThePartIsRefusedBeforeAnythingIsErased) {
    BootWithPart("9D 7E"); // 512 KiB
    Chip().Load(std::vector<std::uint8_t>(Chip().Size(), 0x5A));
    auto engine = Engine();
    auto image = testrig::MakeImage(512 * 1024 + 100, 9);
    engine->SetImage(image.data(), static_cast<std::int32_t>(image.size()));
    EXPECT_FALSE(engine->Flash(0));
    EXPECT_EQ(engine->ErrorCode, ostrel::kPortVerifyFailed);
    EXPECT_EQ(Chip().Contents()[0], 0x5A) << "the drive keeps its firmware";
    EXPECT_EQ(Events("spi"), 0u);
}

// The worker writes the drive fixed when the update started (its drive number), whatever the
// window thread does meanwhile with the selection and the records it reads.
TEST_F(SerialDriverTest, TheWorkerWritesTheDriveOfItsNumberNotTheSelection) {
    Boot(R"([{"name": "slave", "letter": "D", "ide": {"base": "0x1F0", "position": "slave"},
              "flash": {"part": "9D 7E"}},
             {"name": "master", "letter": "E", "ide": {"base": "0x1F0", "position": "master"},
              "flash": {"part": "9D 7E"}}])");
    auto engine = Engine();
    ASSERT_EQ(engine->DriveCount, 2);
    auto image = testrig::MakeImage(256, 11);
    ostrel::_STRUCT_THREAD_PARAMETER parameter;
    parameter.portDriver = engine.get();
    parameter.usePortIo = true;
    parameter.driveNumber = 1; // the master, listed second
    parameter.image = image.data();
    parameter.imageSize = static_cast<std::int32_t>(image.size());
    // A pick of the other drive, and its records rewritten, after Update.
    engine->SelectDrive(0);
    engine->Table[1] = engine->Table[0];
    auto* worker = new ostrel::Parser(parameter);
    worker->FreeOnTerminate = false;
    worker->Start();
    worker->WaitFor();
    delete worker;
    EXPECT_EQ(engine->ErrorCode, 0);
    const auto holds = [&](const char* name) {
        const auto cells = sim::Drives(*machine).Find(name)->Commands().State().flash->Chip().Contents();
        return std::equal(image.begin(), image.end(), cells.begin());
    };
    EXPECT_TRUE(holds("master"));
    EXPECT_FALSE(holds("slave"));
    // A number outside the table's drives writes nothing.
    EXPECT_FALSE(engine->Flash(2));
    EXPECT_EQ(engine->ErrorCode, ostrel::kPortNoDrive);
}

// The chip's and the channel's faults, each run by the program's own worker: each ends with
// its error code, and a flash reported good holds the image. A chip that stays busy used to
// hold the worker for ever: each mailbox operation restarted the timer of the status wait.
// Every run ends within a minute of simulated time: a mailbox that stops answering used to
// cost each of the hundreds of operations of a page its 3 s, and an erased page "verified"
// against the 0xFF its failed reads gave.
TEST_F(SerialDriverTest, FaultsRunByTheWorkerNeverEndInAFalseSuccess) {
    const struct {
        const char* name;
        const char* part;
        const char* ide;   // extra fields of the drive's "ide" object
        const char* flash; // extra fields of its "flash" object
        bool erasedPage;   // the image is one page of 0xFF
        std::int32_t code; // the error code the engine must leave
    } cases[] = {
        // A PMC part (family 8, whole-chip erase in 40 ms), and one page: a fault's waits stay short.
        // The busy wait of this family's erase path gives up: the erase failed.
        {"chip busy for ever", "9D 7E", R"(, "chipNeverReady": true)", "", false, ostrel::kPortEraseFailed},
        {"an erase slower than the part's worst case", "9D 7E", R"(, "chipEraseMs": 4000)", "", false,
         ostrel::kPortEraseFailed},
        {"a page that does not program", "9D 7E", "", R"(, "badPages": [0])", false,
         ostrel::kPortVerifyFailed},
        {"the mailbox stops answering", "9D 7E", R"(, "mailboxStopsAfter": 500)", "", false,
         ostrel::kPortVerifyFailed},
        // A Macronix part (family 9, whole-chip erase): the mailbox stops before the erase is sent.
        {"the mailbox stops answering before an erased page", "C2 20", R"(, "mailboxStopsAfter": 20)", "",
         true, ostrel::kPortEraseFailed},
        {"a byte that reads back wrong", "9D 7E", R"(, "misreadAddress": 100)", "", false,
         ostrel::kPortVerifyFailed},
        {"no fault", "9D 7E", "", "", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Boot(std::string(R"([{"name": "burner", "letter": "D", "ide": {"base": "0x1F0")") + c.ide +
             R"(}, "flash": {"part": ")" + c.part + "\"" + c.flash + "}}]");
        Chip().Load(std::vector<std::uint8_t>(Chip().Size(), 0x00)); // old contents: a missing erase shows
        auto engine = Engine();
        ASSERT_EQ(engine->DriveCount, 1);
        auto image = c.erasedPage ? std::vector<std::uint8_t>(256, 0xFF) : testrig::MakeImage(256, 5);
        ostrel::_STRUCT_THREAD_PARAMETER parameter;
        parameter.portDriver = engine.get();
        parameter.usePortIo = true;
        parameter.driveNumber = 0;
        parameter.image = image.data();
        parameter.imageSize = static_cast<std::int32_t>(image.size());
        const sim::Time start = machine->Clock().Now();
        auto* worker = new ostrel::Parser(parameter);
        worker->FreeOnTerminate = false;
        worker->Start();
        worker->WaitFor();
        delete worker;
        EXPECT_LT(machine->Clock().Now() - start, 60 * sim::kSecond);
        EXPECT_EQ(engine->ErrorCode, c.code);
        if (engine->ErrorCode == 0) {
            EXPECT_TRUE(ChipHolds(image)) << "a success the flash does not bear out";
        }
        engine.reset();
        machine.reset();
    }
    // A device that stays busy is found (its reset never ends, so no signature): no drive.
    Boot(R"([{"name": "burner", "letter": "D", "ide": {"base": "0x1F0", "staysBusy": true},
             "flash": {"part": "C2 14"}}])");
    auto engine = Engine();
    EXPECT_EQ(engine->DriveCount, 0);
    EXPECT_FALSE(engine->Flash(0));
    EXPECT_EQ(engine->ErrorCode, ostrel::kPortNoDrive);
}

// Every serial part of the chip table, written through its family's erase and program paths
// against the strict part model, with old contents in the flash so that a missing erase shows.
TEST_F(SerialDriverTest, EverySerialFamilyAgainstTheChipModel) {
    // Rows that do not end in success, and why: the families without an erase path (3,
    // Atmel), SST byte-programming parts whose ids (6A BF, 00 01) give family 1 and its page
    // program, which they do not have (refused before the erase that would leave them blank);
    // a device id of 0xFF that the look-up never takes.
    const std::map<std::size_t, std::int32_t> failing = {
        {4, ostrel::kPortEraseFailed}, {16, ostrel::kPortEraseFailed}, {17, ostrel::kPortEraseFailed},
        {5, ostrel::kPortEraseFailed}, {10, ostrel::kPortEraseFailed}, {30, ostrel::kPortUnknownChip},
    };
    for (std::size_t row = 0; row < 35; ++row) {
        const auto& r = ostrel::ChipRows()[row];
        SCOPED_TRACE("row " + std::to_string(row) + " " + Hex2(r[0], r[1]));
        BootWithPart(Hex2(r[0], r[1]));
        Chip().Load(std::vector<std::uint8_t>(Chip().Size(), 0x00));
        auto engine = Engine();
        ASSERT_EQ(engine->DriveCount, 1);
        // Three pages and a part of one, at the chip's end too (for a 2 MiB part the block loop).
        auto image = testrig::MakeImage(3 * 256 + 40, static_cast<std::uint32_t>(row));
        engine->SetImage(image.data(), static_cast<std::int32_t>(image.size()));
        const bool ok = engine->Flash(0);
        const auto expected = failing.find(row);
        if (expected == failing.end()) {
            EXPECT_TRUE(ok) << "error " << engine->ErrorCode;
            EXPECT_TRUE(ChipHolds(image));
            // Erased beyond the image: the last partial page's padding and the rest read 0xFF.
            EXPECT_EQ(Chip().Contents()[image.size()], 0xFF);
            EXPECT_EQ(Chip().Contents()[Chip().Size() - 1], 0xFF);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(engine->ErrorCode, expected->second);
            EXPECT_EQ(Events("spi"), 0u) << "nothing erased or written: the drive keeps its firmware";
        }
        engine.reset();
        machine.reset();
    }
}

// A part whose ids match a parallel row (Atmel AT49F040, maker 1F: family 3) has no write path
// here: it is refused before anything is erased, never reported written.
TEST_F(SerialDriverTest, APartOfAParallelRowIsRefused) {
    machine = sim::Machine::FromJson(
        json::parse(R"({"drives": [{"name": "burner", "letter": "D", "flash": {"id": "1F 13 00 00",
                      "sizeKiB": 512}}]})"),
        "pc.json");
    sim::SpiPartConfig part;
    part.maker = 0x1F;
    part.device = 0x13;
    part.size = 512 * 1024;
    sim::DriveIdeSetup ide;
    ide.part = part;
    sim::AttachIde(*machine, sim::Drives(*machine).All().back(), ide);
    machine->PowerOn();
    Chip().Load(std::vector<std::uint8_t>(Chip().Size(), 0x00));
    auto engine = Engine();
    ASSERT_EQ(engine->DriveCount, 1);
    auto image = testrig::MakeImage(256, 2);
    engine->SetImage(image.data(), static_cast<std::int32_t>(image.size()));
    EXPECT_FALSE(engine->Flash(0));
    EXPECT_EQ(engine->ErrorCode, ostrel::kPortEraseFailed);
    EXPECT_EQ(ostrel::ChipDescriptor()[2], ostrel::kChipParallel);
    EXPECT_EQ(Events("spi"), 0u);
}

// The end state of every failing exit of a flash: the drive is out of flash mode and answers
// its packet commands again, and once the engine ends every CD-ROM device is back.
TEST_F(SerialDriverTest, EveryFailingExitLeavesTheDriveAndTheSystemAsTheyWere) {
    const struct {
        std::int32_t code;
        const char* ide;   // extra fields of the drive's "ide" object
        const char* flash; // its "flash" field, if any
        std::int32_t number;
    } cases[] = {
        {ostrel::kPortNoDrive, "", R"(, "flash": {"part": "9D 7E"})", 1},
        {ostrel::kPortNoFlashMode, "", "", 0}, // no flash: the controller refuses flash mode
        {ostrel::kPortUnknownChip, "", R"(, "flash": {"part": "00 FF"})", 0},
        {ostrel::kPortEraseFailed, R"(, "chipNeverReady": true)", R"(, "flash": {"part": "9D 7E"})", 0},
        {ostrel::kPortEraseFailed, "", R"(, "flash": {"part": "1F 64"})", 0},
        {ostrel::kPortVerifyFailed, R"(, "misreadAddress": 10)", R"(, "flash": {"part": "9D 7E"})", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("error " + std::to_string(c.code) + c.ide + " " + c.flash);
        machine = sim::Machine::FromJson(
            json::parse(
                std::string(R"({"drives": [{"name": "burner", "letter": "D", "ide": {"base": "0x170")") +
                c.ide + "}" + c.flash + R"(}],
              "devices": [{"id": "PCI\\IDE\\1", "class": "hdc", "io": ["0x1F0-0x1F7", "0x170-0x177"]},
                          {"id": "IDE\\CDROM\\1", "class": "cdrom", "parent": "PCI\\IDE\\1", "drive": "burner"}]})"),
            "pc.json");
        machine->PowerOn();
        {
            auto engine = std::make_unique<ostrel::TSerialDriver>();
            ASSERT_TRUE(engine->CreatePortObjects());
            engine->ScanPorts(true);
            ASSERT_EQ(engine->DriveCount, 1);
            auto image = testrig::MakeImage(256, 4);
            engine->SetImage(image.data(), static_cast<std::int32_t>(image.size()));
            EXPECT_FALSE(engine->Flash(c.number));
            EXPECT_EQ(engine->ErrorCode, c.code);
            // Out of flash mode: the drive answers a device reset with its packet signature (in
            // flash mode the task file is the mailbox, and the reset finds no signature).
            char name[29] = {};
            EXPECT_TRUE(ostrel::IdentifyDevice(0x170, 0xA0, name));
        }
        EXPECT_EQ(win::GetDriveTypeA("D:\\"), win::DRIVE_CDROM);
        for (const auto& node : sim::Devices(*machine).Nodes()) {
            EXPECT_TRUE(node.present) << node.instanceId;
        }
        EXPECT_NE(machine->Services().Find("zntport"), nullptr);
        machine.reset();
    }
}

} // namespace
