// The image scrambling of slots marked 'B': 1024 bytes of the image, one in each 1/1024
// of its length, XORed with key bytes. The operation is its own inverse, so the build
// tool scrambles and the flash worker descrambles with the same function and constants.
#pragma once

#include <cstdint>
#include <span>

namespace ostrel {

// Low bits of a key byte that pick the position inside its stride.
inline constexpr std::uint8_t ScrambleOffsetMask = 0x3F;
// Every CyclePeriod-th key (at the two hits) is replaced by the revision sum.
inline constexpr int ScrambleCyclePeriod = 9;
inline constexpr int ScrambleCycleHits[2] = {2, 7};

// XORs the image in place with `keyTable` (its first 1024 bytes) and the low 8 bits of
// `revisionSum`. Positions beyond the image (images shorter than 64 KiB) are skipped.
void Descramble(std::span<std::uint8_t> image, std::span<const std::uint8_t> keyTable,
                std::int32_t revisionSum);

inline void Scramble(std::span<std::uint8_t> image, std::span<const std::uint8_t> keyTable,
                     std::int32_t revisionSum) {
    Descramble(image, keyTable, revisionSum);
}

} // namespace ostrel
