#include "payload/profile_table.h"

#include <algorithm>

namespace ostrel {

namespace {

struct GroupSpec {
    std::uint8_t firstRow;
    std::uint8_t byte4;
    std::uint16_t bodyLength;
};

// Group, first row, identification byte 4 and body length of the 24 groups.
constexpr std::array<GroupSpec, kProfileGroupCount> kGroups{{
    {0, 0x09, 2050},  {5, 0x07, 1926},  {10, 0x0C, 1658}, {13, 0x0F, 1734}, {17, 0x11, 1818},
    {22, 0x10, 1790}, {26, 0x12, 1706}, {29, 0x19, 1974}, {36, 0x0B, 2430}, {39, 0x0D, 2166},
    {41, 0x0D, 2266}, {45, 0x0E, 2702}, {52, 0x13, 2506}, {57, 0x16, 2278}, {62, 0x18, 2298},
    {66, 0x15, 2450}, {70, 0x1A, 2366}, {71, 0x17, 4082}, {74, 0x1B, 2534}, {79, 0x1C, 2646},
    {84, 0x1D, 4098}, {91, 0x1E, 2166}, {92, 0x1F, 2950}, {95, 0x21, 2766},
}};

// Identification bytes 1 and 2 of every row, in row order.
constexpr std::array<std::array<std::uint8_t, 2>, kProfileRowCount> kMakerDevice{{
    {0x6A, 0xBF}, {0xBF, 0x43}, {0x9D, 0x7D}, {0xC2, 0x11}, {0xEF, 0x31}, // group 0
    {0xBF, 0x44}, {0xEF, 0x32}, {0x9D, 0x7E}, {0xC2, 0x20}, {0xC2, 0x12}, // group 1
    {0xBF, 0x49}, {0x9D, 0x7C}, {0xC2, 0x10},                             // group 2
    {0xBF, 0x44}, {0xC2, 0x20}, {0xC2, 0x12}, {0x9D, 0x7E},               // group 3
    {0xBF, 0x44}, {0xC2, 0x12}, {0x9D, 0x7E}, {0xEF, 0x32}, {0xEF, 0x12}, // group 4
    {0xBF, 0x44}, {0xC2, 0x12}, {0x9D, 0x7E}, {0xEF, 0x12},               // group 5
    {0x9D, 0x7C}, {0xC2, 0x10}, {0xBF, 0x49},                             // group 6
    {0xBF, 0x44}, {0x9D, 0x7E}, {0xC2, 0x12}, {0xBF, 0x8D}, {0xEF, 0x12}, {0xEF, 0x32}, {0x1C, 0x12}, // 7
    {0xBF, 0x40}, {0xBF, 0x80}, {0xC2, 0x13},                                                         // 8
    {0xBF, 0x80}, {0xBF, 0x40},                                                                       // 9
    {0xEF, 0x14}, {0xBF, 0x41}, {0xC2, 0x14}, {0x01, 0x14},                                           // 10
    {0xEF, 0x14}, {0xC2, 0x14}, {0x01, 0x14}, {0xBF, 0x41}, {0x20, 0x15}, {0x1C, 0x14}, {0x8C, 0x14}, // 11
    {0xEF, 0x14}, {0xC2, 0x14}, {0xBF, 0x41}, {0x01, 0x14}, {0x20, 0x15},                             // 12
    {0xEF, 0x14}, {0xC2, 0x14}, {0xBF, 0x41}, {0x01, 0x14}, {0x1C, 0x14},                             // 13
    {0xEF, 0x14}, {0xC2, 0x14}, {0xBF, 0x41}, {0x01, 0x14},                                           // 14
    {0xEF, 0x14}, {0xC2, 0x14}, {0xBF, 0x41}, {0x01, 0x14},                                           // 15
    {0xBF, 0xC8},                                                                                     // 16
    {0x20, 0x15}, {0xBF, 0x41}, {0xEF, 0x15},                                                         // 17
    {0xBF, 0x41}, {0xEF, 0x14}, {0xC2, 0x14}, {0x1C, 0x14}, {0x8C, 0x14},                             // 18
    {0x01, 0x14}, {0x1C, 0x14}, {0xBF, 0x41}, {0xC2, 0x14}, {0xEF, 0x14},                             // 19
    {0xBF, 0x41}, {0xEF, 0x30}, {0xEF, 0x13}, {0x1C, 0x31}, {0x1C, 0x13}, {0xC2, 0x20}, {0xC2, 0x13}, // 20
    {0xEF, 0x14},                                                                                     // 21
    {0x1C, 0x14}, {0xC2, 0x14}, {0xEF, 0x14},                                                         // 22
    {0xC2, 0x14},                                                                                     // 23
}};

constexpr std::size_t GroupOfRow(std::size_t row) {
    std::size_t group = 0;
    while (group + 1 < kProfileGroupCount && kGroups[group + 1].firstRow <= row) {
        ++group;
    }
    return group;
}

constexpr std::array<ProfileRow, kProfileRowCount> BuildTable() {
    std::array<ProfileRow, kProfileRowCount> rows{};
    for (std::size_t r = 0; r < kProfileRowCount; ++r) {
        const GroupSpec& g = kGroups[GroupOfRow(r)];
        rows[r] = {kMakerDevice[r][0],
                   kMakerDevice[r][1],
                   0x00,
                   g.byte4,
                   static_cast<std::uint8_t>(g.bodyLength >> 8),
                   static_cast<std::uint8_t>(g.bodyLength & 0xFF)};
    }
    return rows;
}

constexpr std::size_t GroupStart(std::size_t group) {
    std::size_t start = 0;
    for (std::size_t g = 0; g < group; ++g) {
        start += kGroups[g].bodyLength;
    }
    return start;
}

static_assert(GroupStart(kProfileGroupCount) == kProfileBodiesSize);

} // namespace

const std::array<ProfileRow, kProfileRowCount> ProfileTable = BuildTable();

std::size_t ProfileGroup(std::size_t row) {
    return GroupOfRow(row);
}

const ProfileRow* FindProfile(std::span<const std::uint8_t, 4> id) {
    for (const ProfileRow& row : ProfileTable) {
        if (std::equal(id.begin(), id.end(), row.begin())) {
            return &row;
        }
    }
    return nullptr;
}

std::span<const std::uint8_t, kProfileBodiesSize> ProfileBodies() {
    // The bodies are our own build data: each group's body is a deterministic byte
    // stream (a small linear congruential sequence seeded by the group number), so
    // that a wrong offset or length shows up as different bytes.
    static const std::array<std::uint8_t, kProfileBodiesSize> bodies = [] {
        std::array<std::uint8_t, kProfileBodiesSize> b{};
        for (std::size_t g = 0; g < kProfileGroupCount; ++g) {
            std::uint32_t state = 0x4F535452u + static_cast<std::uint32_t>(g) * 0x9E3779B9u;
            const std::size_t start = GroupStart(g);
            for (std::size_t i = 0; i < kGroups[g].bodyLength; ++i) {
                state = state * 1664525u + 1013904223u;
                b[start + i] = static_cast<std::uint8_t>(state >> 24);
            }
        }
        return b;
    }();
    return bodies;
}

std::span<const std::uint8_t> ProfileBody(std::size_t row) {
    const std::size_t group = GroupOfRow(row);
    return ProfileBodies().subspan(GroupStart(group), kGroups[group].bodyLength);
}

} // namespace ostrel
