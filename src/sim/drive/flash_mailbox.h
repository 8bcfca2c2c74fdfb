// The drive controller's flash mode: once the drive has been switched into it, its IDE
// task file is a mailbox through which the host reads and writes the registers of the
// controller's SPI engine and runs SPI transfers on the flash part. Every mailbox
// command keeps the status busy for a moment and then shows the controller's flash-mode
// status byte (0x72 or 0x73 by controller; in the 0x72 controller the engine's buffer
// sits at register address 0x8800).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/drive/spi_flash.h"

namespace sim {

struct FlashModeConfig {
    std::uint8_t status = 0x72; // 0x71, 0x72 or 0x73
    // The controller's firmware takes a mailbox command in a couple of microseconds (a
    // small microcontroller answering a register access), about two port accesses' time.
    Time commandTime = 2 * kMicrosecond;
    Time spiByteTime = 1 * kMicrosecond;    // one byte on the SPI bus: an 8 MHz serial clock
    std::optional<int> stopsAnsweringAfter; // fault: mailbox commands answered before it hangs
};

class FlashMailbox {
public:
    static constexpr std::size_t kBufferSize = 1024;

    FlashMailbox(SpiFlash& part, FlashModeConfig config);

    // Register writes and reads come one port access at a time (millions in a flash), so
    // these stay inline; a command goes to Command.
    void Write(int reg, std::uint8_t value, Time now) {
        if (reg == 7) {
            Command(value, now);
        } else if (reg >= 1 && reg < 7) {
            latch_[reg] = value;
        }
    }
    std::uint8_t Read(int reg, Time now) const {
        if (reg == 7) {
            return hung_ || now < busyUntil_ ? kBusyStatus : config_.status;
        }
        return reg == 3 ? data_ : 0;
    }
    // The host asked to leave flash mode (command 0x81).
    bool LeaveRequested() const { return leave_; }

private:
    static constexpr std::uint8_t kBusyStatus = 0x80;

    std::uint16_t Address() const { return static_cast<std::uint16_t>((latch_[5] << 8) | latch_[4]); }
    std::uint8_t* Register(std::uint16_t address);
    void Command(std::uint8_t command, Time now);

    SpiFlash& part_;
    FlashModeConfig config_;
    std::array<std::uint8_t, 8> latch_{};
    std::array<std::uint8_t, kBufferSize> buffer_{};
    std::uint8_t data_ = 0; // what register 3 reads
    std::uint32_t writeCount_ = 0;
    std::uint32_t readCount_ = 0;
    Time busyUntil_ = 0;
    int answered_ = 0;
    bool hung_ = false;
    bool leave_ = false;
};

} // namespace sim
