// A serial (SPI) NOR flash part as the drive controller's SPI engine sees it, over the
// drive's flash chip: one transfer is one chip-select period, bytes out then bytes in.
// The part is strict, as a real one: erase and program need the write-enable latch and
// clear it; while busy it answers only read-status; programming only clears bits; a page
// program wraps within its page; a command of the wrong length is ignored. Which id
// commands it answers, its program commands and its timings follow its maker.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "sim/core/time.h"
#include "sim/drive/flash_chip.h"

namespace sim {

struct SpiPartConfig {
    std::uint8_t maker = 0xC2;
    std::uint8_t device = 0x14;
    std::uint32_t size = 2 * 1024 * 1024;
    std::uint32_t sectorSize = 64 * 1024;
    std::uint8_t sectorErase = 0x20; // erases `sectorSize`
    std::uint8_t chipErase = 0xC7;
    bool statusWriteEnable = false; // EWSR (0x50) enables a status write, as on SST parts
    // How the part names itself: "vendor" answers 0x90 and 0xAB after a 3-byte address
    // (maker, device, repeated); "signature" answers 0xAB with one signature byte after
    // three dummy bytes; "jedec" answers 0x9F with maker, type, device; "atmel" answers
    // 0x15 after a 3-byte address.
    std::string idStyle = "vendor";
    // Programming: "page" (0x02, up to 256 bytes); "byte-aai" (0x02 one byte, 0xAF
    // auto-address-increment one byte at a time); "word-aai" (0x02 one byte, 0xAD two bytes).
    std::string programStyle = "page";
    Time pageProgramTime = 1400 * kMicrosecond;
    Time byteProgramTime = 10 * kMicrosecond;
    Time sectorEraseTime = 60 * kMillisecond;
    Time blockEraseTime = 700 * kMillisecond; // 0xD8, 64 KiB
    Time chipEraseTime = 1500 * kMillisecond;
    Time statusWriteTime = 10 * kMillisecond;
    bool neverReady = false;                     // fault: busy for ever after its first erase or program
    std::optional<std::uint32_t> misreadAddress; // fault: this byte reads back with bit 0 flipped
};

// A part as the simulator's own part table (spi_parts.h) describes it, with its datasheet's
// typical times, or its maximum ones when `maximumTimes` is set. None when the table has no
// part with these ids.
std::optional<SpiPartConfig> SpiPartFromTable(std::uint8_t maker, std::uint8_t device,
                                              bool maximumTimes = false);

class SpiFlash {
public:
    // Reports what the part did worth showing ("erase", "program", ...) with its opcode,
    // address and length.
    using Reporter = std::function<void(const char* what, std::uint8_t opcode, std::uint32_t address,
                                        std::uint32_t length)>;

    SpiFlash(FlashChip& chip, SpiPartConfig config);

    const SpiPartConfig& Config() const { return config_; }
    void SetReporter(Reporter reporter) { report_ = std::move(reporter); }

    // One chip-select period at time `now`: `out` is clocked out, then `in` is read.
    void Transfer(std::span<const std::uint8_t> out, std::span<std::uint8_t> in, Time now);
    std::uint8_t Status(Time now) const;
    bool Busy(Time now) const;

    static constexpr std::uint8_t kBusy = 0x01;
    static constexpr std::uint8_t kWel = 0x02;
    static constexpr std::uint8_t kAai = 0x40;

private:
    void Erase(std::uint8_t opcode, std::uint32_t address, std::uint32_t length, Time duration, Time now);
    void Program(std::uint8_t opcode, std::uint32_t address, std::span<const std::uint8_t> data, Time now);
    void Answer(std::span<const std::uint8_t> stream, std::size_t skip, std::span<std::uint8_t> in) const;
    bool Protected(std::uint32_t first, std::uint32_t last) const;

    FlashChip& chip_;
    SpiPartConfig config_;
    Reporter report_;
    std::uint8_t status_ = 0; // WEL and the block-protection bits; busy comes from busyUntil_
    Time busyUntil_ = 0;
    bool statusWriteEnabled_ = false;
    bool aai_ = false;
    std::uint32_t aaiAddress_ = 0;
    bool stuck_ = false;
};

} // namespace sim
