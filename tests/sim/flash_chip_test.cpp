/*
 * Tests the flash chip model on a 64 KiB chip with 4 KiB sectors and an 8 KiB boot area.
 * Programming can only clear bits, and erasing sets whole sectors back to 0xFF and is counted. A
 * bad page ignores programming, and a zero window hides bytes from reads without changing them.
 * The boot area is always protected, and a layout that is not whole sectors is rejected when the
 * chip is built.
 */
#include "sim/drive/flash_chip.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace sim {
namespace {

// Both sizes are whole multiples of the 4096-byte sector, which the constructor requires.
FlashChipConfig SmallChip() {
    FlashChipConfig c;
    c.size = 64 * 1024;
    c.sectorSize = 4096;
    c.bootAreaSize = 8192;
    return c;
}

TEST(FlashChip, ProgrammingOnlyClearsBitsAndEraseRestoresOnes) {
    FlashChip chip(SmallChip());
    EXPECT_EQ(chip.Read(0x5000), 0xFF);
    const std::vector<std::uint8_t> first{0xF0, 0x0F};
    const std::vector<std::uint8_t> second{0x3C, 0xFF};
    chip.Program(0x5000, first);
    chip.Program(0x5000, second); // without an erase: old AND new
    // 0xF0 AND 0x3C gives 0x30, and 0x0F AND 0xFF leaves 0x0F, so an all-ones byte programs
    // nothing.
    EXPECT_EQ(chip.Read(0x5000), 0x30);
    EXPECT_EQ(chip.Read(0x5001), 0x0F);

    chip.Erase(0x5001, 1); // the whole sector 0x5000-0x5FFF
    EXPECT_EQ(chip.Read(0x5000), 0xFF);
    EXPECT_EQ(chip.Read(0x5FFF), 0xFF);
    chip.Program(0x4FFF, std::vector<std::uint8_t>{0x00});
    // This erases exactly one sector from its first byte, so the 0x00 just before it, in the
    // previous sector, must survive.
    chip.Erase(0x5000, 0x1000);
    EXPECT_EQ(chip.Read(0x4FFF), 0x00) << "an erase must stay inside the sectors it touches";
    EXPECT_EQ(chip.EraseCount(), 2u);
}

TEST(FlashChip, BadPageKeepsItsOldBytes) {
    FlashChip chip(SmallChip());
    chip.AddBadPage(0x1234); // page 0x1200-0x12FF
    std::vector<std::uint8_t> zeros(0x300, 0x00);
    // The 0x300 zeros span 0x1100-0x13FF, so the good bytes on both sides of the bad page are
    // checked.
    chip.Program(0x1100, zeros);
    EXPECT_EQ(chip.Read(0x11FF), 0x00);
    EXPECT_EQ(chip.Read(0x1200), 0xFF);
    EXPECT_EQ(chip.Read(0x12FF), 0xFF);
    EXPECT_EQ(chip.Read(0x1300), 0x00);
}

TEST(FlashChip, ZeroWindowOnlyWhereConfigured) {
    FlashChipConfig c = SmallChip();
    FlashChip plain(c);
    c.zeroWindow = true;
    FlashChip windowed(c);
    for (FlashChip* chip : {&plain, &windowed}) {
        chip->Program(0, std::vector<std::uint8_t>(0x5000, 0x5A));
    }
    EXPECT_EQ(plain.Read(0x2000), 0x5A);
    EXPECT_EQ(windowed.Read(0x1FFF), 0x5A);
    // With this configuration the hidden range is 0x2000-0x3FFF, and only the windowed chip reads
    // zero there.
    EXPECT_EQ(windowed.Read(0x2000), 0x00);
    EXPECT_EQ(windowed.Read(0x3FFF), 0x00);
    EXPECT_EQ(windowed.Read(0x4000), 0x5A);
    EXPECT_EQ(windowed.Contents()[0x2000], 0x5A) << "the window hides bytes, it does not change them";
}

TEST(FlashChip, ProtectedAreasDefaultToTheBootArea) {
    FlashChipConfig c = SmallChip();
    FlashChip chip(c);
    ASSERT_EQ(chip.ProtectedAreas().size(), 1u);
    // The pair is the first and last address, inclusive.
    EXPECT_EQ(chip.ProtectedAreas()[0], std::make_pair(0u, 0x1FFFu));
    EXPECT_TRUE(chip.IsProtected(0x1FFF));
    EXPECT_FALSE(chip.IsProtected(0x2000));

    c.protectedAreas = {{0x8000, 0x8FFF}};
    FlashChip configured(c);
    EXPECT_TRUE(configured.IsProtected(0x0000)) << "the boot area stays protected";
    EXPECT_TRUE(configured.IsProtected(0x8FFF));
    EXPECT_FALSE(configured.IsProtected(0x9000));
}

TEST(FlashChip, RejectsGeometryThatIsNotWholeSectors) {
    FlashChipConfig c = SmallChip();
    c.size = 5000;
    EXPECT_THROW(FlashChip{c}, std::invalid_argument);
    c = SmallChip();
    c.bootAreaSize = 100;
    EXPECT_THROW(FlashChip{c}, std::invalid_argument);
    c = SmallChip();
    // This area starts mid-sector and ends past the chip's last byte, 0xFFFF.
    c.protectedAreas = {{0x100, 0x10000}};
    EXPECT_THROW(FlashChip{c}, std::invalid_argument);
}

} // namespace
} // namespace sim
