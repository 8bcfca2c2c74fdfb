// The parallel NOR flash parts a simulated drive can carry for the MediaTek kernel driver,
// with their facts as their makers' datasheets give them: the two JEDEC ids, the size, the
// erase sector, how the part is written and how long that takes. The simulator keeps this
// table of its own, apart from the program's chip table, so that a wrong row there shows as
// a wrong outcome against these parts.
#pragma once

#include <cstdint>
#include <optional>

#include "sim/core/time.h"

namespace sim {

enum class ParallelWrite : std::uint8_t {
    Page,        // a page per write cycle, which erases the page itself first (no erase command)
    ByteProgram, // bytes that can only clear bits, after a sector or chip erase
};

// One kind of timing, typical or maximum.
struct ParallelTimes {
    Time pageWrite;   // Page parts: one page write cycle
    Time byteProgram; // ByteProgram parts: one byte
    Time chipErase;   // ByteProgram parts: the whole chip
};

struct ParallelPart {
    std::uint8_t maker;
    std::uint8_t device;
    std::uint32_t size;       // bytes
    std::uint32_t sectorSize; // the erase unit: the page of a Page part, the (main) sector otherwise
    ParallelWrite write;
    ParallelTimes typical;
    ParallelTimes maximum;
    const char* name;
};

// The part with these ids, if the table has it.
std::optional<ParallelPart> FindParallelPart(std::uint8_t maker, std::uint8_t device);

} // namespace sim
