/*
 * Tests Descramble with key tables from GenerateKeyTable on patterned or constant images, checking
 * which bytes change, what they become, and that a second identical call restores the input. The
 * position checks rely on the image being split into equal strides, one per key entry, with the
 * key entry's bits under ScrambleOffsetMask picking the one offset that may change in that stride.
 * A 2 MiB image gives 2048-byte strides, and 4096 bytes give 4-byte strides, which matches the
 * image size divided by 1024 entries.
 */
#include "package/scramble.h"

#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "package/package_writer.h"

namespace ostrel {
namespace {

// Non-repeating pattern: i*31 varies within each 256 bytes and i>>8 mixes in the higher position,
// e.g. byte 257 is low byte 31 of 7967 XOR 1, so 30.
std::vector<std::uint8_t> Pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>((i * 31) ^ (i >> 8));
    }
    return bytes;
}

TEST(Scramble, TouchesOnePositionPerStrideAndIsItsOwnInverse) {
    const auto key = GenerateKeyTable(77, 1);
    // 2 MiB over 1024 key entries gives strides of 2048 bytes, the divisor used below.
    const auto original = Pattern(2 * 1024 * 1024);
    auto image = original;
    Descramble(image, key, 0x1234);
    std::size_t changed = 0;
    for (std::size_t i = 0; i < image.size(); ++i) {
        if (image[i] != original[i]) {
            ++changed;
            std::size_t within = i % 2048;
            EXPECT_LE(within, ScrambleOffsetMask);
            EXPECT_EQ(within, key[i / 2048] & ScrambleOffsetMask);
        }
    }
    // At most one byte per stride can change, so 1024 is the ceiling; the lower bound leaves room
    // for strides whose scramble leaves the byte equal.
    EXPECT_GT(changed, 900u);
    EXPECT_LE(changed, 1024u);
    Descramble(image, key, 0x1234);
    EXPECT_EQ(image, original);
}

TEST(Scramble, CycleHitsUseTheRevisionSumAndZeroLeavesBytesAlone) {
    std::array<std::uint8_t, 1024> key{};
    key.fill(0x40); // offset 0 in each stride, XOR 0x40
    std::vector<std::uint8_t> image(1024 * 4, 0);
    Descramble(image, key, 0x1FF); // low 8 bits: 0xFF
    for (std::size_t i = 0; i < 1024; ++i) {
        int phase = static_cast<int>((i + 1) % ScrambleCyclePeriod);
        bool hit = phase == ScrambleCycleHits[0] || phase == ScrambleCycleHits[1];
        EXPECT_EQ(image[i * 4], hit ? 0xFF : 0x40) << i;
    }
    std::vector<std::uint8_t> untouched(1024 * 4, 0x5A);
    key.fill(0);
    Descramble(untouched, key, 0);
    EXPECT_EQ(untouched, std::vector<std::uint8_t>(1024 * 4, 0x5A));
}

TEST(Scramble, ShortImagesStayInside) {
    const auto key = GenerateKeyTable(3, 2);
    // Sizes below 1024 and one that is not a multiple of it must not make Descramble write outside
    // the image, and two passes must still restore it.
    for (std::size_t size : {0u, 1u, 100u, 1023u, 5000u}) {
        std::vector<std::uint8_t> image(size, 1);
        auto original = image;
        Descramble(image, key, 17);
        Descramble(image, key, 17);
        EXPECT_EQ(image, original) << size;
    }
}

} // namespace
} // namespace ostrel
