// Paths of the flash protocol that the method tests do not walk: the edges of the zero
// window of the read-back verification, and the offset method reached by the plain unlock.
#include "flash/atapi_flash.h"

#include "flash_fixture.h"

namespace flashtest {
namespace {

// A zero read where the image holds something else is accepted only at 0x2000..0x3FFF;
// elsewhere, and any other wrong byte inside the window, fails the verification.
TEST_F(FlashTest, ZeroWindowEdges) {
    auto config = FlashConfig(0x10000);
    config.chip.bootAreaSize = 0;
    Start(Model(0x00), config);
    const auto image = MakeImage(0x10000);
    struct Case {
        std::uint32_t address;
        std::uint8_t readBack; // 0: a zero; 1: the image byte with its bits inverted
        bool verified;
    } cases[] = {
        {0x1FFF, 0, false}, {0x2000, 0, true}, {0x3FFF, 0, true}, {0x4000, 0, false}, {0x3000, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        ASSERT_NE(image[c.address], 0) << "the case needs a non-zero image byte";
        auto contents = image;
        contents[c.address] = c.readBack == 0 ? 0 : static_cast<std::uint8_t>(~image[c.address]);
        flash->Chip().Load(contents);
        EXPECT_EQ(ostrel::VerifyFlash(*device, image.data(), 0x10000, false), c.verified);
    }
}

// A drive that refuses the probe and the signed unlock but takes the plain FD F1 is written
// by offsets; one that refuses the plain unlock too gets the buffer method, whose read-back
// it also refuses: the write fails without a commit.
TEST_F(FlashTest, PlainUnlockChoosesTheOffsetMethod) {
    const std::vector<std::uint8_t> signature = {0xFD, 0xF1, 0x4F, 0x53, 0x7E, 0xC3};
    for (bool plainUnlock : {true, false}) {
        SCOPED_TRACE(plainUnlock);
        auto model = Model(0x00);
        model.vendorReadBuffer = false; // refuses the 64-byte probe
        model.faults = {sim::DriveFault{signature, sim::Sense{5, 0x24, 0x00}, 0, -1}};
        auto config = FlashConfig();
        config.offsetMethod = plainUnlock;
        config.plainUnlock = plainUnlock;
        testrig::FlashRig fresh;
        fresh.AddDrive(model, config);
        ASSERT_TRUE(fresh.Open(4096));
        const auto image = MakeImage(2 * 1024 * 1024);
        EXPECT_EQ(ostrel::FlashByBuffer(*fresh.device, image.data(), 2 * 1024 * 1024, false), plainUnlock);
        const std::size_t plain = fresh.Count("FD F1 00 00 00 00");
        const std::size_t offsetWrites = fresh.Count("3B 06 00");
        const std::size_t bufferChunks = fresh.Count("3B 05 01");
        EXPECT_EQ(plain, 1u);
        EXPECT_EQ(offsetWrites, plainUnlock ? 512u : 0u);
        EXPECT_EQ(bufferChunks > 0, !plainUnlock);
        if (plainUnlock) {
            EXPECT_TRUE(fresh.FlashHolds(image, 0x10000, 2 * 1024 * 1024 - 1));
        } else {
            EXPECT_TRUE(fresh.flash->Commits().empty());
        }
    }
}

} // namespace
} // namespace flashtest
