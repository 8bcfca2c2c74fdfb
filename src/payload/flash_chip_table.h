// The flash chip table: the flash parts the serial-flash core recognises by the two
// identification bytes the part answers, with their interface, size and sector size, and
// for each serial part the worst cases of its longest erase (whole chip) and of one page
// program, in milliseconds, from its datasheet. The core's status waits last these worst
// cases times kChipWaitMargin (here, the one place the margin is kept).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ostrel {

inline constexpr std::size_t kChipTableRows = 120;
inline constexpr std::size_t kChipTableRowSize = 80;
inline constexpr std::size_t kChipNameRoom = kChipTableRowSize - 16;

// Interface types of a row.
inline constexpr std::uint8_t kChipParallelPageWrite = 0;
inline constexpr std::uint8_t kChipParallel = 1;
inline constexpr std::uint8_t kChipSerial = 2;

struct ChipTableRow {
    std::uint8_t maker;
    std::uint8_t device;
    std::uint8_t interface;
    std::uint32_t size;                  // bytes
    std::uint32_t sectorSize;            // bytes
    std::array<std::uint8_t, 3> opcodes; // block erase, chip erase, status-write enable; 0xFF none
    const char* name;
    std::uint32_t eraseMaxMs = 0;   // serial parts: the whole-chip erase's datasheet maximum
    std::uint32_t programMaxMs = 0; // serial parts: one page's (or AAI byte's) program maximum
};

// The status waits of erase and programming last the part's worst case times this margin.
inline constexpr std::uint32_t kChipWaitMargin = 2;

extern const std::array<ChipTableRow, kChipTableRows> ChipTable;

} // namespace ostrel
