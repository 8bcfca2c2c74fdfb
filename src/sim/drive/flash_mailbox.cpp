#include "sim/drive/flash_mailbox.h"

#include <algorithm>

namespace sim {

namespace {
constexpr std::uint16_t kBufferBase72 = 0x8800;
} // namespace

FlashMailbox::FlashMailbox(SpiFlash& part, FlashModeConfig config) : part_(part), config_(config) {}

std::uint8_t* FlashMailbox::Register(std::uint16_t address) {
    const std::uint16_t base = config_.status == 0x72 ? kBufferBase72 : 0;
    if (address < base || static_cast<std::size_t>(address - base) >= kBufferSize) {
        return nullptr;
    }
    return &buffer_[address - base];
}

void FlashMailbox::Command(std::uint8_t command, Time now) {
    if (command == 0x81) {
        leave_ = true;
        return;
    }
    if (hung_ || now < busyUntil_) {
        return; // a busy controller takes no command
    }
    if (config_.stopsAnsweringAfter && answered_ >= *config_.stopsAnsweringAfter) {
        hung_ = true;
        return;
    }
    ++answered_;
    Time busy = config_.commandTime;
    switch (command) {
    case 0x00: // read a register into the data register
        if (const std::uint8_t* r = Register(Address())) {
            data_ = *r;
        } else {
            data_ = 0;
        }
        break;
    case 0x01: // write the data latch into a register
        if (std::uint8_t* r = Register(Address())) {
            *r = latch_[3];
        }
        break;
    case 0x04: // transfer lengths; each controller orders the bytes its own way
        if (config_.status == 0x72) {
            writeCount_ = latch_[1] | (latch_[2] << 8);
            readCount_ = latch_[4] | (latch_[5] << 8);
        } else {
            writeCount_ = (latch_[1] << 8) | latch_[2];
            readCount_ = (latch_[4] << 8) | latch_[5];
        }
        break;
    case 0x05: { // run the SPI transfer: written bytes from register 0, read bytes after them
        const std::size_t write = std::min<std::size_t>(writeCount_, kBufferSize);
        const std::size_t read = std::min<std::size_t>(readCount_, kBufferSize - write);
        part_.Transfer(std::span<const std::uint8_t>(buffer_.data(), write),
                       std::span<std::uint8_t>(buffer_.data() + write, read), now);
        busy += static_cast<Time>(write + read) * config_.spiByteTime;
        break;
    }
    default:
        --answered_;
        return; // not a mailbox command: ignored
    }
    busyUntil_ = now + busy;
}

} // namespace sim
