// The build data shared by the updater and the simulated drive: the profile table
// and the check sums of images and packages.
#include "package/image_sums.h"
#include "payload/profile_table.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <string>

namespace ostrel {
namespace {

TEST(ProfileTable, RowsGroupsAndLengthsAsBuilt) {
    struct Expect {
        std::size_t row;
        std::array<std::uint8_t, 6> bytes;
        std::size_t group;
    };
    const Expect expected[] = {
        {0, {0x6A, 0xBF, 0x00, 0x09, 0x08, 0x02}, 0},   {4, {0xEF, 0x31, 0x00, 0x09, 0x08, 0x02}, 0},
        {5, {0xBF, 0x44, 0x00, 0x07, 0x07, 0x86}, 1},   {35, {0x1C, 0x12, 0x00, 0x19, 0x07, 0xB6}, 7},
        {40, {0xBF, 0x40, 0x00, 0x0D, 0x08, 0x76}, 9},  {41, {0xEF, 0x14, 0x00, 0x0D, 0x08, 0xDA}, 10},
        {70, {0xBF, 0xC8, 0x00, 0x1A, 0x09, 0x3E}, 16}, {90, {0xC2, 0x13, 0x00, 0x1D, 0x10, 0x02}, 20},
        {95, {0xC2, 0x14, 0x00, 0x21, 0x0A, 0xCE}, 23},
    };
    for (const Expect& e : expected) {
        EXPECT_EQ(ProfileTable[e.row], e.bytes) << "row " << e.row;
        EXPECT_EQ(ProfileGroup(e.row), e.group) << "row " << e.row;
    }

    std::set<std::array<std::uint8_t, 4>> ids;
    std::size_t lastGroup = 0;
    std::size_t total = 0;
    for (std::size_t r = 0; r < kProfileRowCount; ++r) {
        const ProfileRow& row = ProfileTable[r];
        ids.insert({row[0], row[1], row[2], row[3]});
        EXPECT_EQ(row[2], 0x00) << "row " << r;
        if (r == 0 || ProfileGroup(r) != lastGroup) {
            total += ProfileBodyLength(row);
        }
        lastGroup = ProfileGroup(r);
        EXPECT_EQ(ProfileBody(r).size(), ProfileBodyLength(row));
    }
    EXPECT_EQ(ids.size(), kProfileRowCount) << "rows are unique by their identification";
    EXPECT_EQ(lastGroup, kProfileGroupCount - 1);
    EXPECT_EQ(total, kProfileBodiesSize);
}

TEST(ProfileTable, LookupFindsTheFirstRowAndBodiesFollowEachOther) {
    const std::array<std::uint8_t, 4> c2 = {0xC2, 0x14, 0x00, 0x21};
    ASSERT_EQ(FindProfile(c2), &ProfileTable[95]);
    const std::array<std::uint8_t, 4> unknown = {0xC2, 0x14, 0x00, 0x22};
    EXPECT_EQ(FindProfile(unknown), nullptr);

    // Rows of one group share one body; the next group's body follows it.
    EXPECT_EQ(ProfileBody(0).data(), ProfileBody(4).data());
    EXPECT_EQ(ProfileBody(5).data(), ProfileBody(0).data() + 2050);
    EXPECT_EQ(ProfileBody(95).data() + 2766, ProfileBodies().data() + kProfileBodiesSize);
    EXPECT_NE(std::memcmp(ProfileBody(0).data(), ProfileBody(5).data(), 64), 0);
}

TEST(ImageSums, KnownValues) {
    const std::string abc = "abc";
    const std::string hello = "hello world\n";
    auto bytes = [](const std::string& s) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    // The BSD sum utility ("sum -r") gives 16556 for "abc" and 3762 for "hello world\n".
    EXPECT_EQ(BsdChecksum16(bytes(abc)), 16556);
    EXPECT_EQ(BsdChecksum16(bytes(hello)), 3762);
    EXPECT_EQ(AdditiveSum16(bytes(abc)), 97 + 98 + 99);
    std::array<std::uint8_t, 1024> ff{};
    ff.fill(0xFF);
    EXPECT_EQ(AdditiveSum16(ff), (1024 * 255) % 65536);

    const std::array<std::uint8_t, 11> words = {0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF,
                                                0xFF, 0xFF, 0x7F, 0x7F, 0x7F};
    EXPECT_EQ(WordSum32(words), 0x01020303u) << "wraps modulo 2^32 and skips the trailing 3 bytes";
}

} // namespace
} // namespace ostrel
