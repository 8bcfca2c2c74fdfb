/*
 * Gives a parallel part's behaviour on top of a FlashChip: ids by mode, reads with injected bit
 * flips, 128-byte block writes and a whole-chip erase. WriteBlock and EraseChip report through
 * `busy` how long the part stays busy. Fault settings in the config are used up here, with the
 * fail count of each block in failingBlocks going down on each write.
 */
#include "sim/drive/parallel_flash.h"

#include <algorithm>
#include <vector>

namespace sim {

std::pair<std::uint8_t, std::uint8_t> ParallelFlash::Ids(int mode) const {
    // Any mode other than 1 then returns the first two bytes of the array instead of the ids.
    if (config_.secondIdModeOnly && mode != 1) {
        // Without the id sequence it understands, the part stays in read mode.
        const auto cells = chip_.Contents();
        return {cells[0], cells[1]};
    }
    return {config_.maker, config_.device};
}

bool ParallelFlash::Read(std::uint32_t address, std::span<std::uint8_t> out) const {
    // The whole range has to fit, so a read that runs past the end returns nothing.
    if (std::uint64_t{address} + out.size() > chip_.Size()) {
        return false;
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto at = static_cast<std::uint32_t>(address + i);
        out[i] = chip_.Read(at);
        if (config_.misreadBytes.contains(at)) {
            // Only the returned copy is flipped; the stored byte stays as it is.
            out[i] ^= 0x01;
        }
    }
    return true;
}

bool ParallelFlash::WriteBlock(int cycleType, std::uint32_t address,
                               std::span<const std::uint8_t, kBlock> data, Time& busy) {
    busy = 0;
    if (address % kBlock != 0 || std::uint64_t{address} + kBlock > chip_.Size()) {
        return false;
    }
    // Counts every write attempt, failed ones included.
    ++writes_;
    if (auto failing = config_.failingBlocks.find(address); failing != config_.failingBlocks.end()) {
        // A count of 0 lets the block write. A positive count fails that many writes (2: two
        // failures, then success), and a negative count never reaches 0, so every write fails. A
        // failure still takes the cycle's time and leaves the chip unchanged.
        if (failing->second != 0) {
            if (failing->second > 0) {
                --failing->second;
            }
            busy = config_.type == 0 ? config_.pageWriteTime : config_.byteProgramTime * kBlock;
            return false;
        }
    }
    // Only a type 0 part given cycle type 0 erases in the cycle; every other combination ANDs the
    // data over the old bytes. With the defaults a type 1 block takes 14 us * 128 = 1792 us.
    if (config_.type == 0 && cycleType == 0) {
        // The page-write cycle erases the page itself, then programs it.
        chip_.Erase(address, kBlock);
        busy = config_.pageWriteTime;
    } else {
        busy = config_.byteProgramTime * kBlock;
    }
    chip_.Program(address, data);
    return true;
}

bool ParallelFlash::EraseChip(Time& busy) {
    busy = config_.chipEraseTime;
    // A failed erase still reports chipEraseTime, but it is not counted in erases_ and the chip is
    // left unchanged.
    if (config_.eraseFails) {
        return false;
    }
    ++erases_;
    chip_.Erase(0, chip_.Size());
    return true;
}

} // namespace sim
