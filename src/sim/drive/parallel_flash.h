// A drive's parallel NOR flash as the MediaTek kernel driver reaches it, over the drive's
// flash chip: a part of the simulator's own table (parallel_parts.h) by its two ids. Type 0 parts write a
// 128-byte page at a time and erase it themselves in the cycle; type 1 parts program bytes
// that can only clear bits (new = old AND data) and are erased as a whole first. Some
// parts answer their ids only in the second id mode; in the first they read as the array.
// Faults: blocks that fail to write a number of times, bytes that read back wrong, an erase
// that fails. The chip under it is laid out in 128-byte sectors and pages.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <utility>

#include "sim/core/time.h"
#include "sim/drive/flash_chip.h"

namespace sim {

struct ParallelPartConfig {
    std::uint8_t maker = 0xBF;
    std::uint8_t device = 0xD8;
    std::uint8_t type = 1;                    // 0: page writes, 1: byte program after an erase
    bool secondIdModeOnly = false;            // the ids answer only in id mode 1
    Time pageWriteTime = 5 * kMillisecond;    // type 0: one 128-byte page
    Time byteProgramTime = 14 * kMicrosecond; // type 1: one byte
    Time chipEraseTime = 1 * kSecond;
    std::map<std::uint32_t, int> failingBlocks; // block address -> writes that fail (-1: every one)
    std::set<std::uint32_t> misreadBytes;       // read back with bit 0 flipped
    bool eraseFails = false;
};

class ParallelFlash {
public:
    static constexpr std::uint32_t kBlock = 128;

    ParallelFlash(FlashChip& chip, ParallelPartConfig config) : chip_(chip), config_(std::move(config)) {}

    const ParallelPartConfig& Config() const { return config_; }
    // The two ids in id mode 0 or 1.
    std::pair<std::uint8_t, std::uint8_t> Ids(int mode) const;
    // Reads; false beyond the part.
    bool Read(std::uint32_t address, std::span<std::uint8_t> out) const;
    // Writes one 128-byte block with the page-write (type 0) or the byte-program (type 1)
    // cycle; `busy` receives the time the part takes. False when the block fails to write.
    bool WriteBlock(int cycleType, std::uint32_t address, std::span<const std::uint8_t, kBlock> data,
                    Time& busy);
    bool EraseChip(Time& busy);

    int Writes() const { return writes_; }
    int Erases() const { return erases_; }

private:
    FlashChip& chip_;
    ParallelPartConfig config_;
    int writes_ = 0;
    int erases_ = 0;
};

} // namespace sim
