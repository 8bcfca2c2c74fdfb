// The simulated drives' configuration and their pass-through face, as the system sees them.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "sim/drive/drive.h"
#include "sim/core/machine.h"
#include "win/api.h"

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

} // namespace
