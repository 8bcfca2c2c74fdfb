// A drive's serial NOR flash as its controller sees it: identification bytes, size,
// erase sectors, a boot area at address 0, and faults. Erasing sets bytes to 0xFF;
// programming can only clear bits (new = old AND data), so a write without an erase
// leaves the wrong bytes behind, as on the real part.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <span>
#include <utility>
#include <vector>

namespace sim {

struct FlashChipConfig {
    std::array<std::uint8_t, 4> id{0xC2, 0x14, 0x00, 0x21}; // as the drive reports it
    std::uint32_t size = 2 * 1024 * 1024;
    std::uint32_t sectorSize = 4096;
    std::uint32_t pageSize = 256;
    std::uint32_t bootAreaSize = 0x10000; // [0, bootAreaSize): written only by a commit that includes it
    bool zeroWindow = false;              // 0x2000-0x3FFF reads as zero through the drive
    // Areas (first and last address) that a commit without the boot area leaves alone and
    // that the drive reports to the updater. Empty: the boot area alone, when there is one.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> protectedAreas;
};

class FlashChip {
public:
    static constexpr std::uint32_t kZeroWindowStart = 0x2000;
    static constexpr std::uint32_t kZeroWindowEnd = 0x3FFF;

    // Throws std::invalid_argument for sizes that are not whole sectors and pages.
    explicit FlashChip(const FlashChipConfig& config);

    const FlashChipConfig& Config() const { return config_; }
    std::uint32_t Size() const { return config_.size; }

    // Sets the whole contents at once, as the factory left it.
    void Load(std::span<const std::uint8_t> contents);
    // The stored bytes as they are (no read window applied).
    std::span<const std::uint8_t> Contents() const { return cells_; }

    // Erases every sector that [address, address + length) touches.
    void Erase(std::uint32_t address, std::uint32_t length);
    // Programs `data` at `address`: each byte becomes old AND new. Bytes of a page
    // marked bad keep their old value.
    void Program(std::uint32_t address, std::span<const std::uint8_t> data);
    // What a read through the drive returns: the stored byte, or 0 inside the zero
    // window when the chip is configured with one.
    std::uint8_t Read(std::uint32_t address) const;

    // A page (the one holding `address`) that ignores programming from now on.
    void AddBadPage(std::uint32_t address);

    // The protected areas in effect (the configured ones, or the boot area).
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ProtectedAreas() const { return protected_; }
    // Whether a commit without the boot area must leave `address` alone.
    bool IsProtected(std::uint32_t address) const;
    // Whether it must leave some address of [first, last] alone.
    bool TouchesProtected(std::uint32_t first, std::uint32_t last) const;

    std::uint32_t EraseCount() const { return eraseCount_; }

private:
    FlashChipConfig config_;
    std::vector<std::uint8_t> cells_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> protected_;
    std::set<std::uint32_t> badPages_;
    std::uint32_t eraseCount_ = 0;
};

} // namespace sim
