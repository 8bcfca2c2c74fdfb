/*
 * Simulates a serial NOR flash part on top of a FlashChip, treating each Transfer as one opcode
 * followed by address and data bytes. Read-status is answered at any time. While an erase, program
 * or status write is pending, every other command is ignored, and while AAI mode is on only its
 * own commands are heard. Otherwise the opcode is decoded in a fixed order: latch and status
 * commands, reads, id commands, then erase and program. Erase and Program share the write-enable
 * latch and protection bits in status_ and the busy deadline in busyUntil_ and stuck_.
 */
#include "sim/drive/spi_flash.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "sim/drive/spi_parts.h"

namespace sim {

namespace {

// Fixed command opcodes. The sector and chip erase opcodes come from the configuration instead, so
// each part can use its own.
constexpr std::uint8_t kWriteEnable = 0x06;
constexpr std::uint8_t kWriteDisable = 0x04;
constexpr std::uint8_t kReadStatus = 0x05;
constexpr std::uint8_t kWriteStatus = 0x01;
constexpr std::uint8_t kEnableStatusWrite = 0x50;
constexpr std::uint8_t kRead = 0x03;
constexpr std::uint8_t kFastRead = 0x0B;
constexpr std::uint8_t kPageProgram = 0x02;
constexpr std::uint8_t kByteAai = 0xAF;
constexpr std::uint8_t kWordAai = 0xAD;
constexpr std::uint8_t kBlockErase = 0xD8;
constexpr std::uint8_t kJedecChipErase = 0xC7;
constexpr std::uint8_t kProtectionBits = 0x1C; // BP0-BP2
// A page program wraps within kPage bytes. The 0xD8 block erase always covers kBlock bytes and is
// refused on parts smaller than that.
constexpr std::uint32_t kPage = 256;
constexpr std::uint32_t kBlock = 64 * 1024;

// Reads the 24-bit address in bytes 1 to 3, most significant byte first: {op, 0x01, 0x23, 0x45}
// gives 0x012345. Callers check that out holds at least four bytes.
std::uint32_t Address(std::span<const std::uint8_t> out) {
    return (std::uint32_t{out[1]} << 16) | (std::uint32_t{out[2]} << 8) | out[3];
}

} // namespace

// Copies the table row's geometry, opcodes and styles. statusWriteTime, neverReady and
// misreadAddress keep their SpiPartConfig defaults.
std::optional<SpiPartConfig> SpiPartFromTable(std::uint8_t maker, std::uint8_t device, bool maximumTimes) {
    const SpiPartFacts* found = FindSpiPart(maker, device);
    if (found == nullptr) {
        return std::nullopt;
    }
    const auto pick = [maximumTimes](const PartTime& time) {
        return maximumTimes ? time.maximum : time.typical;
    };
    SpiPartConfig part;
    part.maker = maker;
    part.device = device;
    part.size = found->size;
    part.sectorSize = found->sectorSize;
    part.sectorErase = found->sectorOpcode;
    part.chipErase = found->chipOpcode;
    part.statusWriteEnable = found->statusWriteEnable;
    part.idStyle = found->idStyle;
    part.programStyle = found->programStyle;
    // The row has a single program time, which covers a page on page parts and a byte or word on
    // AAI parts, so both time fields take it.
    part.pageProgramTime = pick(found->program);
    part.byteProgramTime = pick(found->program);
    part.sectorEraseTime = pick(found->sectorErase);
    part.blockEraseTime = pick(found->blockErase);
    part.chipEraseTime = pick(found->chipErase);
    return part;
}

SpiFlash::SpiFlash(FlashChip& chip, SpiPartConfig config) : chip_(chip), config_(std::move(config)) {}

// Once a neverReady part has started a timed operation, stuck_ keeps it busy whatever the time.
bool SpiFlash::Busy(Time now) const {
    return stuck_ || now < busyUntil_;
}

// The busy and AAI bits are not stored in status_. They are worked out on each read from the
// deadline and from aai_.
std::uint8_t SpiFlash::Status(Time now) const {
    std::uint8_t status = status_;
    if (Busy(now)) {
        status |= kBusy;
    }
    if (aai_) {
        status |= kAai;
    }
    return status;
}

bool SpiFlash::Protected(std::uint32_t first, std::uint32_t last) const {
    (void)first;
    (void)last;
    // Any block-protection bit guards the whole part (the bits are cleared before writing).
    return (status_ & kProtectionBits) != 0;
}

// Copies stream into in starting at index skip and pads with 0xFF past its end. With skip 3 and a
// 16-byte stream, in[0] gets stream[3], and in[13] onward get 0xFF.
void SpiFlash::Answer(std::span<const std::uint8_t> stream, std::size_t skip,
                      std::span<std::uint8_t> in) const {
    for (std::size_t i = 0; i < in.size(); ++i) {
        const std::size_t at = skip + i;
        in[i] = at < stream.size() ? stream[at] : 0xFF;
    }
}

void SpiFlash::Transfer(std::span<const std::uint8_t> out, std::span<std::uint8_t> in, Time now) {
    std::fill(in.begin(), in.end(), 0xFF); // nobody drives the data-out line: it floats high
    if (out.empty()) {
        return;
    }
    const std::uint8_t opcode = out[0];
    // For {0x90, a, a, a}, skip is 3, so the answer starts just after the three address slots of
    // the id stream.
    const std::size_t skip = out.size() - 1; // bytes the part sent while the host was writing
    if (opcode == kReadStatus) {
        for (auto& byte : in) {
            byte = Status(now);
        }
        return;
    }
    if (Busy(now)) {
        return; // only read-status is heard while busy
    }
    // In AAI mode only two things are heard: write-disable, which ends the mode and drops the
    // latch, and a continuation of the right length (opcode plus one byte, or two for word-aai).
    // Everything else is dropped, including read and id commands.
    if (aai_) {
        const bool word = config_.programStyle == "word-aai";
        const std::uint8_t aaiOpcode = word ? kWordAai : kByteAai;
        if (opcode == kWriteDisable) {
            aai_ = false;
            status_ &= static_cast<std::uint8_t>(~kWel);
        } else if (opcode == aaiOpcode && out.size() == (word ? 3u : 2u)) {
            // Program sees aai_ set and so keeps the latch on for the next continuation.
            Program(opcode, aaiAddress_, out.subspan(1), now);
            aaiAddress_ += static_cast<std::uint32_t>(out.size() - 1);
        }
        return;
    }
    switch (opcode) {
    case kWriteEnable:
        if (out.size() == 1) {
            status_ |= kWel;
        }
        return;
    case kWriteDisable:
        if (out.size() == 1) {
            status_ &= static_cast<std::uint8_t>(~kWel);
        }
        return;
    case kEnableStatusWrite:
        if (out.size() == 1 && config_.statusWriteEnable) {
            statusWriteEnabled_ = true;
        }
        return;
    case kWriteStatus:
        // Needs the latch or a prior EWSR. The new status keeps only the protection bits, so
        // accepting it also clears WEL and uses up the EWSR grant.
        if (out.size() == 2 && ((status_ & kWel) != 0 || statusWriteEnabled_)) {
            status_ = static_cast<std::uint8_t>(out[1] & kProtectionBits);
            statusWriteEnabled_ = false;
            busyUntil_ = now + config_.statusWriteTime;
            stuck_ = config_.neverReady;
            if (report_) {
                report_("status-write", opcode, out[1], 1);
            }
        }
        return;
    case kRead:
    case kFastRead: {
        const std::size_t head = opcode == kRead ? 4 : 5; // the fast read's dummy byte
        if (out.size() > head) {
            return; // data written into a read: the part ignores the rest
        }
        if (out.size() < 4) {
            return;
        }
        std::uint32_t address = Address(out);
        // Only the opcode and address bytes may be sent. For a 4-byte fast read waitBytes is 1, so
        // in[0] is the dummy slot and stays 0xFF while data starts at in[1].
        const std::size_t waitBytes = head - out.size(); // address or dummy bytes still to clock
        for (std::size_t i = 0; i < in.size(); ++i) {
            if (i < waitBytes) {
                continue;
            }
            // Reads wrap at the part size: on a 2 MiB part, reading from 0x1FFFFF returns that
            // byte and then byte 0.
            const std::uint32_t at = address % config_.size;
            in[i] = chip_.Read(at);
            if (config_.misreadAddress && *config_.misreadAddress == at) {
                in[i] ^= 0x01;
            }
            ++address;
        }
        return;
    }
    default:
        break;
    }

    // Identification.
    const std::array<std::uint8_t, 16> vendorStream{
        0xFF,           0xFF,          0xFF,           config_.maker, config_.device, config_.maker,
        config_.device, config_.maker, config_.device, config_.maker, config_.device, config_.maker,
        config_.device, config_.maker, config_.device, config_.maker};
    // The vendor stream holds three 0xFF bytes for the address slots, then maker and device
    // alternating. A signature stream has the device byte after the same three slots, and a JEDEC
    // answer starts at once.
    if ((config_.idStyle == "vendor" && (opcode == 0x90 || opcode == 0xAB)) ||
        (config_.idStyle == "atmel" && opcode == 0x15)) {
        Answer(vendorStream, skip, in);
        return;
    }
    if (config_.idStyle == "signature" && opcode == 0xAB) {
        std::array<std::uint8_t, 16> stream{};
        stream.fill(config_.device);
        stream[0] = stream[1] = stream[2] = 0xFF;
        Answer(stream, skip, in);
        return;
    }
    if (config_.idStyle == "jedec" && opcode == 0x9F) {
        const std::array<std::uint8_t, 3> stream{config_.maker, 0x20, config_.device};
        Answer(stream, skip, in);
        return;
    }

    // Erase and program: each needs the write-enable latch, and clears it when accepted.
    if ((status_ & kWel) == 0) {
        return;
    }
    const bool sst = config_.programStyle != "page";
    if (out.size() == 1 &&
        (opcode == config_.chipErase || opcode == kJedecChipErase || (sst && opcode == 0x60))) {
        Erase(opcode, 0, config_.size, config_.chipEraseTime, now);
        return;
    }
    // The sector erase is tested first, so a part whose sector opcode is 0xD8 erases sectorSize
    // rather than kBlock.
    if (out.size() == 4 && opcode == config_.sectorErase) {
        Erase(opcode, Address(out) % config_.size, config_.sectorSize, config_.sectorEraseTime, now);
        return;
    }
    if (out.size() == 4 && opcode == kBlockErase && config_.size >= kBlock) {
        Erase(opcode, Address(out) % config_.size, kBlock, config_.blockEraseTime, now);
        return;
    }
    // On AAI-style parts this opcode takes exactly one data byte. Any other length returns without
    // calling Program, so the latch stays set.
    if (opcode == kPageProgram && out.size() > 4) {
        if (config_.programStyle == "page") {
            Program(opcode, Address(out) % config_.size, out.subspan(4), now);
        } else if (out.size() == 5) {
            Program(opcode, Address(out) % config_.size, out.subspan(4), now);
        }
        return;
    }
    // aai_ is set before Program so the latch survives into the continuation commands. aaiAddress_
    // then points just past the one or two bytes written.
    if ((config_.programStyle == "byte-aai" && opcode == kByteAai && out.size() == 5) ||
        (config_.programStyle == "word-aai" && opcode == kWordAai && out.size() == 6)) {
        aai_ = true;
        aaiAddress_ = Address(out) % config_.size;
        Program(opcode, aaiAddress_, out.subspan(4), now);
        aaiAddress_ += static_cast<std::uint32_t>(out.size() - 4);
        if (report_) {
            report_("aai", opcode, Address(out), 0);
        }
    }
}

void SpiFlash::Erase(std::uint8_t opcode, std::uint32_t address, std::uint32_t length, Time duration,
                     Time now) {
    // The latch is dropped before the protection check, so a refused erase still uses it up and
    // leaves the part idle.
    status_ &= static_cast<std::uint8_t>(~kWel);
    // Aligns down to the erase unit: with a 4096-byte sector, address 0x12345 gives first 0x12000.
    const std::uint32_t first = address / length * length;
    if (Protected(first, first + length - 1)) {
        return;
    }
    chip_.Erase(first, length);
    busyUntil_ = now + duration;
    stuck_ = config_.neverReady;
    if (report_) {
        report_("erase", opcode, first, length);
    }
}

void SpiFlash::Program(std::uint8_t opcode, std::uint32_t address, std::span<const std::uint8_t> data,
                       Time now) {
    if (!aai_) {
        status_ &= static_cast<std::uint8_t>(~kWel);
    }
    if (Protected(address, address)) {
        return;
    }
    // The page path runs only for opcode 0x02 on page parts. A one-byte 0x02 on an AAI part takes
    // the byte path below.
    if (opcode == kPageProgram && config_.programStyle == "page") {
        // Bytes past the page's end wrap to its start; only the last 256 sent count.
        if (data.size() > kPage) {
            data = data.subspan(data.size() - kPage);
        }
        // Example: address 0x1F0 with 20 bytes writes 16 bytes to 0x1F0-0x1FF, then wraps the last
        // 4 to 0x100-0x103.
        const std::uint32_t page = address / kPage * kPage;
        std::uint32_t column = address % kPage;
        for (const std::uint8_t byte : data) {
            chip_.Program(page + column, std::span<const std::uint8_t>(&byte, 1));
            column = (column + 1) % kPage;
        }
        busyUntil_ = now + config_.pageProgramTime;
        if (report_) {
            report_("program", opcode, address, static_cast<std::uint32_t>(data.size()));
        }
    } else {
        // Bytes go to consecutive addresses that wrap at the part size. One byteProgramTime covers
        // the whole call, whether it wrote one byte or a word.
        for (std::size_t i = 0; i < data.size(); ++i) {
            chip_.Program((address + static_cast<std::uint32_t>(i)) % config_.size,
                          std::span<const std::uint8_t>(&data[i], 1));
        }
        busyUntil_ = now + config_.byteProgramTime;
    }
    // Erase and status write assign stuck_, but this line only ever sets it and never clears it.
    stuck_ = stuck_ || config_.neverReady;
}

} // namespace sim
