// The flash chip table: the flash parts the serial-flash core recognises by the two
// identification bytes the part answers, with their interface, size and sector size.
// The program copies each row into its 80-byte form; the simulated drive builds its
// SPI part from a row, so both sides speak of the same parts.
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
};

extern const std::array<ChipTableRow, kChipTableRows> ChipTable;

} // namespace ostrel
