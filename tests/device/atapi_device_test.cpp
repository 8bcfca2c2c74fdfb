// AtapiDevice against simulated machines: enumeration, the two transports, the
// identification and the derived operations, judged by the drives' command log.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/atapi_device.h"
#include "device/os_info.h"
#include "sim/core/machine.h"
#include "sim/drive/drive.h"
#include "sim/os/modules.h"
#include "sim/ui/operator.h"
#include "sim/ui/window_manager.h"

namespace {

using nlohmann::json;
using ostrel::AtapiDevice;

struct Pc {
    explicit Pc(const std::string& description)
        : machine(sim::Machine::FromJson(json::parse(description), "t")) {
        machine->PowerOn();
        ostrel::OSInfo::LookUpIsWow64Process();
    }
    // Every command block as "drive: cdb dir len outcome [sense]".
    std::vector<std::string> Commands(std::size_t from = 0) const {
        std::vector<std::string> lines;
        const auto events = machine->Log().OfKind("cdb");
        for (std::size_t i = from; i < events.size(); ++i) {
            const auto& e = events[i];
            std::string line = e["drive"].get<std::string>() + ": " + e["cdb"].get<std::string>() + " " +
                               e["dir"].get<std::string>() + " " + std::to_string(e["len"].get<int>()) + " " +
                               e["outcome"].get<std::string>();
            if (e.contains("sense")) {
                line += " " + e["sense"].get<std::string>();
            }
            lines.push_back(line);
        }
        return lines;
    }
    std::size_t CommandCount() const { return machine->Log().OfKind("cdb").size(); }
    std::size_t CountOf(const std::string& prefix, std::size_t from = 0) const {
        std::size_t n = 0;
        for (const auto& line : Commands(from)) {
            n += line.find(prefix) != std::string::npos ? 1 : 0;
        }
        return n;
    }
    double Seconds() const { return static_cast<double>(machine->Clock().Now()) / sim::kSecond; }
    std::unique_ptr<sim::Machine> machine;
};

// A user who presses OK on whatever box is shown.
class PressOk : public sim::Operator {
public:
    sim::Decision Decide(const sim::Screen& screen, sim::Time) override {
        sim::Decision decision;
        for (const auto& window : screen) {
            for (const auto& control : window.controls) {
                if (control.name == "OK") {
                    decision.action = sim::Decision::Action::Click;
                    decision.window = window.handle;
                    decision.control = control.handle;
                    decision.by = "test";
                    return decision;
                }
            }
        }
        return decision;
    }
};

std::string Field(const char* text, std::size_t width) {
    return std::string(text, strnlen(text, width));
}

// One ready drive with a disc under D:, for the single-drive tests.
std::string OneDrive(const std::string& extra) {
    return R"({"drives": [{"letter": "D", "address": {"port": 1}, "disc": true,
               "vendor": "MARQUELL", "product": "DVD-RW DRW-2016", "revision": "1.05")" +
           (extra.empty() ? std::string() : ", " + extra) + "}]}";
}

TEST(AtapiDeviceEnumeration, SortsByAddressAndNumbersDrivesWithoutAddress) {
    Pc pc(R"({"driveLetters": {"C": "fixed"}, "drives": [
        {"letter": "D", "address": "fail", "product": "DRIVE D"},
        {"letter": "E", "address": {"port": 1, "target": 0}, "product": "DRIVE E"},
        {"letter": "F", "address": {"port": 0, "target": 1}, "product": "DRIVE F"},
        {"letter": "G", "address": "fail", "product": "DRIVE G"},
        {"letter": "H", "address": "zero-length", "product": "DRIVE H"},
        {"letter": "I", "address": "unfilled", "product": "DRIVE I"}]})");
    AtapiDevice device;
    ASSERT_EQ(device.DriveCount(), 4);
    const struct {
        const char* root;
        int adapter;
        int target;
        const char* product;
    } expected[] = {{"F:\\", 0, 1, "DRIVE F"},
                    {"E:\\", 1, 0, "DRIVE E"},
                    {"D:\\", 2, 0, "DRIVE D"},
                    {"G:\\", 3, 0, "DRIVE G"}};
    for (unsigned i = 0; i < 4; ++i) {
        const ostrel::DriveRecord* record = device.DriveAt(i);
        ASSERT_NE(record, nullptr) << i;
        EXPECT_STREQ(record->RootPath, expected[i].root);
        EXPECT_EQ(record->Adapter, expected[i].adapter) << expected[i].root;
        EXPECT_EQ(record->Target, expected[i].target) << expected[i].root;
        EXPECT_EQ(Field(record->Product, 16), std::string(expected[i].product) + std::string(16 - 7, ' '));
        EXPECT_EQ(Field(record->Vendor, 8), "MARQUELL");
        EXPECT_EQ(Field(record->DisplayName, 24), "MARQUELL" + Field(record->Product, 16));
        EXPECT_EQ(record->ViaAspi, 0);
    }
    EXPECT_EQ(device.DriveAt(4), nullptr);
    EXPECT_EQ(device.CurrentDrive(), nullptr);
    EXPECT_EQ(device.CurrentIndex(), AtapiDevice::kNoDrive);
    EXPECT_EQ(device.LastOsError, 0u);
}

TEST(AtapiDeviceEnumeration, DeniedDriveIsLeftOutWithTheSystemError) {
    Pc pc(R"({"drives": [{"letter": "D", "address": {"port": 1}},
                         {"letter": "E", "address": {"port": 1, "target": 1}, "accessDenied": true}]})");
    AtapiDevice device;
    EXPECT_EQ(device.DriveCount(), 1);
    EXPECT_STREQ(device.DriveAt(0)->RootPath, "D:\\");
    EXPECT_EQ(device.LastOsError, 5u);
    EXPECT_EQ(pc.CountOf("E:"), 0u);
}

TEST(AtapiDeviceEnumeration, SeventeenthDriveIsSkipped) {
    json drives = json::array();
    for (char letter = 'D'; letter < 'D' + 17; ++letter) {
        drives.push_back(
            {{"letter", std::string(1, letter)}, {"address", {{"port", 1}, {"target", letter - 'D'}}}});
    }
    Pc pc(json{{"drives", drives}}.dump());
    AtapiDevice device;
    ASSERT_EQ(device.DriveCount(), 16);
    EXPECT_STREQ(device.DriveAt(15)->RootPath, "S:\\");
    EXPECT_EQ(pc.CountOf("T:"), 0u);
}

// The trace of enumerating two drives reads as a real drive's: the first drive was
// just reset and reports it, then that it is becoming ready; the second is ready.
TEST(AtapiDeviceEnumeration, CommandLogReadsAsADriveTrace) {
    Pc pc(R"({"drives": [
        {"letter": "D", "address": {"port": 1}, "disc": true, "unitAttention": "power-on", "becomingReadyMs": 4000},
        {"letter": "E", "address": {"port": 1, "target": 1}, "disc": false}]})");
    AtapiDevice device;
    ASSERT_EQ(device.DriveCount(), 2);
    const std::vector<std::string> expected = {
        "D:: 00 00 00 00 00 00 00 00 00 00 00 00 none 0 check condition 06/29/00",
        "D:: 00 00 00 00 00 00 00 00 00 00 00 00 none 0 check condition 02/04/01",
        "D:: 12 00 00 00 60 00 00 00 00 00 00 00 in 96 good",
        "E:: 00 00 00 00 00 00 00 00 00 00 00 00 none 0 check condition 02/3A/01",
        "E:: 12 00 00 00 60 00 00 00 00 00 00 00 in 96 good",
    };
    EXPECT_EQ(pc.Commands(), expected);
    const auto first = pc.machine->Log().OfKind("cdb")[0];
    EXPECT_EQ(first["via"], "pass-through");
}

TEST(AtapiDeviceIdentify, RetriesUpToTenTimes) {
    for (const int failures : {9, 10}) {
        SCOPED_TRACE(failures);
        Pc pc(OneDrive(R"("faults": [{"cdb": "12", "sense": "04/44/00", "times": )" +
                       std::to_string(failures) + "}]"));
        AtapiDevice device;
        ASSERT_EQ(device.DriveCount(), 1);
        EXPECT_EQ(pc.CountOf(": 12 "), 10u);
        const bool identified = failures < 10;
        EXPECT_EQ(Field(device.DriveAt(0)->Revision, 4), identified ? "1.05" : "");
        EXPECT_EQ(device.DriveAt(0)->Valid, 1); // stays in the table either way
    }
}

TEST(AtapiDeviceIdentify, ExtendedIdAndReidentify) {
    Pc pc(OneDrive(R"("extendedId": "1.05.A3B9")"));
    AtapiDevice device(true);
    EXPECT_EQ(Field(device.DriveAt(0)->ExtendedId, 7), "1.05.A3");
    EXPECT_FALSE(device.Reidentify()); // no current drive
    ASSERT_TRUE(device.SelectDrive(0));
    std::memset(device.DriveAt(0)->Revision, 0, sizeof device.DriveAt(0)->Revision);
    EXPECT_TRUE(device.Reidentify());
    EXPECT_EQ(Field(device.DriveAt(0)->Revision, 4), "1.05");
    EXPECT_STREQ(device.CurrentRevision(), "1.05");
}

TEST(AtapiDeviceTransport, NoDataQuirkIsProbedAndUsed) {
    const struct {
        const char* description;
        bool quirk;
        const char* testUnitReady;
    } cases[] = {
        {R"({"os": {"wow64": true}, "drives": [{"letter": "D", "disc": true, "noDataQuirk": true}]})", true,
         "D:: 00 00 00 00 00 00 00 00 00 00 00 00 in 16 good"},
        {R"({"os": {"wow64": true}, "drives": [{"letter": "D", "disc": true}]})", false,
         "D:: 00 00 00 00 00 00 00 00 00 00 00 00 none 0 good"},
        // Not 64-bit Windows: no probe, no quirk, even on a drive that has it.
        {R"({"drives": [{"letter": "D", "disc": true, "noDataQuirk": true}]})", false,
         "D:: 00 00 00 00 00 00 00 00 00 00 00 00 none 0 good"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        Pc pc(c.description);
        AtapiDevice device;
        EXPECT_EQ(device.NoDataQuirk(), c.quirk);
        const bool wow64 = pc.machine->Facts().wow64;
        // The probe reads the lock state after each form it tries; a lock that moves ends it.
        EXPECT_EQ(pc.CountOf(": 5A 08 2A"), wow64 ? (c.quirk ? 3u : 2u) : 0u);
        EXPECT_EQ(pc.CountOf("dropped"), c.quirk ? 2u : 0u); // both lock forms vanished
        ASSERT_TRUE(device.SelectDrive(0));
        const std::size_t before = pc.CommandCount();
        EXPECT_TRUE(device.TestUnitReady());
        EXPECT_EQ(pc.Commands(before), std::vector<std::string>{c.testUnitReady});
        // The probe left the lock as it found it.
        EXPECT_FALSE(sim::Drives(*pc.machine).All()[0]->Commands().Locked());
    }
}

TEST(AtapiDeviceTransport, ProbeThatCannotReadTheLockAgainPutsItBack) {
    // The capabilities page answers once, then fails: the lock the probe set must not stay.
    Pc pc(R"({"os": {"wow64": true}, "drives": [{"letter": "D", "disc": true,
              "faults": [{"cdb": "5A 08 2A", "sense": "05/24/00", "skip": 1}]}]})");
    AtapiDevice device;
    EXPECT_EQ(pc.CountOf("1E 00 00 00 01"), 1u) << "the probe locked the tray";
    EXPECT_FALSE(sim::Drives(*pc.machine).All()[0]->Commands().Locked());
    ASSERT_TRUE(device.SelectDrive(0));
    EXPECT_TRUE(device.EjectTray());
}

// Each drive keeps its own probe result: a drive whose path drops commands without data
// gets them as 16-byte data-in transfers, a drive beside it whose path does not gets them
// without data, whichever of the two was probed last.
TEST(AtapiDeviceTransport, NoDataCommandsReachEveryDriveOfAMachineThatDropsThem) {
    const struct {
        const char* name;
        const char* description;
        bool quirk[2]; // whether each drive's path drops commands without data
    } cases[] = {
        {"the first drive cannot be probed",
         R"({"os": {"wow64": true}, "drives": [
            {"letter": "D", "address": {"port": 1}, "disc": true, "noDataQuirk": true,
             "faults": [{"cdb": "5A", "sense": "05/24/00"}]},
            {"letter": "E", "address": {"port": 1, "target": 1}, "disc": true, "noDataQuirk": true}]})",
         {true, true}},
        {"only the second drive's path drops them",
         R"({"os": {"wow64": true}, "drives": [
            {"letter": "D", "address": {"port": 1}, "disc": true},
            {"letter": "E", "address": {"port": 1, "target": 1}, "disc": true, "noDataQuirk": true}]})",
         {false, true}},
        {"only the first drive's path drops them",
         R"({"os": {"wow64": true}, "drives": [
            {"letter": "D", "address": {"port": 1}, "disc": true, "noDataQuirk": true},
            {"letter": "E", "address": {"port": 1, "target": 1}, "disc": true}]})",
         {true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pc pc(c.description);
        AtapiDevice device;
        ASSERT_EQ(device.DriveCount(), 2);
        for (std::int16_t drive = 0; drive < 2; ++drive) {
            ASSERT_TRUE(device.SelectDrive(drive));
            const std::size_t before = pc.CommandCount();
            EXPECT_TRUE(device.TestUnitReady());
            EXPECT_EQ(pc.CountOf("dropped", before), 0u) << "drive " << drive;
            const std::string sent = c.quirk[drive] ? "00 00 00 00 00 00 00 00 00 00 00 00 in 16 good"
                                                    : "00 00 00 00 00 00 00 00 00 00 00 00 none 0 good";
            EXPECT_EQ(pc.CountOf(sent, before), 1u) << "drive " << drive;
        }
    }
}

TEST(AtapiDeviceTransport, CommandSlowerThanItsTimeoutFails) {
    // The enumeration's own TEST UNIT READY takes the first slow answer.
    Pc pc(OneDrive(R"("faults": [{"cdb": "00", "delayMs": 2500, "times": 2},
                                 {"cdb": "00", "delayMs": 4000, "times": 1}])"));
    AtapiDevice device;
    ASSERT_TRUE(device.SelectDrive(0));
    device.SetTimeout(2);
    // The drive answers GOOD, but later than the time-out allows.
    std::size_t before = pc.CommandCount();
    EXPECT_FALSE(device.TestUnitReady());
    EXPECT_TRUE(device.TimedOut());
    EXPECT_EQ(device.SenseKey(), 0);
    EXPECT_GT(device.LastElapsed(), 2.0);
    EXPECT_EQ(pc.Commands(before).back().substr(pc.Commands(before).back().size() - 4), "good");
    // Beyond the system's own limit the request fails and the bus is reset.
    before = pc.CommandCount();
    EXPECT_FALSE(device.TestUnitReady());
    EXPECT_TRUE(device.TimedOut());
    EXPECT_NE(pc.Commands(before).back().find("timeout"), std::string::npos);
    EXPECT_FALSE(device.TestUnitReady());
    EXPECT_TRUE(device.SenseIs(6, 0x29));
    // A prompt command succeeds again.
    device.SetTimeout(AtapiDevice::kDefaultTimeout);
    EXPECT_TRUE(device.WaitUntilReady(30));
    EXPECT_TRUE(device.TestUnitReady());
}

TEST(AtapiDeviceDerived, WaitUntilReady) {
    {
        Pc pc(R"({"drives": [{"letter": "D", "disc": false}]})");
        AtapiDevice device;
        ASSERT_TRUE(device.SelectDrive(0));
        const double start = pc.Seconds();
        EXPECT_TRUE(device.WaitUntilReady(30)); // no medium ends the wait at once
        EXPECT_LT(pc.Seconds() - start, 0.1);
        EXPECT_TRUE(device.IsMediumAbsent());
        EXPECT_FALSE(device.IsTrayOpen());
    }
    {
        Pc pc(R"({"drives": [{"letter": "D", "disc": true, "becomingReadyMs": 20000}]})");
        AtapiDevice device;
        ASSERT_TRUE(device.SelectDrive(0));
        double start = pc.Seconds();
        EXPECT_FALSE(device.WaitUntilReady(5)); // still becoming ready after 5 s
        EXPECT_GE(pc.Seconds() - start, 5.0);
        EXPECT_LT(pc.Seconds() - start, 6.0);
        start = pc.Seconds();
        EXPECT_TRUE(device.WaitUntilReady(30));
        EXPECT_GE(pc.Seconds(), 20.0);
        EXPECT_LT(pc.Seconds(), 20.5);
        EXPECT_FALSE(device.IsMediumAbsent());
    }
}

TEST(AtapiDeviceDerived, TrayLockAndBackgroundFormat) {
    Pc pc(OneDrive(R"("discType": "dvd+rw", "backgroundFormat": 2)"));
    AtapiDevice device;
    ASSERT_TRUE(device.SelectDrive(0));
    EXPECT_EQ(device.BackgroundFormatStatus(), 2);
    EXPECT_TRUE(device.CloseTrackSession(false, 0, 0, 0));
    EXPECT_EQ(device.BackgroundFormatStatus(), 1);
    ASSERT_TRUE(device.PreventAllowMediumRemoval(true, false, 0));
    EXPECT_FALSE(device.EjectTray());
    EXPECT_TRUE(device.SenseIs(5, 0x53));
    ASSERT_TRUE(device.PreventAllowMediumRemoval(false, false, 0));
    EXPECT_TRUE(device.EjectTray());
    EXPECT_TRUE(device.IsTrayOpen());
    EXPECT_EQ(device.BackgroundFormatStatus(), 4); // no medium to read
    EXPECT_TRUE(device.LoadTray());
    EXPECT_FALSE(device.IsTrayOpen());
    EXPECT_TRUE(device.WaitUntilReady(30));
    EXPECT_FALSE(device.IsMediumAbsent());
}

TEST(AtapiDeviceDerived, ExtendedInquiryAndFlashId) {
    const struct {
        std::string extra;
        bool extended;
        bool flashIdOk;
        std::uint32_t flashId;
        std::size_t df11;
    } cases[] = {
        // Tag and a length of 10: the id comes from the block, no DF 11.
        {R"("extendedInquiry": {"tag": "MARQUELL", "length": 10, "flashId": "C2201400"}, "flashId": "EF301400")",
         true, true, 0xC2201400, 0},
        {R"("extendedInquiry": {"tag": "EXTRAINQ", "length": 10, "flashId": "BF430009"})", true, true,
         0xBF430009, 0},
        // A length of 9 is too short: DF 11 answers instead.
        {R"("extendedInquiry": {"tag": "MARQUELL", "length": 9, "flashId": "C2201400"}, "flashId": "EF301400")",
         false, true, 0xEF301400, 1},
        // An unknown tag (wrong case) does not count either.
        {R"("extendedInquiry": {"tag": "marquell", "length": 10, "flashId": "C2201400"}, "flashId": "EF301400")",
         false, true, 0xEF301400, 1},
        // DF 11 succeeds with 128 zero bytes: no identification.
        {R"("flashId": "00000000")", false, false, 0, 1},
        // DF 11 not supported.
        {R"("vendorSpecific": "x")", false, false, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra);
        Pc pc(OneDrive(c.extra));
        AtapiDevice device;
        ASSERT_TRUE(device.SelectDrive(0));
        EXPECT_EQ(device.ExtendedInquiry(), c.extended);
        const std::size_t before = pc.CommandCount();
        EXPECT_EQ(device.ReadFlashId(), c.flashIdOk);
        EXPECT_EQ(pc.CountOf(": DF 11", before), c.df11);
        if (c.flashIdOk) {
            EXPECT_EQ(device.BigEndian32(0), c.flashId);
        }
    }
}

TEST(AtapiDeviceCommands, ReadBackStopsAtTheFirstSuccess) {
    for (const int failures : {0, 2, 3}) {
        SCOPED_TRACE(failures);
        Pc pc(OneDrive(R"("faults": [{"cdb": "3C 01 01", "sense": "02/04/01", "times": )" +
                       std::to_string(failures) + "}]"));
        AtapiDevice device;
        ASSERT_TRUE(device.SelectDrive(0));
        const std::size_t before = pc.CommandCount();
        EXPECT_EQ(device.ReadBack(0x1000, 64), failures < 3);
        EXPECT_EQ(pc.Commands(before).size(), static_cast<std::size_t>(std::min(failures + 1, 3)));
        EXPECT_EQ(pc.Commands(before).front().substr(0, 39), "D:: 3C 01 01 00 10 00 00 00 40 00 00 00");
    }
}

TEST(AtapiDeviceCommands, DownloadBlockAppendsItsSumLowByteFirst) {
    Pc pc(OneDrive(""));
    AtapiDevice device;
    ASSERT_TRUE(device.SelectDrive(0));
    unsigned sum = 0;
    for (unsigned i = 0; i < 4096; ++i) {
        device.OutBuffer()[i] = static_cast<std::uint8_t>(i * 31 + 7);
        sum += device.OutBuffer()[i];
    }
    const std::size_t before = pc.CommandCount();
    EXPECT_TRUE(device.DownloadBlock(0x10000, 4096)); // the drive checks the sum
    EXPECT_EQ(device.OutBuffer()[4096], sum & 0xFF);
    EXPECT_EQ(device.OutBuffer()[4097], (sum >> 8) & 0xFF);
    EXPECT_EQ(pc.Commands(before),
              std::vector<std::string>{"D:: F2 03 00 01 00 00 00 00 10 02 00 00 out 4098 good"});
    EXPECT_FALSE(device.DownloadBlock(0, 65535)); // would not fit the buffer with its sum
}

TEST(AtapiDeviceCommands, CommandBytes) {
    Pc pc(OneDrive(""));
    AtapiDevice device;
    ASSERT_TRUE(device.SelectDrive(0));
    const std::size_t before = pc.CommandCount();
    device.Inquiry(true, true, 0x80, 0xFF, 0x40);
    device.StartStopUnit(true, 3, true, true);
    device.PreventAllowMediumRemoval(true, true, 0x11);
    device.ReadBuffer(2, 0, 0x123456, 0x10, 0x22);
    device.GetConfiguration(2, 0x0102, 0x0304, 0x33);
    device.GetEventStatusNotification(true, 0x10, 8, 0);
    device.ReadDiscInformation(0x1234, 0x44);
    device.ModeSense10(true, 2, 0x2A, 0x0100, 0x55);
    device.CloseTrackSession(true, 2, 0x0A0B, 0x66);
    device.ReadExtendedId();
    device.DownloadBegin();
    device.DownloadCommit(0x00020000);
    const std::vector<std::string> cdbs = {
        "12 03 80 00 FF 40 00 00 00 00 00 00", "1B 01 00 00 33 00 00 00 00 00 00 00",
        "1E 00 00 00 03 11 00 00 00 00 00 00", "3C 02 00 12 34 56 00 00 10 22 00 00",
        "46 02 01 02 00 00 00 03 04 33 00 00", "4A 01 00 00 10 00 00 00 08 00 00 00",
        "51 00 00 00 00 00 00 12 34 44 00 00", "5A 08 AA 00 00 00 00 01 00 55 00 00",
        "5B 01 02 00 0A 0B 00 00 00 66 00 00", "F3 0E 02 00 00 00 00 00 00 00 00 00",
        "F2 01 00 00 00 00 00 00 00 00 00 00", "F2 04 00 00 00 00 00 02 00 00 00 01",
    };
    const auto lines = pc.Commands(before);
    ASSERT_EQ(lines.size(), cdbs.size());
    for (std::size_t i = 0; i < cdbs.size(); ++i) {
        EXPECT_EQ(lines[i].substr(4, 35), cdbs[i]);
    }
}

// The 9x family: ASPI loaded at run time, drives found by host adapter, target and lun.
TEST(AtapiDeviceAspi, FindsAndDrivesCdRomTargets) {
    Pc pc(R"({"os": {"family": "9x", "hasIsWow64Process": false}, "drives": [
        {"aspi": {"adapter": 1, "target": 0}, "disc": true, "product": "SECOND"},
        {"aspi": {"adapter": 0, "target": 1}, "letter": "E", "disc": true, "product": "FIRST"}]})");
    AtapiDevice device;
    ASSERT_EQ(device.DriveCount(), 2);
    EXPECT_TRUE(device.UsesAspi());
    EXPECT_EQ(Field(device.DriveAt(0)->Product, 5), "FIRST");
    EXPECT_EQ(device.DriveAt(0)->Adapter, 0);
    EXPECT_EQ(device.DriveAt(0)->Target, 1);
    EXPECT_EQ(device.DriveAt(0)->ViaAspi, 1);
    EXPECT_STREQ(device.DriveAt(0)->RootPath, "");
    EXPECT_EQ(device.DriveAt(1)->Adapter, 1);
    ASSERT_TRUE(device.SelectDrive(1));
    EXPECT_TRUE(device.TestUnitReady());
    EXPECT_FALSE(device.ReadBuffer(1, 2, 0, 64, 0));
    EXPECT_TRUE(device.SenseIs(5, 0x24));
    const auto events = pc.machine->Log().OfKind("cdb");
    EXPECT_EQ(events.back()["via"], "aspi");
    EXPECT_EQ(events.back()["drive"], "ha1 t0 l0");
    EXPECT_TRUE(pc.machine->Log().OfKind("messagebox").empty());
}

TEST(AtapiDeviceAspi, LoadFailuresShowTheirBox) {
    const struct {
        std::string setup;
        const char* caption;
        const char* text;
    } cases[] = {
        {R"("modules": {"missing": ["wnaspi32"]})", "Error FS 002", "LoadLibrary:\nWNASPI32.DLL not found."},
        {R"("modules": {"missingExports": {"wnaspi32": ["GetASPI32SupportInfo"]}})", "Error FS 003",
         "GetProcAddress:\nGetASPI32SupportInfo not fount."},
        {R"("modules": {"missingExports": {"wnaspi32": ["SendASPI32Command"]}})", "Error FS 004",
         "GetProcAddress:\npfnSendASPI32Command not found."},
        {R"("drives": {"aspi": {"status": 227}})", "GetASPISupportInfo:", "Could not find the ASPI manager."},
        {R"("drives": {"aspi": {"status": 226}})",
         "GetASPISupportInfo:", "ASPI for Windows does not support real mode."},
        {R"("drives": {"aspi": {"status": 225}})", "GetASPISupportInfo:", "Old ASPI manager."},
        {R"("drives": {"aspi": {"status": 4}})", "GetASPISupportInfo:", "Error initializing ASPI."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setup);
        std::string description = R"({"os": {"family": "9x", "hasIsWow64Process": false}, )" + c.setup;
        if (c.setup.find("\"drives\"") == std::string::npos) {
            description += R"(, "drives": [{"aspi": {"adapter": 0}}])";
        }
        Pc pc(description + "}");
        pc.machine->Windows().SetOperator(std::make_unique<PressOk>());
        AtapiDevice device;
        const auto boxes = pc.machine->Log().OfKind("messagebox");
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0]["caption"], c.caption);
        EXPECT_EQ(boxes[0]["text"], c.text);
        EXPECT_EQ(boxes[0]["style"], win::MB_OK | win::MB_ICONERROR);
        EXPECT_TRUE(boxes[0]["owner"].is_null());
        // Nothing found, nothing sent, and the library is not left loaded.
        EXPECT_EQ(device.DriveCount(), 0);
        EXPECT_FALSE(device.SelectDrive(0));
        EXPECT_FALSE(device.TestUnitReady());
        EXPECT_EQ(pc.CommandCount(), 0u);
        EXPECT_EQ(pc.machine->Libraries().LoadCount("wnaspi32"), 0);
    }
}

TEST(AtapiDeviceAspi, RequestThatNeverCompletesEndsAtTheTimeout) {
    Pc pc(R"({"os": {"family": "9x", "hasIsWow64Process": false},
              "drives": {"units": [{"aspi": {"adapter": 0}}]}})");
    AtapiDevice device;
    ASSERT_EQ(device.DriveCount(), 1);
    ASSERT_TRUE(device.SelectDrive(0));
    // From now on the manager keeps every request for ever.
    sim::Drives(*pc.machine).aspiNeverCompletes = true;
    device.SetTimeout(3);
    const double start = pc.Seconds();
    EXPECT_FALSE(device.TestUnitReady());
    EXPECT_TRUE(device.TimedOut());
    // The time-out, then a bounded wait for the abort that this manager cannot carry out.
    EXPECT_GE(pc.Seconds() - start, 3.0);
    EXPECT_LT(pc.Seconds() - start, 5.5);
    // The manager still holds the request and its block: nothing more is sent to it.
    const std::size_t before = pc.CommandCount();
    EXPECT_FALSE(device.TestUnitReady());
    EXPECT_EQ(pc.CommandCount(), before);
}

TEST(AtapiDeviceAspi, TimedOutRequestNeverCompletesIntoALaterOne) {
    // The manager answers on its own thread: the first request's answer comes after 20 s,
    // long after the program gave up on it; the second is refused by the drive after 30 s.
    Pc pc(R"({"os": {"family": "9x", "hasIsWow64Process": false},
              "drives": {"aspi": {"asynchronous": true},
                         "units": [{"aspi": {"adapter": 0}, "disc": true,
                                    "faults": [{"cdb": "51", "delayMs": 20000, "times": 1},
                                               {"cdb": "46", "sense": "05/24/00", "delayMs": 30000}]}]}})");
    AtapiDevice device;
    ASSERT_EQ(device.DriveCount(), 1);
    ASSERT_TRUE(device.SelectDrive(0));
    device.SetTimeout(5);
    EXPECT_FALSE(device.ReadDiscInformation(256, 0));
    EXPECT_TRUE(device.TimedOut());
    device.SetTimeout(60);
    EXPECT_FALSE(device.GetConfiguration(0, 0, 8, 0));
    EXPECT_TRUE(device.SenseIs(5, 0x24));
    EXPECT_GE(pc.Seconds(), 35.0);
}

} // namespace
