// The FA block methods and the after-write handshake against simulated drives.
#include "flash/atapi_block_write.h"

#include "flash_fixture.h"
#include "package/image_sums.h"

namespace flashtest {
namespace {

using ostrel::DriveHandshake;
using ostrel::FlashTrayOpenModel;
using ostrel::WritePackagedImage;

// Each FA command carries one block of this size, so a 128-block body is 2 MiB, ending at flash
// address 0x1FFFFF.
constexpr std::uint32_t kBlock = 16384;

// A package around `body`: 36-byte head, body, additive sum and BSD checksum.
std::vector<std::uint8_t> Package(const std::vector<std::uint8_t>& body) {
    // The head is 36 bytes of 0x11. The two 16-bit sums over the body follow it, each low byte
    // first: a sum of 0x1234 is pushed as 0x34 then 0x12.
    std::vector<std::uint8_t> package(36, 0x11);
    package.insert(package.end(), body.begin(), body.end());
    const std::uint16_t sum = ostrel::AdditiveSum16(body);
    const std::uint16_t bsd = ostrel::BsdChecksum16(body);
    for (std::uint16_t v : {sum, bsd}) {
        package.push_back(static_cast<std::uint8_t>(v));
        package.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return package;
}

TEST_F(FlashTest, PackagedImageSendsEveryBlockWithTheSameSums) {
    Start(Model(0x00), FlashConfig());
    const auto body = MakeImage(128 * kBlock);
    const auto package = Package(body);
    ASSERT_TRUE(WritePackagedImage(*device, package.data(), static_cast<std::uint32_t>(package.size())));

    // Expected order: one INQUIRY (opcode 0x12, allocation length 0x64), the FD command, then one
    // FA per block.
    const auto cdbs = Cdbs();
    ASSERT_EQ(cdbs.size(), 2u + 128u);
    EXPECT_EQ(cdbs[0], "12 00 00 00 64 00 00 00 00 00 00 00");
    EXPECT_EQ(cdbs[1], "FD F1 4F 53 7E C3 00 00 00 00 00 00");
    // Each CDB byte is written as two hex digits and a space, so byte n starts at 3n; 11
    // characters are bytes 1 to 4 with their separators.
    const std::string sums = cdbs[2].substr(3, 11); // bytes 1-4
    for (int k = 0; k < 128; ++k) {
        char index[3];
        std::snprintf(index, sizeof index, "%02X", k);
        // Each FA carries the same sums in bytes 1-4 and 7-10, the block index in byte 5 and 01 in
        // byte 6. `index` has room for two hex digits and the terminator, enough for k up to 0x7F.
        EXPECT_EQ(cdbs[2 + k], "FA " + sums + " " + index + " 01 " + sums + " 80") << "block " << k;
    }
    ASSERT_EQ(flash->Commits().size(), 1u);
    // Compares from 0x10000 through 0x1FFFFF.
    EXPECT_TRUE(FlashHolds(body, 0x10000, 128 * kBlock - 1));
}

TEST_F(FlashTest, PackagedImageWithAChangedBodyByteSendsNothing) {
    Start(Model(0x00), FlashConfig());
    auto package = Package(MakeImage(4 * kBlock));
    package[36 + 5000] ^= 0x01;
    EXPECT_FALSE(WritePackagedImage(*device, package.data(), static_cast<std::uint32_t>(package.size())));
    EXPECT_TRUE(Cdbs().empty());
}

TEST_F(FlashTest, PackagedImageLeavesThePartialBlockUnsentAndTheDriveRefusesIt) {
    Start(Model(0x00), FlashConfig());
    const auto body = MakeImage(4 * kBlock + 100);
    const auto package = Package(body);
    // The trailer covers the 100 bytes the blocks do not carry: the drive's sums over
    // what arrived differ, so it programs nothing and the write fails.
    EXPECT_FALSE(WritePackagedImage(*device, package.data(), static_cast<std::uint32_t>(package.size())));
    EXPECT_EQ(Count("FA"), 4u);
    EXPECT_TRUE(flash->Commits().empty());
}

// A tray-open image: printable last 16 bytes.
std::vector<std::uint8_t> TrayImage(std::uint32_t size) {
    auto image = MakeImage(size, 3);
    // Sets the 16-byte tail to printable 'T' so the tail check passes; tests that want a refusal
    // overwrite one tail byte afterwards.
    std::fill(image.end() - 16, image.end(), static_cast<std::uint8_t>('T'));
    return image;
}

std::vector<int> Markers(const std::vector<std::string>& cdbs) {
    std::vector<int> markers;
    for (const auto& cdb : cdbs) {
        // rfind with position 0 is a prefix test: only FA commands are read.
        if (cdb.rfind("FA", 0) == 0) {
            // Offset 15 is byte 5 of the CDB, which holds the block marker.
            markers.push_back(std::stoi(cdb.substr(15, 2), nullptr, 16));
        }
    }
    return markers;
}

TEST_F(FlashTest, TrayOpenModelSendsMarkedBlocksWithTheWordSum) {
    auto config = FlashConfig();
    config.trayOpenModel = true;
    Start(Model(0x00), config);
    // The tray must be open first; TrayOpenModelRefusals shows a closed tray stops the write after
    // one FA.
    ASSERT_TRUE(drive->Commands().OpenTray(machine.Clock().Now()));
    const std::uint32_t size = 2 * 1024 * 1024;
    const auto image = TrayImage(size);
    ASSERT_TRUE(FlashTrayOpenModel(*device, image.data(), size));

    const auto cdbs = Cdbs();
    EXPECT_EQ(cdbs[0], "F0 00 4F 53 54 52 45 4C 2D 54 4F A5");
    // 2 MiB is 128 blocks. The first is marked 0x00, the last 0x10, and every block between them
    // 0xFF.
    std::vector<int> expected(128, 0xFF);
    expected.front() = 0x00;
    expected.back() = 0x10;
    EXPECT_EQ(Markers(cdbs), expected);
    const std::uint32_t sum = ostrel::WordSum32(image);
    char sumText[12];
    // The word sum goes most significant byte first; `sumText` holds the 11 characters plus the
    // terminator.
    std::snprintf(sumText, sizeof sumText, "%02X %02X %02X %02X", sum >> 24, (sum >> 16) & 0xFF,
                  (sum >> 8) & 0xFF, sum & 0xFF);
    EXPECT_EQ(cdbs[1].substr(3, 11), sumText);
    // Offset 21 is byte 7, so the sum appears in bytes 1-4 and again in bytes 7-10.
    EXPECT_EQ(cdbs[1].substr(21, 11), sumText);
    ASSERT_EQ(flash->Commits().size(), 1u);
    EXPECT_TRUE(FlashHolds(image, 0x10000, size - 1));
}

TEST_F(FlashTest, TrayOpenImageWithAPartialLastBlockIsCommitted) {
    auto config = FlashConfig();
    config.trayOpenModel = true;
    Start(Model(0x00), config);
    ASSERT_TRUE(drive->Commands().OpenTray(machine.Clock().Now()));
    // The last block carries 1000 image bytes; the rest of it must not repeat the block before.
    const std::uint32_t size = 8 * kBlock + 1000;
    const auto image = TrayImage(size);
    ASSERT_TRUE(FlashTrayOpenModel(*device, image.data(), size));
    EXPECT_EQ(Markers(Cdbs()).size(), 9u);
    ASSERT_EQ(flash->Commits().size(), 1u);
    EXPECT_TRUE(FlashHolds(image, 0x10000, size - 1));
}

TEST_F(FlashTest, TrayOpenModelRefusals) {
    auto config = FlashConfig();
    config.trayOpenModel = true;
    Start(Model(0x00), config);
    auto image = TrayImage(4 * kBlock);
    // 19 is below the lower limit of 20, so the image is refused before any command is sent.
    image[image.size() - 3] = 19; // not printable
    EXPECT_FALSE(FlashTrayOpenModel(*device, image.data(), 4 * kBlock));
    EXPECT_TRUE(Cdbs().empty());

    // The tray was never opened here: one FA goes out, the drive refuses it and nothing is
    // committed.
    image = TrayImage(4 * kBlock); // printable, but the tray is closed: the drive refuses
    EXPECT_FALSE(FlashTrayOpenModel(*device, image.data(), 4 * kBlock));
    EXPECT_EQ(Count("FA"), 1u);
    EXPECT_TRUE(flash->Commits().empty());
}

// The tail's limits are 20 and 126 (decimal), both inclusive: one step outside either
// sends nothing, the limits themselves are written.
class TrayOpenTail : public FlashTest, public ::testing::WithParamInterface<std::pair<int, bool>> {};

TEST_P(TrayOpenTail, LimitsAreTwentyAndOneHundredTwentySix) {
    const auto [value, written] = GetParam();
    auto config = FlashConfig();
    config.trayOpenModel = true;
    Start(Model(0x00), config);
    ASSERT_TRUE(drive->Commands().OpenTray(machine.Clock().Now()));
    auto image = TrayImage(4 * kBlock);
    // Index size-16 is the first byte of the tail, the one the limits are checked on.
    image[image.size() - 16] = static_cast<std::uint8_t>(value);
    EXPECT_EQ(FlashTrayOpenModel(*device, image.data(), 4 * kBlock), written);
    EXPECT_EQ(Cdbs().empty(), !written);
    EXPECT_EQ(flash->Commits().size(), written ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Values, TrayOpenTail,
                         ::testing::Values(std::pair{19, false}, std::pair{20, true}, std::pair{126, true},
                                           std::pair{127, false}));

TEST_F(FlashTest, SmallTrayOpenImageIsOneBlockWithMarkerZero) {
    // A flash of one block with no boot area, so the comparison starts at address 0.
    auto config = FlashConfig(kBlock);
    config.chip.bootAreaSize = 0;
    config.trayOpenModel = true;
    Start(Model(0x00), config);
    ASSERT_TRUE(drive->Commands().OpenTray(machine.Clock().Now()));
    const auto image = TrayImage(kBlock);
    ASSERT_TRUE(FlashTrayOpenModel(*device, image.data(), kBlock));
    // A single-block image gets only the first-block marker 0x00, not the last-block 0x10.
    EXPECT_EQ(Markers(Cdbs()), std::vector<int>{0});
    EXPECT_TRUE(FlashHolds(image, 0, kBlock - 1));
}

TEST_F(FlashTest, HandshakeAnswersTheDrivesChallenge) {
    for (const std::array<std::uint16_t, 6> seed :
         {std::array<std::uint16_t, 6>{0x1357, 0x2468, 0x0F0F, 0x3333, 0x0101, 0x7777},
          std::array<std::uint16_t, 6>{0, 0, 0, 0, 0, 0}}) {
        SCOPED_TRACE(seed[0]);
        auto config = FlashConfig();
        config.handshakeSeed = seed;
        // Each seed gets a fresh rig, so the pass and fail counts start at zero.
        testrig::FlashRig pc;
        pc.AddDrive(Model(0x00), config);
        ASSERT_TRUE(pc.Open(4096));
        // Three rounds against the same drive must all pass and none fail, each answering a fresh
        // challenge.
        for (int round = 0; round < 3; ++round) { // a new challenge each time
            EXPECT_TRUE(DriveHandshake(*pc.device));
        }
        EXPECT_EQ(pc.flash->HandshakesPassed(), 3);
        EXPECT_EQ(pc.flash->HandshakesFailed(), 0);
    }
}

} // namespace
} // namespace flashtest
