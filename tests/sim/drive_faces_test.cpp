// The simulated drives' configuration and their pass-through face, as the system sees them.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "sim/core/machine.h"
#include "sim/drive/drive.h"
#include "win/api.h"
#include "win/aspi.h"

namespace {

using nlohmann::json;

std::unique_ptr<sim::Machine> Boot(const std::string& description) {
    auto machine = sim::Machine::FromJson(json::parse(description), "pc.json");
    machine->PowerOn();
    return machine;
}

TEST(DriveConfig, BadDescriptionsNameTheField) {
    const struct {
        const char* drives;
        const char* message;
    } cases[] = {
        {R"([{"letter": "D", "colour": 1}])", "pc.json: drives[0].colour: unknown field"},
        {R"([{"vendor": "X"}])", "pc.json: drives[0]: a drive needs"},
        {R"([{"letter": "D", "vendor": "NINE CHAR"}])", "drives[0].vendor: longer than 8"},
        {R"([{"letter": "D", "address": "sometimes"}])", "drives[0].address: expected one of"},
        {R"([{"letter": "D", "flashId": "C220"}])", "drives[0].flashId: expected 4 hexadecimal bytes"},
        {R"([{"letter": "D", "faults": [{"cdb": "12", "sense": "5/24/0"}]}])",
         "drives[0].faults[0].sense: expected sense"},
        {R"([{"letter": "D"}, {"letter": "d"}])", "drives[1].letter: drive letter used twice"},
        {R"([{"aspi": {"adapter": 0}}, {"aspi": {"adapter": 0}}])", "drives[1].aspi: address used twice"},
        {R"({"aspi": {"status": "ok"}})", "drives.aspi.status: expected a whole number"},
        {R"([{"letter": "D", "aspi": {"adapter": 300}}])", "drives[0].aspi.adapter: expected a whole number"},
        {R"("D")", "pc.json: drives: expected an array"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.drives);
        try {
            sim::Machine::FromJson(json::parse(std::string(R"({"drives": )") + c.drives + "}"), "pc.json");
            ADD_FAILURE() << "accepted";
        } catch (const sim::ConfigError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

TEST(DriveConfig, DrivesAppearAsCdRomLetters) {
    auto machine = Boot(R"({"drives": [{"letter": "E"}, {"letter": "D", "name": "burner"}]})");
    EXPECT_EQ(win::GetDriveTypeA("D:\\"), win::DRIVE_CDROM);
    EXPECT_EQ(win::GetDriveTypeA("E:\\"), win::DRIVE_CDROM);
    ASSERT_NE(sim::Drives(*machine).Find("burner"), nullptr);
    ASSERT_NE(sim::Drives(*machine).Find("E:"), nullptr);
}

class PassThroughTest : public ::testing::Test {
protected:
    struct Block {
        win::SCSI_PASS_THROUGH_DIRECT sptd;
        win::ULONG filler;
        win::UCHAR sense[32];
    };

    win::HANDLE Open(const char* name) {
        return win::CreateFileA(name, win::GENERIC_READ | win::GENERIC_WRITE,
                                win::FILE_SHARE_READ | win::FILE_SHARE_WRITE, nullptr, win::OPEN_EXISTING, 0,
                                nullptr);
    }
    Block Request(std::uint8_t opcode) {
        Block block{};
        block.sptd.Length = sizeof block.sptd;
        block.sptd.CdbLength = 12;
        block.sptd.SenseInfoLength = 24;
        block.sptd.DataIn = win::SCSI_IOCTL_DATA_UNSPECIFIED;
        block.sptd.TimeOutValue = 10;
        block.sptd.SenseInfoOffset = offsetof(Block, sense);
        block.sptd.Cdb[0] = opcode;
        return block;
    }
    win::BOOL Send(win::HANDLE device, Block& block) {
        win::DWORD returned = 0;
        return win::DeviceIoControl(device, win::IOCTL_SCSI_PASS_THROUGH_DIRECT, &block, sizeof block, &block,
                                    sizeof block, &returned, nullptr);
    }
};

TEST_F(PassThroughTest, AddressAnswers) {
    auto machine = Boot(R"({"drives": [
        {"letter": "D", "address": {"port": 3, "path": 1, "target": 2, "lun": 0}},
        {"letter": "E", "address": "fail"}, {"letter": "F", "address": "zero-length"},
        {"letter": "G", "accessDenied": true}]})");
    const struct {
        const char* name;
        win::BOOL ok;
        win::ULONG length;
        int port;
    } cases[] = {
        {"\\\\.\\D:", win::TRUE, 8, 3}, {"\\\\.\\E:", win::FALSE, 0, 0}, {"\\\\.\\F:", win::TRUE, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const win::HANDLE device = Open(c.name);
        ASSERT_NE(device, win::INVALID_HANDLE_VALUE);
        win::SCSI_ADDRESS address{};
        win::DWORD returned = 0;
        EXPECT_EQ(win::DeviceIoControl(device, win::IOCTL_SCSI_GET_ADDRESS, &address, sizeof address,
                                       &address, sizeof address, &returned, nullptr),
                  c.ok);
        EXPECT_EQ(address.Length, c.length);
        EXPECT_EQ(address.PortNumber, c.port);
        win::CloseHandle(device);
    }
    EXPECT_EQ(Open("\\\\.\\G:"), win::INVALID_HANDLE_VALUE);
    EXPECT_EQ(win::GetLastError(), win::ERROR_ACCESS_DENIED);
}

TEST_F(PassThroughTest, CheckConditionFillsTheSenseAreaAndBadBlocksAreRefused) {
    auto machine = Boot(R"({"drives": [{"letter": "D"}]})");
    const win::HANDLE device = Open("\\\\.\\D:");
    ASSERT_NE(device, win::INVALID_HANDLE_VALUE);
    Block block = Request(0xE7);
    ASSERT_TRUE(Send(device, block));
    EXPECT_EQ(block.sptd.ScsiStatus, 2);
    EXPECT_EQ(block.sense[0], 0x70);
    EXPECT_EQ(block.sense[2], 0x05);
    EXPECT_EQ(block.sense[12], 0x20);
    const auto events = machine->Log().OfKind("cdb");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["outcome"], "check condition");
    EXPECT_EQ(events[0]["sense"], "05/20/00");

    Block wrongLength = Request(0x00);
    wrongLength.sptd.Length = 40;
    Block noBuffer = Request(0x12);
    noBuffer.sptd.DataIn = win::SCSI_IOCTL_DATA_IN;
    noBuffer.sptd.DataTransferLength = 96;
    Block senseOutside = Request(0x00);
    senseOutside.sptd.SenseInfoOffset = sizeof(Block) - 8;
    for (Block* bad : {&wrongLength, &noBuffer, &senseOutside}) {
        EXPECT_FALSE(Send(device, *bad));
        EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_PARAMETER);
    }
    EXPECT_EQ(machine->Log().OfKind("cdb").size(), 1u); // none of them reached the drive
    win::CloseHandle(device);
}

// The request block as the program fills it; each field off by one is refused before
// the drive sees the block, and the right block goes through.
TEST_F(PassThroughTest, RequestBlockIsCheckedAsTheProgramFillsIt) {
    auto machine = Boot(R"({"drives": [{"letter": "D", "disc": true,
        "address": {"port": 1, "path": 0, "target": 1, "lun": 0}}]})");
    const win::HANDLE device = Open("\\\\.\\D:");
    ASSERT_NE(device, win::INVALID_HANDLE_VALUE);
    const auto good = [&] {
        Block block = Request(0x00);
        block.sptd.PathId = 1;
        block.sptd.TargetId = 1;
        return block;
    };
    const struct {
        const char* what;
        void (*spoil)(Block&);
    } cases[] = {
        {"sense length 18", [](Block& b) { b.sptd.SenseInfoLength = 18; }},
        {"sense offset without the filler", [](Block& b) { b.sptd.SenseInfoOffset -= 4; }},
        {"time-out 0", [](Block& b) { b.sptd.TimeOutValue = 0; }},
        {"time-out beyond 30 hours", [](Block& b) { b.sptd.TimeOutValue = 108001; }},
        {"path id of another port", [](Block& b) { b.sptd.PathId = 0; }},
        {"another target", [](Block& b) { b.sptd.TargetId = 0; }},
        {"lun 1", [](Block& b) { b.sptd.Lun = 1; }},
    };
    for (const auto& c : cases) {
        Block bad = good();
        c.spoil(bad);
        EXPECT_FALSE(Send(device, bad)) << c.what;
        EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_PARAMETER) << c.what;
    }
    EXPECT_TRUE(machine->Log().OfKind("cdb").empty());
    Block right = good();
    right.sptd.TimeOutValue = 108000;
    EXPECT_TRUE(Send(device, right));
    EXPECT_EQ(machine->Log().OfKind("cdb").size(), 1u);
    win::CloseHandle(device);
}

// ASPI completes a request after the drive's time, through its event: the status is
// pending when the call returns; the data and status are there once the event is set.
TEST(AspiFace, ExecuteCompletesLaterThroughTheEventAndChecksTheRequest) {
    auto machine = Boot(R"({"drives": {"units": [{"aspi": {"adapter": 0, "target": 1}, "commandMs": 5}]}})");
    const win::HMODULE aspi = win::LoadLibraryA("WNASPI32");
    ASSERT_NE(aspi, nullptr);
    const auto send = reinterpret_cast<win::PFN_SendASPI32Command>(
        reinterpret_cast<void (*)()>(win::GetProcAddress(aspi, "SendASPI32Command")));
    std::uint8_t data[96]{};
    const win::HANDLE event = win::CreateEventA(nullptr, win::TRUE, win::FALSE, nullptr);
    const auto request = [&] {
        win::SRB_ExecSCSICmd srb{};
        srb.SRB_Cmd = win::SC_EXEC_SCSI_CMD;
        srb.SRB_Target = 1;
        srb.SRB_Flags = win::SRB_DIR_IN | win::SRB_EVENT_NOTIFY;
        srb.SRB_BufLen = sizeof data;
        srb.SRB_BufPointer = data;
        srb.SRB_SenseLen = win::ASPI_SENSE_LEN;
        srb.SRB_CDBLen = 12;
        srb.SRB_PostProc = event;
        srb.CDBByte[0] = 0x12;
        srb.CDBByte[4] = sizeof data;
        return srb;
    };
    win::SRB_ExecSCSICmd srb = request();
    const auto before = machine->Clock().Now();
    EXPECT_EQ(send(&srb), win::SS_PENDING);
    EXPECT_EQ(srb.SRB_Status, win::SS_PENDING);
    EXPECT_EQ(data[8], 0) << "nothing has arrived before the program waits";
    EXPECT_EQ(win::WaitForSingleObject(event, 1000), win::WAIT_OBJECT_0);
    EXPECT_EQ(srb.SRB_Status, win::SS_COMP);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data + 8), 8), "MARQUELL");
    EXPECT_GE(machine->Clock().Now() - before, 5 * sim::kMillisecond);

    const struct {
        const char* what;
        void (*spoil)(win::SRB_ExecSCSICmd&);
    } cases[] = {
        {"sense length 16", [](win::SRB_ExecSCSICmd& r) { r.SRB_SenseLen = 16; }},
        {"both directions", [](win::SRB_ExecSCSICmd& r) { r.SRB_Flags |= win::SRB_DIR_OUT; }},
        {"posting flag", [](win::SRB_ExecSCSICmd& r) { r.SRB_Flags |= 0x01; }},
        {"event notify without an event", [](win::SRB_ExecSCSICmd& r) { r.SRB_PostProc = nullptr; }},
    };
    for (const auto& c : cases) {
        win::SRB_ExecSCSICmd bad = request();
        c.spoil(bad);
        EXPECT_EQ(send(&bad), win::SS_INVALID_SRB) << c.what;
    }
    win::CloseHandle(event);
    win::FreeLibrary(aspi);
}

} // namespace
