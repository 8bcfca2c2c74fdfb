// The flash profiles the program sends a drive before its image: small controller
// programs, one per flash family, picked by the four identification bytes of the
// drive's flash chip. Read-only build data, shared by every worker.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace ostrel {

constexpr std::size_t kProfileRowCount = 96;
constexpr std::size_t kProfileGroupCount = 24;
constexpr std::size_t kProfileRowSize = 6;
constexpr std::size_t kProfileBodiesSize = 57360;

// One row: identification bytes 1-4, then the body length, most significant byte
// first. The same six bytes head the profile packet sent to the drive.
using ProfileRow = std::array<std::uint8_t, kProfileRowSize>;

extern const std::array<ProfileRow, kProfileRowCount> ProfileTable;

inline std::uint16_t ProfileBodyLength(const ProfileRow& row) {
    return static_cast<std::uint16_t>((row[4] << 8) | row[5]);
}

// The group (0..23) a row's body belongs to.
std::size_t ProfileGroup(std::size_t row);

// The first row whose identification bytes equal `id`; null when none does.
const ProfileRow* FindProfile(std::span<const std::uint8_t, 4> id);

// The bodies of groups 0..23 one after another.
std::span<const std::uint8_t, kProfileBodiesSize> ProfileBodies();
// The body of the group of `row` (its length is the row's body length).
std::span<const std::uint8_t> ProfileBody(std::size_t row);

} // namespace ostrel
