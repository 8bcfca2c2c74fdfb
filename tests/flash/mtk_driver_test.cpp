// The kernel-driver engine (MtkDriver) against the simulated PC's MediaTek driver: its
// installation, the eight IDE positions, the parallel flash parts, the SiS controller's
// timing, the CD-ROM devices stopped around the flash, and every result code.
#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "flash/mtk_driver.h"
#include "package/texts.h"
#include "payload/mtk_driver.h"
#include "sim/bus/pci_space.h"
#include "sim/core/machine.h"
#include "sim/devices/device_tree.h"
#include "sim/drive/drive.h"
#include "sim/drive/drive_flash.h"
#include "sim/drive/drives.h"
#include "sim/kernel/mtk_kernel_driver.h"
#include "sim/os/files.h"
#include "sim/os/services.h"
#include "support/flash_rig.h"
#include "win/api.h"

namespace {

using nlohmann::json;

constexpr std::uint32_t kTiming40 = 0x00A100A1;
constexpr std::uint32_t kTiming44 = 0x03310331;

std::vector<std::string> messages;
std::vector<int> progress;
std::string throwAt; // a message text whose report throws

void OnMessage(const char* text) {
    messages.emplace_back(text);
    if (throwAt == text) {
        throw std::runtime_error("callback failed");
    }
}
void OnProgress(std::int32_t percent) {
    progress.push_back(percent);
}

class MtkDriverTest : public ::testing::Test {
protected:
    MtkDriverTest() {
        messages.clear();
        progress.clear();
        throwAt.clear();
    }

    // A PC with a SiS chipset and the drive "burner" (a parallel part, its faults in
    // `flash`) at `base`/`position`, with a CD-ROM device carrying its letter.
    void Boot(const json& flash, const std::string& base = "0x170", const std::string& position = "master",
              const std::string& family = "nt", const json& ide = json::object(),
              const json& more = json::object()) {
        json drive = {
            {"name", "burner"},   {"letter", "D"},  {"vendor", "NIMBRA"}, {"product", "CD-RW NC-5216"},
            {"revision", "NC1A"}, {"flash", flash}, {"ide", ide}};
        drive["ide"]["base"] = base;
        drive["ide"]["position"] = position;
        json description = {{"os", {{"family", family}}},
                            {"pci",
                             {{"hostVendor", "0x1039"},
                              {"sisIde", {{"device", 2}, {"timing40", kTiming40}, {"timing44", kTiming44}}}}},
                            {"drives", json::array({drive})},
                            {"devices", json::array({{{"id", "PCI\\SIS\\1"}, {"class", "hdc"}},
                                                     {{"id", "IDE\\CDROM\\1"},
                                                      {"class", "cdrom"},
                                                      {"parent", "PCI\\SIS\\1"},
                                                      {"drive", "burner"}}})}};
        description.update(more);
        machine = sim::Machine::FromJson(description, "pc.json");
        machine->PowerOn();
    }
    std::unique_ptr<ostrel::MtkDriver> Engine() {
        auto engine = std::make_unique<ostrel::MtkDriver>();
        engine->InstallDriver();
        return engine;
    }
    // Writes (or reads out) the drive at `position` (by default the one the engine selected
    // last, as the update picks it).
    void Run(ostrel::MtkDriver& engine, std::vector<std::uint8_t>& image, std::int32_t size = -1,
             const json& request = json::object(), int position = -1) {
        ostrel::_MTKFLASH_PARAMETER parameter;
        parameter.image = image.data();
        parameter.imageSize = size >= 0 ? size : static_cast<std::int32_t>(image.size());
        parameter.writeFlash = request.value("read", false) ? false : true;
        parameter.backupFile = request.value("backup", "");
        parameter.keepRange = request.contains("keepStart");
        parameter.keepStart = request.value("keepStart", 0);
        parameter.keepLength = request.value("keepLength", 0);
        parameter.onProgress = &OnProgress;
        parameter.onMessage = &OnMessage;
        parameter.language = request.value("language", 0);
        engine.SetRequest(parameter);
        engine.Flash(position >= 0 ? position : engine.CurrentPosition());
    }
    sim::Drive& Burner() { return *sim::Drives(*machine).Find("burner"); }
    sim::FlashChip& Chip() { return Burner().Commands().State().flash->Chip(); }
    bool ChipHolds(const std::vector<std::uint8_t>& image) {
        const auto cells = Chip().Contents();
        return std::equal(image.begin(), image.end(), cells.begin());
    }
    std::size_t Events(const std::string& kind) { return machine->Log().OfKind(kind).size(); }
    // The system as it was: every CD-ROM device present, the timings as configured.
    void ExpectRestored() {
        for (const auto& node : sim::Devices(*machine).Nodes()) {
            EXPECT_TRUE(node.present) << node.instanceId;
        }
        auto& pci = sim::Pci(*machine);
        EXPECT_EQ(pci.Read(pci.SisAddress() | 0x40), kTiming40);
        EXPECT_EQ(pci.Read(pci.SisAddress() | 0x44), kTiming44);
    }

    std::unique_ptr<sim::Machine> machine;
};

const std::vector<std::string> kSteps = {"Stop CDROM ...",    "DetectSiSChip ...", "RecordPCIData ...",
                                         "SetSiSTimming ...", "UpdateMessage ...", "GetDMAMode ...",
                                         "WriteCmd ...",      "Updating ...",      "RestorePCIData ...",
                                         "ResetDevice ...",   "SetDMAMode ..."};

// Both families, both kinds of part: the flash ends up holding the image, a type 1 part is
// erased once and a type 0 part never, and the drive comes back with the image's revision.
TEST_F(MtkDriverTest, WritesPageWriteAndEraseFirstPartsOnBothFamilies) {
    struct Case {
        const char* family;
        const char* part;
        std::size_t erases;
    };
    for (const Case& c :
         {Case{"nt", "01 20", 1}, Case{"nt", "BF 07", 0}, Case{"9x", "01 20", 1}, Case{"9x", "BF 07", 0}}) {
        SCOPED_TRACE(std::string(c.family) + " " + c.part);
        messages.clear();
        Boot({{"parallel", c.part}, {"readyMs", 1000u}}, "0x170", "master", c.family);
        auto engine = Engine();
        ASSERT_EQ(engine->PresentCount(), 1);
        ASSERT_TRUE(engine->SelectDrive(2));
        auto image = testrig::MakeImage(131072, 5, "NC1D");
        Run(*engine, image);
        EXPECT_EQ(engine->FlashResult, 0);
        EXPECT_TRUE(ChipHolds(image));
        EXPECT_EQ(Events("mtk-erase"), c.erases);
        EXPECT_EQ(messages, kSteps);
        EXPECT_EQ(progress.front(), 0);
        EXPECT_EQ(progress.back(), 100);
        // The identification that ends the flash sees the drive back with its new revision.
        EXPECT_STREQ(engine->DriveAt(2)->Revision, "NC1D");
        ExpectRestored();
        engine.reset(); // it lets go of the driver while its machine runs
        machine->PowerOff();
    }
}

// Every FlashResult the driver's faults lead to, and the system put back after each.
TEST_F(MtkDriverTest, EachFaultEndsWithItsCodeAndTheSystemRestored) {
    struct Case {
        const char* what;
        json flash;
        std::uint8_t code;
    };
    const std::vector<Case> cases = {
        {"a block that never writes",
         {{"parallel", "01 20"}, {"failingBlocks", {{{"address", 0x80}, {"times", -1}}}}},
         9},
        {"a block whose first 1001 writes fail (one attempt of six)",
         {{"parallel", "01 20"}, {"failingBlocks", {{{"address", 0x80}, {"times", 1001}}}}},
         0},
        {"a block whose writes fail six times 1001 times",
         {{"parallel", "01 20"}, {"failingBlocks", {{{"address", 0x80}, {"times", 6006}}}}},
         9},
        {"an erase that fails", {{"parallel", "01 20"}, {"eraseFails", true}}, 10},
        {"a byte that reads back wrong", {{"parallel", "BF 07"}, {"misreadBytes", {0x1234}}}, 11},
        {"a part in no row", {{"parallel", "12 34"}}, 13},
        {"a part that answers in the second id mode", {{"parallel", "01 20"}, {"secondIdModeOnly", true}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Boot(c.flash);
        auto engine = Engine();
        ASSERT_TRUE(engine->SelectDrive(2));
        auto image = testrig::MakeImage(65536, 9, "NC1D");
        Run(*engine, image);
        EXPECT_EQ(engine->FlashResult, c.code);
        EXPECT_EQ(ChipHolds(image), c.code == 0);
        ExpectRestored();
        engine.reset(); // it lets go of the driver while its machine runs
        machine->PowerOff();
    }
}

// A kept range: the flash's bytes are copied into the image before it is written; a range
// beyond the chip is 17; one that is negative or beyond the image copy is refused (ours,
// 21) with not a byte of the copy changed; a range whose last read reaches past the chip is 8.
TEST_F(MtkDriverTest, KeptRangesAreCopiedOrRefused) {
    struct Case {
        std::int32_t start;
        std::int32_t length;
        std::int32_t imageSize;
        std::uint8_t code;
    };
    const std::int32_t chip = 131072;
    for (const Case& c :
         {Case{chip - 512, 512, chip, 0}, Case{chip - 512, 513, chip, 17}, Case{-256, 512, chip, 21},
          Case{0, -1, chip, 21}, Case{4096, 4096, 6144, 21}, Case{chip - 1, 1, chip, 8}}) {
        SCOPED_TRACE(std::to_string(c.start) + "+" + std::to_string(c.length));
        Boot({{"parallel", "01 20"}});
        std::vector<std::uint8_t> old(chip);
        for (std::size_t i = 0; i < old.size(); ++i) {
            old[i] = static_cast<std::uint8_t>(i * 7 + 3);
        }
        Chip().Load(old);
        auto engine = Engine();
        ASSERT_TRUE(engine->SelectDrive(2));
        auto image = testrig::MakeImage(chip, 11, "NC1D");
        const auto untouched = image;
        Run(*engine, image, c.imageSize, {{"keepStart", c.start}, {"keepLength", c.length}});
        EXPECT_EQ(engine->FlashResult, c.code);
        if (c.code == 0) {
            EXPECT_TRUE(std::equal(old.end() - 512, old.end(), Chip().Contents().end() - 512));
            EXPECT_TRUE(std::equal(untouched.begin(), untouched.end() - 512, Chip().Contents().begin()));
        } else {
            EXPECT_EQ(image, untouched);
        }
        ExpectRestored();
        engine.reset(); // it lets go of the driver while its machine runs
        machine->PowerOff();
    }
}

// The request's piece table holds 32 x 32 KiB: a larger image (or none) is refused before
// the system is touched (ours, 20); one of exactly that size is written.
TEST_F(MtkDriverTest, AnImageLargerThanThePieceTableIsRefusedUntouched) {
    Boot({{"parallel", "BF D8"}});
    auto engine = Engine();
    ASSERT_TRUE(engine->SelectDrive(2));
    engine->Flash(2); // no request at all
    EXPECT_EQ(engine->FlashResult, ostrel::kMtkImageTooLarge);
    std::vector<std::uint8_t> image(1048576 + 128, 0x5A);
    Run(*engine, image);
    EXPECT_EQ(engine->FlashResult, ostrel::kMtkImageTooLarge);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(Events("device-remove"), 0u);
    EXPECT_EQ(Events("pci-write"), 0u);
    EXPECT_EQ(Events("mtk-erase"), 0u);
    Run(*engine, image, 1048576);
    EXPECT_EQ(engine->FlashResult, 0);
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + 1048576, Chip().Contents().begin()));
}

// An image that ends inside a block: the rest of the block is written as 0xFF and read back
// as such; the bytes after the image in the caller's buffer are never written.
TEST_F(MtkDriverTest, TheLastPartialBlockIsPaddedAndNothingPastTheImageIsRead) {
    Boot({{"parallel", "BF 07"}});
    auto engine = Engine();
    ASSERT_TRUE(engine->SelectDrive(2));
    std::vector<std::uint8_t> buffer(1024, 0x00);
    std::fill(buffer.begin(), buffer.begin() + 1000, 0x42);
    Run(*engine, buffer, 1000);
    EXPECT_EQ(engine->FlashResult, 0);
    const auto cells = Chip().Contents();
    EXPECT_TRUE(std::all_of(cells.begin(), cells.begin() + 1000, [](std::uint8_t b) { return b == 0x42; }));
    EXPECT_TRUE(
        std::all_of(cells.begin() + 1000, cells.begin() + 1024, [](std::uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(progress.back(), 100);
}

// Read-out: the whole chip into the backup file; a file that cannot be created is a
// failure of ours (22), not a success with no backup.
TEST_F(MtkDriverTest, ReadOutWritesTheWholeChipOrFails) {
    Boot({{"parallel", "01 20"}});
    std::vector<std::uint8_t> old(131072);
    for (std::size_t i = 0; i < old.size(); ++i) {
        old[i] = static_cast<std::uint8_t>(i ^ (i >> 8));
    }
    Chip().Load(old);
    auto engine = Engine();
    ASSERT_TRUE(engine->SelectDrive(2));
    std::vector<std::uint8_t> none;
    Run(*engine, none, 0, {{"read", true}, {"backup", "C:\\backup.bin"}});
    EXPECT_EQ(engine->FlashResult, 0);
    const auto saved = machine->Files().Contents("C:\\backup.bin");
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(*saved, old);
    EXPECT_TRUE(progress.empty());

    Run(*engine, none, 0, {{"read", true}, {"backup", "C:\\no such folder\\backup.bin"}});
    EXPECT_EQ(engine->FlashResult, ostrel::kMtkBackupNotCreated);
    ExpectRestored();
}

// An exception out of a step (here the message callback) still leaves the CD-ROM devices
// started and the timing registers as they were.
TEST_F(MtkDriverTest, AnExceptionInTheMiddleLeavesTheSystemRestored) {
    for (const char* step : {"WriteCmd ...", "Updating ...", "SetSiSTimming ..."}) {
        SCOPED_TRACE(step);
        Boot({{"parallel", "01 20"}});
        auto engine = Engine();
        ASSERT_TRUE(engine->SelectDrive(2));
        auto image = testrig::MakeImage(65536, 3, "NC1D");
        throwAt = step;
        EXPECT_THROW(Run(*engine, image), std::runtime_error);
        ExpectRestored();
        throwAt.clear();
        engine.reset(); // it lets go of the driver while its machine runs
        machine->PowerOff();
    }
}

// The SiS controller's timing is set for the drive's channel and unit only, and put back.
TEST_F(MtkDriverTest, TheTimingOfTheDrivesChannelIsChangedAndRestored) {
    struct Case {
        const char* base;
        const char* position;
        int number;
        std::vector<std::string> writes; // register=value
    };
    const std::vector<Case> cases = {
        {"0x1F0", "master", 0, {"0x80001140=0x00A10503", "0x80001140=0x00A100A1", "0x80001144=0x03310331"}},
        {"0x1F0", "slave", 1, {"0x80001140=0x050300A1", "0x80001140=0x00A100A1", "0x80001144=0x03310331"}},
        {"0x170", "slave", 3, {"0x80001144=0x05030331", "0x80001140=0x00A100A1", "0x80001144=0x03310331"}},
        {"0x1E8", "master", 4, {"0x80001140=0x00A100A1", "0x80001144=0x03310331"}},
        {"0x168", "slave", 7, {"0x80001140=0x00A100A1", "0x80001144=0x03310331"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " " + c.position);
        Boot({{"parallel", "BF 07"}}, c.base, c.position);
        auto engine = Engine();
        ASSERT_TRUE(engine->SelectDrive(c.number));
        auto image = testrig::MakeImage(16384, 3, "NC1D");
        Run(*engine, image);
        EXPECT_EQ(engine->FlashResult, 0);
        std::vector<std::string> writes;
        for (const auto& e : machine->Log().OfKind("pci-write")) {
            writes.push_back(e["address"].get<std::string>() + "=" + e["value"].get<std::string>());
        }
        EXPECT_EQ(writes, c.writes);
        engine.reset(); // it lets go of the driver while its machine runs
        machine->PowerOff();
    }
}

// Without a SiS host bridge no configuration register is written; the transfer mode the
// drive had is set again after the reset (multiword first when it reports both).
TEST_F(MtkDriverTest, TransferModeIsSetAgainAndNoSisMeansNoTimingWrites) {
    struct Case {
        json ide;
        std::vector<std::string> modes;
    };
    const std::vector<Case> cases = {{{{"multiwordDma", 1}, {"ultraDma", 4}}, {"0x21"}},
                                     {{{"multiwordDma", nullptr}, {"ultraDma", 2}}, {"0x42"}},
                                     {{{"multiwordDma", nullptr}, {"ultraDma", nullptr}}, {}}};
    for (const Case& c : cases) {
        Boot({{"parallel", "BF 07"}}, "0x170", "master", "nt", c.ide, {{"pci", {{"hostVendor", "0x8086"}}}});
        auto engine = Engine();
        ASSERT_TRUE(engine->SelectDrive(2));
        auto image = testrig::MakeImage(16384, 3, "NC1D");
        Run(*engine, image);
        EXPECT_EQ(engine->FlashResult, 0);
        EXPECT_EQ(Events("pci-write"), 0u);
        std::vector<std::string> modes;
        for (const auto& e : machine->Log().OfKind("transfer-mode")) {
            modes.push_back(e["mode"]);
        }
        EXPECT_EQ(modes, c.modes) << c.ide.dump();
        engine.reset(); // it lets go of the driver while its machine runs
        machine->PowerOff();
    }
}

// The eight positions: records carry channel and unit; the n-th valid record skips empty
// positions; with no drive at all there is none.
TEST_F(MtkDriverTest, PositionsAndTheNthValidDrive) {
    Boot({{"parallel", "BF 07"}}, "0x168", "slave");
    auto engine = Engine();
    EXPECT_EQ(engine->PresentCount(), 1);
    EXPECT_EQ(engine->NthValidDrive(1), nullptr);
    const ostrel::DriveRecord* record = engine->NthValidDrive(0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record, engine->DriveAt(7));
    EXPECT_EQ(record->Adapter, 3);
    EXPECT_EQ(record->Target, 1);
    EXPECT_STREQ(record->DisplayName, "NIMBRA  CD-RW NC-5216   ");
    EXPECT_STREQ(record->Revision, "NC1A");
    EXPECT_FALSE(engine->SelectDrive(8));

    machine->PowerOff();
    machine = sim::Machine::FromJson(json::object(), "empty.json");
    machine->PowerOn();
    auto none = Engine();
    EXPECT_EQ(none->PresentCount(), 0);
    EXPECT_EQ(none->NthValidDrive(0), nullptr);
}

// The system's copy of the driver is written from the payload: a file of other content in
// the shared temporary folder (one the program cannot even overwrite) is never installed.
TEST_F(MtkDriverTest, TheSystemCopyComesFromThePayloadNotTheTemporaryFolder) {
    Boot({{"parallel", "BF 07"}}, "0x170", "master", "nt", json::object(),
         {{"files", {{"C:\\TEMP\\MTK.SYS", {{"text", "not the driver"}, {"attributes", {"readonly"}}}}}}});
    auto engine = Engine();
    const auto copy = machine->Files().Contents("C:\\WINDOWS\\system32\\DRIVERS\\MTK.SYS");
    ASSERT_TRUE(copy.has_value());
    const auto payload = ostrel::MtkSysImage();
    EXPECT_TRUE(std::equal(copy->begin(), copy->end(), payload.begin(), payload.end()));
    EXPECT_EQ(engine->PresentCount(), 1);
    // Destruction takes the system copy away again.
    engine.reset();
    EXPECT_FALSE(machine->Files().Exists("C:\\WINDOWS\\system32\\DRIVERS\\MTK.SYS"));
}

// Five failed opens, a second apart, leave the engine without a driver: no drive, every
// selection refused, the last system error kept.
TEST_F(MtkDriverTest, FiveFailedOpensLeaveNoDriver) {
    Boot({{"parallel", "BF 07"}}, "0x170", "master", "nt", json::object(),
         {{"modules", {{"missing", {"setupapi.dll"}}}}});
    const auto before = machine->Clock().Now();
    auto engine = Engine();
    EXPECT_GE(machine->Clock().Now() - before, 4 * sim::kSecond);
    EXPECT_EQ(engine->PresentCount(), 0);
    EXPECT_EQ(engine->NthValidDrive(0), nullptr);
    EXPECT_FALSE(engine->SelectDrive(2));
    EXPECT_NE(engine->LastOsError, 0u);
}

} // namespace

namespace {

// A CD-ROM device that can stop only with a restart keeps running (the system says a
// restart is needed) and the flash goes on.
TEST_F(MtkDriverTest, ACdromDeviceThatNeedsARestartToStopKeepsRunning) {
    Boot({{"parallel", "BF 07"}}, "0x170", "master", "nt", json::object(),
         {{"devices", json::array({{{"id", "PCI\\SIS\\1"}, {"class", "hdc"}},
                                   {{"id", "IDE\\CDROM\\1"},
                                    {"class", "cdrom"},
                                    {"parent", "PCI\\SIS\\1"},
                                    {"drive", "burner"},
                                    {"stopNeedsRestart", true}}})}});
    auto engine = Engine();
    ASSERT_TRUE(engine->SelectDrive(2));
    auto image = testrig::MakeImage(4096, 3, "NC1D");
    Run(*engine, image);
    EXPECT_EQ(engine->FlashResult, 0);
    EXPECT_EQ(Events("device-stop-needs-restart"), 1u);
    EXPECT_EQ(Events("device-remove"), 0u);
    ExpectRestored();
}

} // namespace

namespace {

// A second drive, "reader", at the primary master (position 0) with a part of its own.
json WithReader(const json& flash, const std::string& base, const std::string& position) {
    json burner = {{"name", "burner"},
                   {"letter", "D"},
                   {"vendor", "NIMBRA"},
                   {"product", "CD-RW NC-5216"},
                   {"revision", "NC1A"},
                   {"flash", flash},
                   {"ide", {{"base", base}, {"position", position}}}};
    json reader = {{"name", "reader"},
                   {"letter", "E"},
                   {"vendor", "ARVELLE"},
                   {"product", "DVD-ROM AD-1600"},
                   {"revision", "A120"},
                   {"flash", {{"parallel", "01 20"}}},
                   {"ide", {{"base", "0x1F0"}, {"position", "master"}}}};
    return {
        {"drives", json::array({burner, reader})},
        {"devices",
         json::array(
             {{{"id", "PCI\\SIS\\1"}, {"class", "hdc"}},
              {{"id", "IDE\\CDROM\\1"}, {"class", "cdrom"}, {"parent", "PCI\\SIS\\1"}, {"drive", "burner"}},
              {{"id", "IDE\\CDROM\\2"},
               {"class", "cdrom"},
               {"parent", "PCI\\SIS\\1"},
               {"drive", "reader"}}})}};
}

class MtkTwoDrives : public MtkDriverTest {
protected:
    void BootTwo(const json& more = json::object()) {
        json description = WithReader({{"parallel", "01 20"}}, "0x1F0", "slave");
        description.update(more);
        Boot({{"parallel", "01 20"}}, "0x1F0", "slave", "nt", json::object(), description);
        Reader().Load(std::vector<std::uint8_t>(Reader().Size(), 0x00));
    }
    sim::FlashChip& Reader() {
        return sim::Drives(*machine).Find("reader")->Commands().State().flash->Chip();
    }
    bool ReaderUntouched() {
        const auto cells = Reader().Contents();
        return std::all_of(cells.begin(), cells.end(), [](std::uint8_t b) { return b == 0x00; });
    }
};

// The window thread picks the reader (position 0) after the update has fixed the burner
// (position 1) and before the flash starts: the burner is written, the reader never.
TEST_F(MtkTwoDrives, TheFlashWritesTheDriveItIsGivenNotTheLastPicked) {
    BootTwo();
    auto engine = Engine();
    ASSERT_EQ(engine->PresentCount(), 2);
    ASSERT_TRUE(engine->SelectDrive(0)); // the pick
    auto image = testrig::MakeImage(65536, 9, "NC1D");
    Run(*engine, image, -1, json::object(), 1);
    EXPECT_EQ(engine->FlashResult, 0);
    EXPECT_TRUE(ChipHolds(image));
    EXPECT_TRUE(ReaderUntouched());
    // The timing changed is the burner's (the primary slave's half), not the reader's.
    ASSERT_FALSE(machine->Log().OfKind("pci-write").empty());
    EXPECT_EQ(machine->Log().OfKind("pci-write").front()["value"], "0x050300A1");
    ExpectRestored();
}

// The driver refuses to select the burner: nothing reaches any flash (the driver still
// points at the reader) and the flash fails with our code, the system put back. A selection
// refused only a few times is retried and the flash goes on.
TEST_F(MtkTwoDrives, ARefusedSelectionWritesNothing) {
    struct Case {
        int times;
        std::uint8_t code;
    };
    for (const Case& c : {Case{-1, ostrel::kMtkNotSelected}, Case{3, 0}}) {
        SCOPED_TRACE(c.times);
        BootTwo();
        auto engine = Engine();
        ASSERT_TRUE(engine->SelectDrive(0));
        sim::MtkDriverOf(*machine)->RefuseSelections(1, c.times);
        const auto old = std::vector<std::uint8_t>(Chip().Contents().begin(), Chip().Contents().end());
        auto image = testrig::MakeImage(65536, 9, "NC1D");
        Run(*engine, image, -1, json::object(), 1);
        EXPECT_EQ(engine->FlashResult, c.code);
        EXPECT_TRUE(ReaderUntouched());
        EXPECT_EQ(ChipHolds(image), c.code == 0);
        if (c.code != 0) {
            EXPECT_TRUE(std::equal(old.begin(), old.end(), Chip().Contents().begin()));
            EXPECT_EQ(Events("mtk-erase"), 0u);
        }
        ExpectRestored();
        engine.reset();
        machine->PowerOff();
    }
}

// A record changes only when its own drive was read: a refused selection or a failed
// status read leaves the burner's record as it was, in the identification of all
// positions and in that of the current one.
TEST_F(MtkTwoDrives, ARecordTakesOnlyItsOwnDrivesIdentity) {
    struct Case {
        const char* what;
        bool refuseSelection;
        bool all;
    };
    for (const Case& c : {Case{"status read fails, one position", false, false},
                          Case{"status read fails, all positions", false, true},
                          Case{"selection refused, one position", true, false},
                          Case{"selection refused, all positions", true, true}}) {
        SCOPED_TRACE(c.what);
        BootTwo();
        auto engine = Engine();
        ASSERT_TRUE(engine->SelectDrive(1));
        const ostrel::DriveRecord before = *engine->DriveAt(1);
        ASSERT_STREQ(before.Revision, "NC1A");
        ASSERT_TRUE(engine->SelectDrive(0));
        engine->Reidentify(); // the reader's status is the last one read
        ASSERT_TRUE(engine->SelectDrive(1));
        auto* driver = sim::MtkDriverOf(*machine);
        if (c.refuseSelection) {
            driver->RefuseSelections(1, -1);
        } else {
            driver->FailStatusReads(1, -1);
        }
        if (c.all) {
            engine->IdentifyAll();
        } else {
            engine->Reidentify();
        }
        EXPECT_STREQ(engine->DriveAt(1)->DisplayName, before.DisplayName);
        EXPECT_STREQ(engine->DriveAt(1)->Revision, "NC1A");
        EXPECT_EQ(engine->DriveAt(1)->Target, 1);
        engine.reset();
        machine->PowerOff();
    }
}

// An image larger than the detected part is refused before the part is touched (ours, 23),
// for a part that is erased first and for one written page by page.
TEST_F(MtkDriverTest, AnImageLargerThanThePartIsRefusedBeforeAnErase) {
    for (const char* part : {"01 20", "BF 07"}) {
        SCOPED_TRACE(part);
        Boot({{"parallel", part}});
        std::vector<std::uint8_t> old(Chip().Size());
        for (std::size_t i = 0; i < old.size(); ++i) {
            old[i] = static_cast<std::uint8_t>(i * 5 + 1);
        }
        Chip().Load(old);
        auto engine = Engine();
        ASSERT_TRUE(engine->SelectDrive(2));
        auto image = testrig::MakeImage(2 * Chip().Size(), 9, "NC1D");
        const auto before = machine->Clock().Now();
        Run(*engine, image);
        EXPECT_EQ(engine->FlashResult, ostrel::kMtkImageBeyondChip);
        EXPECT_EQ(Events("mtk-erase"), 0u);
        EXPECT_TRUE(std::equal(old.begin(), old.end(), Chip().Contents().begin()));
        EXPECT_LT(machine->Clock().Now() - before, 60 * sim::kSecond);
        ExpectRestored();
        engine.reset();
        machine->PowerOff();
    }
}

// A request that keeps failing tells the window, in the program's language, that the
// program is retrying, and the step's text comes back when it succeeds.
TEST_F(MtkDriverTest, ALongRetryIsShownAndTheStepComesBack) {
    struct Case {
        int language;
        std::string text;
    };
    for (const Case& c :
         {Case{0, "The drive does not answer yet, retrying ..."},
          Case{1, ostrel::ToCodePage("光碟機尚未回應，重試中 ...", ostrel::TextLanguage::Chinese)},
          Case{2,
               ostrel::ToCodePage("ドライブが応答しません。再試行中 ...", ostrel::TextLanguage::Japanese)}}) {
        SCOPED_TRACE(c.language);
        messages.clear();
        Boot({{"parallel", "01 20"}, {"failingBlocks", {{{"address", 0x80}, {"times", 3}}}}});
        auto engine = Engine();
        ASSERT_TRUE(engine->SelectDrive(2));
        auto image = testrig::MakeImage(65536, 9, "NC1D");
        Run(*engine, image, -1, {{"language", c.language}});
        EXPECT_EQ(engine->FlashResult, 0);
        // Said once while the block is retried, between the step's texts.
        const std::vector<std::string> retried = {"Updating ...", c.text, "Updating ..."};
        EXPECT_NE(std::search(messages.begin(), messages.end(), retried.begin(), retried.end()),
                  messages.end())
            << testing::PrintToString(messages);
        EXPECT_EQ(std::adjacent_find(messages.begin(), messages.end()), messages.end());
        engine.reset();
        machine->PowerOff();
    }
}

// After a write that broke the drive's firmware (it never answers again) the transfer mode is
// not tried for over an hour: the flash ends within minutes, the system put back.
TEST_F(MtkDriverTest, AFailedWriteDoesNotHoldTheWindowForHours) {
    Boot({{"parallel", "BF 07"}, {"misreadBytes", {0x10}}, {"comesBack", false}}, "0x170", "master", "nt",
         {{"ultraDma", 2}});
    auto engine = Engine();
    ASSERT_TRUE(engine->SelectDrive(2));
    auto image = testrig::MakeImage(65536, 9, "NC1D");
    const auto before = machine->Clock().Now();
    Run(*engine, image);
    EXPECT_EQ(engine->FlashResult, ostrel::kMtkVerifyFailed);
    EXPECT_LT(machine->Clock().Now() - before, 5 * 60 * sim::kSecond);
    ExpectRestored();
}

// Each flash's list of CD-ROM devices is given back to the system when the flash ends.
TEST_F(MtkDriverTest, TheCdromListIsReleasedAfterEachFlash) {
    Boot({{"parallel", "BF 07"}});
    auto engine = Engine();
    ASSERT_TRUE(engine->SelectDrive(2));
    auto image = testrig::MakeImage(4096, 3, "NC1D");
    const std::size_t before = sim::Devices(*machine).OpenSets();
    for (int run = 0; run < 2; ++run) {
        Run(*engine, image);
        EXPECT_EQ(engine->FlashResult, 0);
        EXPECT_EQ(sim::Devices(*machine).OpenSets(), before);
    }
}

} // namespace

namespace {

// Every failing exit of a write or read-out, and what it leaves: the CD-ROM devices back
// with their letters, the SiS timings as they were, the drive back in the transfer mode it
// had, the CD-ROM list given back, the service running from the system's copy of the
// driver while the engine lives; once it is gone the copy is deleted, the service stays
// registered and the temporary file stays.
TEST_F(MtkDriverTest, EveryFailingExitLeavesTheDriveAndTheSystemAsDocumented) {
    struct Case {
        std::uint8_t code;
        json flash;
        json request; // as Run takes it, with "size" for the image size
        bool refuseSelection = false;
    };
    const std::int32_t chip = 131072;
    const std::vector<Case> cases = {
        {8, {{"parallel", "01 20"}}, {{"keepStart", chip - 1}, {"keepLength", 1}, {"size", chip}}},
        {9, {{"parallel", "01 20"}, {"failingBlocks", {{{"address", 0x80}, {"times", -1}}}}}, json::object()},
        {10, {{"parallel", "01 20"}, {"eraseFails", true}}, json::object()},
        {11, {{"parallel", "BF 07"}, {"misreadBytes", {0x1234}}}, json::object()},
        {13, {{"parallel", "12 34"}}, json::object()},
        {17, {{"parallel", "01 20"}}, {{"keepStart", chip - 512}, {"keepLength", 513}}},
        {ostrel::kMtkImageTooLarge, {{"parallel", "01 20"}}, {{"size", 0}}},
        {ostrel::kMtkRangeOutsideImage, {{"parallel", "01 20"}}, {{"keepStart", -256}, {"keepLength", 512}}},
        {ostrel::kMtkBackupNotCreated,
         {{"parallel", "01 20"}},
         {{"read", true}, {"backup", "C:\\no such folder\\backup.bin"}}},
        {ostrel::kMtkImageBeyondChip, {{"parallel", "01 20"}}, {{"size", 2 * chip}}},
        {ostrel::kMtkNotSelected, {{"parallel", "01 20"}}, json::object(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.code));
        Boot(c.flash);
        auto engine = Engine();
        ASSERT_TRUE(engine->SelectDrive(2));
        if (c.refuseSelection) {
            sim::MtkDriverOf(*machine)->RefuseSelections(2, -1);
        }
        const std::size_t lists = sim::Devices(*machine).OpenSets();
        auto image = testrig::MakeImage(2 * chip, 11, "NC1D");
        Run(*engine, image, c.request.value("size", 65536), c.request);
        EXPECT_EQ(engine->FlashResult, c.code);

        ExpectRestored();
        EXPECT_EQ(machine->DriveLetters().at('D'), win::DRIVE_CDROM);
        EXPECT_EQ(sim::Devices(*machine).OpenSets(), lists);
        const auto modes = machine->Log().OfKind("transfer-mode");
        if (c.code == ostrel::kMtkImageTooLarge) {
            EXPECT_EQ(Events("mtk-reset"), 0u) << "refused before the drive is touched";
        } else {
            ASSERT_FALSE(modes.empty());
            EXPECT_EQ(modes.back()["mode"], "0x22") << "multiword DMA 2, as the drive had it";
        }
        const auto service = machine->Services().Find("MTK");
        ASSERT_NE(service, nullptr);
        EXPECT_EQ(service->state, win::SERVICE_RUNNING);
        const std::string copy = "C:\\WINDOWS\\system32\\DRIVERS\\MTK.SYS";
        EXPECT_TRUE(machine->Files().Exists(copy));
        engine.reset();
        EXPECT_FALSE(machine->Files().Exists(copy));
        EXPECT_NE(machine->Services().Find("MTK"), nullptr);
        EXPECT_TRUE(machine->Files().Exists(machine->Facts().tempDirectory + "MTK.SYS"));
        machine->PowerOff();
    }
}

} // namespace
