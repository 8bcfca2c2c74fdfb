// The simulator's own table of serial (SPI) flash parts, written from their datasheets: ids,
// size, erase granularity and opcodes, how the part names itself and programs, and its
// program and erase times, typical and maximum. The simulated drive builds its SPI part from
// a row here, never from the program's chip table, so that a wrong row in the program shows.
#pragma once

#include <cstdint>
#include <span>

#include "sim/core/time.h"

namespace sim {

// A time a datasheet gives as typical and maximum.
struct PartTime {
    Time typical;
    Time maximum;
};

struct SpiPartFacts {
    std::uint8_t maker;
    std::uint8_t device;
    std::uint32_t size;        // bytes
    std::uint32_t sectorSize;  // what `sectorErase` erases
    std::uint8_t sectorOpcode; // erases `sectorSize`
    std::uint8_t chipOpcode;   // whole-chip erase
    bool statusWriteEnable;    // EWSR (0x50) enables a status write (SST)
    const char* idStyle;       // as SpiPartConfig names them
    const char* programStyle;
    PartTime program; // one page (page parts), one byte or word (AAI parts)
    PartTime sectorErase;
    PartTime blockErase; // 0xD8 on 64 KiB
    PartTime chipErase;
    const char* name;
};

std::span<const SpiPartFacts> SpiParts();
// The part with these ids (the last row that has them); null when the table has none.
const SpiPartFacts* FindSpiPart(std::uint8_t maker, std::uint8_t device);

} // namespace sim
