/*
 * Keeps a flash chip's bytes in a vector that starts at 0xFF and applies erases by sector and
 * programming by page. The constructor checks the geometry once, so Erase and Program can step by
 * sectorSize and pageSize without testing them for zero. Protection checks combine the boot area
 * with protected_, which holds the configured areas or, when none are configured, the boot area
 * alone. Bad pages and eraseCount_ are kept beside the cells as fault and counting state.
 */
#include "sim/drive/flash_chip.h"

#include <algorithm>
#include <stdexcept>

namespace sim {

FlashChip::FlashChip(const FlashChipConfig& config) : config_(config) {
    // Example: a 2 MiB size with 4096-byte sectors, 256-byte pages and a 0x10000 boot area passes,
    // since 0x10000 is 16 sectors; a 4000-byte sector fails because 4000 % 256 != 0.
    if (config.sectorSize == 0 || config.pageSize == 0 || config.size == 0 ||
        config.size % config.sectorSize != 0 || config.sectorSize % config.pageSize != 0 ||
        config.bootAreaSize % config.sectorSize != 0 || config.bootAreaSize > config.size) {
        throw std::invalid_argument(
            "flash chip: size, boot area and sectors must be whole sectors and pages");
    }
    for (const auto& [first, last] : config.protectedAreas) {
        // Areas are inclusive, so `last` must be below size.
        if (first > last || last >= config.size) {
            throw std::invalid_argument("flash chip: a protected area lies outside the chip");
        }
    }
    protected_ = config.protectedAreas;
    // Configured areas replace the boot-area default; even then IsProtected still checks the boot
    // area first.
    if (protected_.empty() && config.bootAreaSize > 0) {
        protected_.emplace_back(0, config.bootAreaSize - 1);
    }
    cells_.assign(config.size, 0xFF);
}

bool FlashChip::IsProtected(std::uint32_t address) const {
    if (address < config_.bootAreaSize) {
        return true;
    }
    for (const auto& [first, last] : protected_) {
        if (address >= first && address <= last) {
            return true;
        }
    }
    return false;
}

bool FlashChip::TouchesProtected(std::uint32_t first, std::uint32_t last) const {
    // Because the boot area starts at 0, a range with first <= last can touch it only if `first`
    // lies below bootAreaSize.
    if (first < config_.bootAreaSize) {
        return true;
    }
    for (const auto& [areaFirst, areaLast] : protected_) {
        // Overlap of two inclusive ranges: [0x20000, 0x20FFF] and [0x20800, 0x30000] overlap,
        // since 0x20000 <= 0x30000 and 0x20800 <= 0x20FFF.
        if (first <= areaLast && areaFirst <= last) {
            return true;
        }
    }
    return false;
}

void FlashChip::Load(std::span<const std::uint8_t> contents) {
    std::fill(cells_.begin(), cells_.end(), 0xFF);
    // Bytes past the end of `contents` stay 0xFF, and contents longer than the chip are cut off.
    std::copy_n(contents.begin(), std::min<std::size_t>(contents.size(), cells_.size()), cells_.begin());
}

void FlashChip::Erase(std::uint32_t address, std::uint32_t length) {
    if (length == 0 || address >= config_.size) {
        return;
    }
    // The sum is taken in 64 bits so that it cannot wrap, then clipped to the chip size.
    const std::uint32_t end = std::min<std::uint64_t>(std::uint64_t{address} + length, config_.size);
    // Rounds down to the start of the sector. Example with 0x1000-byte sectors: address 0x1100 and
    // length 0x100 give first = 0x1000 and end = 0x1200, so one sector, 0x1000-0x1FFF, is erased.
    const std::uint32_t first = address / config_.sectorSize * config_.sectorSize;
    for (std::uint32_t sector = first; sector < end; sector += config_.sectorSize) {
        std::fill_n(cells_.begin() + sector, config_.sectorSize, 0xFF);
        // Counts sectors erased, not calls.
        ++eraseCount_;
    }
}

void FlashChip::Program(std::uint32_t address, std::span<const std::uint8_t> data) {
    // Bytes beyond the chip are dropped; an address at or past the size leaves `end` below it, so
    // nothing is written.
    const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{address} + data.size(), config_.size);
    // Page by page: a bad page keeps its old bytes; the others take old AND new.
    for (std::uint64_t a = address; a < end;) {
        // The next page boundary, or `end`. With 0x100-byte pages, 0x20 bytes at 0x1F0 are done as
        // 0x1F0-0x1FF and then 0x200-0x20F.
        const std::uint64_t pageEnd =
            std::min<std::uint64_t>((a / config_.pageSize + 1) * config_.pageSize, end);
        if (badPages_.empty() || badPages_.count(static_cast<std::uint32_t>(a / config_.pageSize)) == 0) {
            // Through plain pointers, so that the compiler does the AND a vector at a time.
            std::uint8_t* cell = cells_.data() + a;
            const std::uint8_t* from = data.data() + (a - address);
            const std::size_t n = static_cast<std::size_t>(pageEnd - a);
            for (std::size_t i = 0; i < n; ++i) {
                // Example: programming 0xF0 over a stored 0x3C leaves 0x30.
                cell[i] &= from[i];
            }
        }
        a = pageEnd;
    }
}

std::uint8_t FlashChip::Read(std::uint32_t address) const {
    if (address >= config_.size) {
        return 0xFF;
    }
    // Checked after the size test, and only on chips configured with the window; the stored bytes
    // inside it are kept.
    if (config_.zeroWindow && address >= kZeroWindowStart && address <= kZeroWindowEnd) {
        return 0;
    }
    return cells_[address];
}

void FlashChip::AddBadPage(std::uint32_t address) {
    // Stores the page index, so any address inside the page marks the whole page.
    badPages_.insert(address / config_.pageSize);
}

} // namespace sim
