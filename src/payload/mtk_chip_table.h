// The parallel flash parts the kernel-driver engine recognises by the two ids the part
// answers: 70 rows of 52 bytes, the last the default for an unknown part. Type 0 parts
// write a page at a time and need no erase; type 1 parts are erased as a whole first.
// The simulated drive builds its parallel part from a row, so both sides speak of the
// same parts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ostrel {

inline constexpr std::size_t kMtkChipRows = 70;

struct MtkChipRow {
    std::uint8_t maker;
    std::uint8_t device;
    std::uint8_t type;
    std::uint8_t reserved;
    std::uint32_t size;      // bytes
    std::uint32_t blockSize; // not used
    char name[40];
};
static_assert(sizeof(MtkChipRow) == 52);

inline constexpr std::uint8_t kMtkPageWrite = 0; // type 0
inline constexpr std::uint8_t kMtkChipErase = 1; // type 1

extern const std::array<MtkChipRow, kMtkChipRows> MtkChipTable;

// The first row (before the default one) with both ids; the default row when none has them.
const MtkChipRow& FindMtkChip(std::uint8_t maker, std::uint8_t device);

} // namespace ostrel
