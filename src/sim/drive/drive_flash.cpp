/*
 * Simulates the drive's flash and its update paths. Buffered chunks follow a profile packet and
 * are committed per bank; a download commit, unlocked offset writes, packaged blocks and tray-open
 * blocks are the other paths. Each path collects data in the drive's buffer and ends in Commit.
 * Commit programs the chip sector by sector, records the commit and computes a busy time. It then
 * clears every unlock and restarts the drive, taking the revision from the new contents. The state
 * that the calls share enforces their order. It includes loaded ends, the chunk bank, the last
 * committed bank, the next block index, the sequence block and the unlock flags. A separate seed,
 * challenge and response exchange counts passed and failed handshakes.
 */
#include "sim/drive/drive_flash.h"

#include <algorithm>
#include <limits>

#include "payload/firmware_layout.h"
#include "payload/profile_table.h"
#include "payload/vendor_values.h"
#include "sim/drive/drive_command_set.h"
#include "sim/drive/drive_expectations.h"

namespace sim {

namespace {

constexpr Sense kSequenceError{5, 0x2C, 0x00}; // command sequence error
constexpr Sense kWriteError{3, 0x0C, 0x00};    // the flash did not take the data
// Serial flash of the drives' era: a 4 KiB sector erases in about 60 ms, a 256-byte
// page programs in about 1.4 ms.
constexpr Time kSectorEraseTime = 60 * kMillisecond;
constexpr Time kPageProgramTime = 1400 * kMicrosecond;
// Four identification bytes, then the big-endian body length in bytes 4 and 5.
constexpr std::size_t kProfileHeaderSize = 6;

// Big-endian 32-bit read from four bytes.
std::uint32_t Be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Big-endian 32-bit write into four bytes.
void PutBe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

} // namespace

// Bad pages go onto the chip before anything is programmed. damagedLeft_ starts at the configured
// count of corruptions.
DriveFlash::DriveFlash(const DriveFlashConfig& config) : config_(config), chip_(config.chip) {
    for (std::uint32_t address : config.badPages) {
        chip_.AddBadPage(address);
    }
    damagedLeft_ = config.damagedTimes;
    if (config.parallel) {
        parallel_ = std::make_unique<ParallelFlash>(chip_, *config.parallel);
    }
}

// Callers check the bounds first, because Store does none. If the configured damaged address falls
// inside the written range and corruptions remain, that byte is inverted. Example: offset 0x100
// and 0x100 bytes hit address 0x1FF. The count is decremented only while it is positive.
void DriveFlash::Store(std::vector<std::uint8_t>& buffer, std::uint32_t offset,
                       std::span<const std::uint8_t> data) {
    std::copy(data.begin(), data.end(), buffer.begin() + offset);
    if (config_.damagedAddress && *config_.damagedAddress >= offset &&
        *config_.damagedAddress - offset < data.size() && damagedLeft_ != 0) {
        buffer[*config_.damagedAddress] ^= 0xFF;
        if (damagedLeft_ > 0) {
            --damagedLeft_;
        }
    }
}

// Control 0x00 stores a data chunk and extends the loaded end. Any other control value ends a
// profile packet. On a banked drive, no write may reach past one bank.
Sense DriveFlash::WriteChunk(DriveCommandSet& drive, std::uint32_t offset, std::span<const std::uint8_t> data,
                             std::uint8_t control, std::uint8_t bank) {
    auto& buffer = drive.State().buffer;
    const std::uint64_t end = std::uint64_t{offset} + data.size();
    const std::uint64_t limit =
        config_.banked ? std::min<std::size_t>(kBankSize, buffer.size()) : buffer.size();
    if (end > limit) {
        return sense::kInvalidField;
    }
    // The chunks of one load all name the bank they are for.
    if (control == 0x00 && chunkBank_ && *chunkBank_ != bank) {
        return sense::kInvalidField;
    }
    Store(buffer, offset, data);
    if (control == 0x00) {
        chunkBank_ = bank;
        loadedEnd_ = std::max(loadedEnd_, static_cast<std::uint32_t>(end));
        return sense::kNone;
    }
    // Control 0x7F: the profile packet is complete at the start of the buffer.
    loadedEnd_ = 0;
    chunkBank_.reset();
    profileLoaded_ = false;
    // The packet runs from the buffer's start to this write's end, so earlier chunks at lower
    // offsets are part of it.
    const std::span<const std::uint8_t> packet(buffer.data(), static_cast<std::size_t>(end));
    // The packet is always refused here; CommitBuffer then waives the profile requirement instead.
    if (config_.skipProfile) {
        return sense::kInvalidParameter;
    }
    // Only a packet of exactly 16 zero bytes is accepted.
    if (config_.blankProfile) {
        if (packet.size() != 16 ||
            std::any_of(packet.begin(), packet.end(), [](std::uint8_t b) { return b != 0; })) {
            return sense::kInvalidParameter;
        }
        profileLoaded_ = true;
        return sense::kNone;
    }
    // The header must name this drive's own flash, with the body its row gives it.
    const auto& id = chip_.Config().id;
    if (packet.size() < kProfileHeaderSize || !std::equal(id.begin(), id.end(), packet.begin())) {
        return sense::kInvalidParameter;
    }
    const ExpectedProfileRow* row = ExpectedProfile(std::span<const std::uint8_t, 4>(id.data(), 4));
    // Example: a body length of 1926 (0x0786) needs 0x07 in byte 4 and 0x86 in byte 5.
    if (row == nullptr || packet[4] != (row->bodyLength >> 8) || packet[5] != (row->bodyLength & 0xFF)) {
        return sense::kInvalidParameter;
    }
    // Odd lengths are padded to even with one trailing zero. A length of 5 would need 6 body
    // bytes, the last of them 0.
    const std::size_t padded = row->bodyLength + (row->bodyLength % 2);
    const auto body = ostrel::ProfileBodies().subspan(ExpectedBodyOffset(*row), row->bodyLength);
    if (packet.size() != kProfileHeaderSize + padded ||
        !std::equal(body.begin(), body.end(), packet.begin() + kProfileHeaderSize) ||
        (padded != row->bodyLength && packet.back() != 0)) {
        return sense::kInvalidParameter;
    }
    profileLoaded_ = true;
    return sense::kNone;
}

// Walks each sector that [address, end) touches, starting from address rounded down to a sector
// boundary. Example with 4096-byte sectors, address 0x1800 and 0x2000 bytes: 0x1000 is partial,
// 0x2000 is whole and 0x3000 is partial. Sectors whose new contents equal the old are neither
// erased nor programmed. The result is false only when a read-back check finds a mismatch.
bool DriveFlash::Program(std::uint32_t address, std::span<const std::uint8_t> source, bool includeBootArea) {
    const std::uint32_t sectorSize = chip_.Config().sectorSize;
    const std::uint32_t end = address + static_cast<std::uint32_t>(source.size());
    std::vector<std::uint8_t> sector(sectorSize);
    bool good = true;
    for (std::uint32_t start = address / sectorSize * sectorSize; start < end; start += sectorSize) {
        const auto old = chip_.Contents().subspan(start, sectorSize);
        const std::uint32_t first = std::max(start, address);
        const std::uint32_t last = std::min(start + sectorSize, end); // one past
        // A sector counts as free when the boot area is included or its written range touches no
        // protected address.
        const bool free = includeBootArea || !chip_.TouchesProtected(first, last - 1);
        if (free && first == start && last == start + sectorSize) {
            // The whole sector comes from the source: programmed straight from it.
            const auto data = source.subspan(first - address, sectorSize);
            if (std::equal(data.begin(), data.end(), old.begin())) {
                continue;
            }
            chip_.Erase(start, sectorSize);
            chip_.Program(start, data);
            good = good && (!config_.checksProgram ||
                            std::equal(data.begin(), data.end(), chip_.Contents().begin() + start));
            continue;
        }
        // Partial or protected sectors start from the old contents, so bytes outside the written
        // range survive the erase.
        std::copy(old.begin(), old.end(), sector.begin());
        if (free) {
            std::copy(source.begin() + (first - address), source.begin() + (last - address),
                      sector.begin() + (first - start));
        } else {
            // Protected bytes keep their old values, and only unprotected ones take the source.
            for (std::uint32_t a = first; a < last; ++a) {
                if (!chip_.IsProtected(a)) {
                    sector[a - start] = source[a - address];
                }
            }
        }
        if (std::equal(sector.begin(), sector.end(), old.begin())) {
            continue;
        }
        chip_.Erase(start, sectorSize);
        chip_.Program(start, sector);
        // The controller reads back what it programmed (unless it is one that does not).
        good = good && (!config_.checksProgram ||
                        std::equal(sector.begin(), sector.end(), chip_.Contents().begin() + start));
    }
    return good;
}

// The commit is recorded, unlocks cleared and the drive restarted even when programming fails;
// only the returned sense differs.
Sense DriveFlash::Commit(DriveCommandSet& drive, FlashCommit commit, std::span<const std::uint8_t> source,
                         Time now, Time& busy) {
    const bool good = Program(commit.address, source, commit.includeBootArea);
    commits_.push_back(commit);
    busy = ProgramTime(static_cast<std::uint32_t>(source.size()));
    EndUnlock();

    // A drive configured not to come back stays busy until the largest Time value.
    RestartFromFlash(drive,
                     config_.comesBack ? now + busy + config_.readyTime : std::numeric_limits<Time>::max());
    return good ? sense::kNone : kWriteError;
}

// Looks only at aligned positions, and the first position holding the template header supplies the
// 4-byte revision. With no match the revision is an empty string. CommitDownload then needs an
// active download.
void DriveFlash::RestartFromFlash(DriveCommandSet& drive, Time until) {
    revision_ = std::string();
    const auto cells = chip_.Contents();
    for (std::size_t at = 0; at + ostrel::kInquiryTemplateSize <= cells.size();
         at += ostrel::kInquiryTemplateAlign) {
        if (std::equal(ostrel::kInquiryTemplateHeader.begin(), ostrel::kInquiryTemplateHeader.end(),
                       cells.begin() + at)) {
            const auto* text = cells.data() + at + ostrel::kInquiryTemplateRevision;
            revision_ = std::string(text, text + 4);
            break;
        }
    }
    drive.State().flashRevision = revision_;
    drive.Restart(until);
}

Sense DriveFlash::UnlockFlashMode(std::span<const std::uint8_t, 3> value) {
    if (!std::equal(value.begin(), value.end(), ostrel::kFlashModeUnlock.begin())) {
        return sense::kInvalidField;
    }
    flashModeUnlocked_ = true;
    return sense::kNone;
}

// The time follows from the length alone, rounded up to whole sectors, including sectors Program
// skips as unchanged. Example: 10000 bytes with 4096-byte sectors and 256-byte pages make 3
// sectors. Each takes 60 ms + 16 × 1.4 ms, so the total is 247.2 ms.
Time DriveFlash::ProgramTime(std::uint32_t length) const {
    const FlashChipConfig& chip = chip_.Config();
    const Time sectors = (length + chip.sectorSize - 1) / chip.sectorSize;
    const Time pagesPerSector = chip.sectorSize / chip.pageSize;
    // Sectors of other sizes erase in proportion to a 4 KiB one.
    const Time erase = kSectorEraseTime * chip.sectorSize / 4096;
    return sectors * (erase + pagesPerSector * kPageProgramTime);
}

// Called by every Commit, so each image needs its unlock step again.
void DriveFlash::EndUnlock() {
    unlocked_ = false;
    trayOpenOpened_ = false;
    flashModeUnlocked_ = false;
}

Sense DriveFlash::OpenTrayOpenModel(std::span<const std::uint8_t, 10> signature) {
    if (!std::equal(signature.begin(), signature.end(), ostrel::kTrayOpenSignature.begin())) {
        return sense::kInvalidParameter;
    }
    trayOpenOpened_ = true;
    return sense::kNone;
}

// Needs a loaded profile (unless skipProfile) and chunks for this same bank. The bank lands at
// bank × kBankSize, and control 0xA0 (boot area included) is allowed only on bank 0.
Sense DriveFlash::CommitBuffer(DriveCommandSet& drive, std::uint8_t bank, std::uint8_t control, Time now,
                               Time& busy) {
    if ((!profileLoaded_ && !config_.skipProfile) || loadedEnd_ == 0) {
        return kSequenceError;
    }
    const std::uint64_t address = std::uint64_t{bank} * kBankSize;
    if (address + loadedEnd_ > chip_.Size()) {
        return sense::kInvalidField;
    }
    // The chunks name the bank being committed; only bank 0 holds the boot area.
    if (!chunkBank_ || *chunkBank_ != bank || (control == 0xA0 && bank != 0)) {
        return sense::kInvalidField;
    }
    // Banks arrive in the order the drive's flags ask for: ascending on a banked drive
    // without the descending flag, else from the highest bank down to bank 0.
    const auto& inquiry = drive.Model().extendedInquiry;
    const bool ascending = config_.banked && !(inquiry && (inquiry->flags & 0x10) != 0);
    // Ascending order accepts 0, 1, 2 or a restart at 0. Descending order accepts 2, 1, 0, and
    // after bank 0 any bank. The first commit of a descending drive may name any bank.
    if (lastBank_) {
        const bool next = ascending ? (bank == *lastBank_ + 1 || bank == 0) : bank == *lastBank_ - 1;
        if (!next && !(!ascending && *lastBank_ == 0)) {
            return kSequenceError;
        }
    } else if (ascending && bank != 0) {
        return kSequenceError;
    }
    // The load state is cleared before programming, so even a failed commit needs a fresh profile
    // and chunks.
    const std::uint32_t length = loadedEnd_;
    profileLoaded_ = false;
    loadedEnd_ = 0;
    chunkBank_.reset();
    const int committed = bank;
    FlashCommit commit{"buffer", control, static_cast<std::uint32_t>(address), length, control == 0xA0};
    const Sense result = Commit(drive, commit, std::span(drive.State().buffer).first(length), now, busy);
    lastBank_ = committed;
    return result;
}

Sense DriveFlash::CommitDownload(DriveCommandSet& drive, std::uint32_t size, Time now, Time& busy) {
    DriveState& state = drive.State();
    // Without a DOWNLOAD BEGIN only a drive still on a "0" revision takes the commit.
    const std::string& current = state.flashRevision ? *state.flashRevision : drive.Model().revision;
    if (!state.downloadActive && (current.empty() || current[0] != '0')) {
        return kSequenceError;
    }
    if (size == 0 || size > chip_.Size() || size > state.buffer.size()) {
        return sense::kInvalidField;
    }
    state.downloadActive = false;
    return Commit(drive, {"download", 0, 0, size, false}, std::span(state.buffer).first(size), now, busy);
}

// Sets the unlock that OffsetWrite, OffsetCommit and PackagedBlock need. Commit clears it again.
Sense DriveFlash::Unlock(std::span<const std::uint8_t, 4> signature) {
    const bool plain = std::all_of(signature.begin(), signature.end(), [](std::uint8_t b) { return b == 0; });
    if (std::equal(signature.begin(), signature.end(), ostrel::kVendorSignature.begin()) ||
        (plain && config_.plainUnlock)) {
        unlocked_ = true;
        return sense::kNone;
    }
    return sense::kInvalidParameter;
}

Sense DriveFlash::OffsetWrite(DriveCommandSet& drive, std::uint32_t offset,
                              std::span<const std::uint8_t> data) {
    auto& buffer = drive.State().buffer;
    if (!config_.offsetMethod) {
        return sense::kInvalidField;
    }
    if (!unlocked_) {
        return kSequenceError;
    }
    // Writes may arrive in any order; offsetEnd_ keeps the highest end, and gaps keep whatever the
    // buffer held.
    if (std::uint64_t{offset} + data.size() > std::min<std::size_t>(buffer.size(), chip_.Size())) {
        return sense::kInvalidField;
    }
    Store(buffer, offset, data);
    offsetEnd_ = std::max(offsetEnd_, offset + static_cast<std::uint32_t>(data.size()));
    return sense::kNone;
}

// Commits buffer bytes from 0 up to the highest written end, at flash address 0.
Sense DriveFlash::OffsetCommit(DriveCommandSet& drive, Time now, Time& busy) {
    if (!config_.offsetMethod) {
        return sense::kInvalidField;
    }
    if (!unlocked_ || offsetEnd_ == 0) {
        return kSequenceError;
    }
    const std::uint32_t length = offsetEnd_;
    offsetEnd_ = 0;
    return Commit(drive, {"offset", 0, 0, length, false}, std::span(drive.State().buffer).first(length), now,
                  busy);
}

// Block layout: bytes 1–2 hold the additive sum and 3–4 the BSD sum, both big-endian. Byte 5 is
// the index and byte 6 must be 1. Bytes 7–10 repeat bytes 1–4, and byte 11 is the block count.
// Block i goes to i × kBlockSize.
Sense DriveFlash::PackagedBlock(DriveCommandSet& drive, const Cdb& cdb, std::span<const std::uint8_t> data,
                                Time now, Time& busy) {
    auto& buffer = drive.State().buffer;
    const unsigned index = cdb[5];
    const unsigned count = cdb[11];
    if (cdb[6] != 1 || !std::equal(cdb.begin() + 1, cdb.begin() + 5, cdb.begin() + 7) || count == 0 ||
        index >= count ||
        std::size_t{count} * kBlockSize > std::min<std::size_t>(buffer.size(), chip_.Size())) {
        return sense::kInvalidField;
    }
    if (!unlocked_) {
        return kSequenceError;
    }
    // Index 0 always starts a new image, whatever was pending.
    if (index == 0) {
        nextBlock_ = 0;
        sequenceCdb_ = cdb;
    }
    // Every block of one image carries the same sums and count, in index order.
    if (static_cast<int>(index) != nextBlock_ ||
        !std::equal(cdb.begin() + 1, cdb.begin() + 5, sequenceCdb_.begin() + 1) ||
        cdb[11] != sequenceCdb_[11]) {
        // After a mismatch the host must resend from index 0.
        nextBlock_ = 0;
        return kSequenceError;
    }
    Store(buffer, index * kBlockSize, data);
    ++nextBlock_;
    if (index + 1 < count) {
        return sense::kNone;
    }
    nextBlock_ = 0;
    const auto body = std::span(buffer).first(std::size_t{count} * kBlockSize);
    const unsigned sum = (cdb[1] << 8) | cdb[2];
    const unsigned bsd = (cdb[3] << 8) | cdb[4];
    // Example with count 3: after index 2 arrives, both sums are checked over 3 × kBlockSize
    // bytes.
    if (ExpectedAdditiveSum(body) != sum || ExpectedBsdSum(body) != bsd) {
        return sense::kInvalidParameter;
    }
    return Commit(drive, {"packaged", 0, 0, static_cast<std::uint32_t>(body.size()), false}, body, now, busy);
}

// Marker 0x00 starts an image, 0xFF continues it and 0x10 ends it. Bytes 1–4 hold the expected
// big-endian word sum and bytes 7–10 repeat them. Needs an open tray and a prior
// OpenTrayOpenModel.
Sense DriveFlash::TrayOpenBlock(DriveCommandSet& drive, const Cdb& cdb, std::span<const std::uint8_t> data,
                                Time now, Time& busy) {
    DriveState& state = drive.State();
    const std::uint8_t marker = cdb[5];
    if (cdb[6] != 1 || !std::equal(cdb.begin() + 1, cdb.begin() + 5, cdb.begin() + 7) ||
        (marker != 0x00 && marker != 0xFF && marker != 0x10)) {
        return sense::kInvalidField;
    }
    if (!state.trayOpen || !trayOpenOpened_) {
        return kSequenceError;
    }
    if (marker == 0x00) {
        nextBlock_ = 0;
        sequenceCdb_ = cdb;
    } else if (nextBlock_ == 0 || !std::equal(cdb.begin() + 1, cdb.begin() + 5, sequenceCdb_.begin() + 1)) {
        nextBlock_ = 0;
        return kSequenceError;
    }
    const std::size_t capacity = std::min<std::size_t>(state.buffer.size(), chip_.Size());
    const std::size_t at = static_cast<std::size_t>(nextBlock_) * kBlockSize;
    if (at + kBlockSize > capacity) {
        nextBlock_ = 0;
        return sense::kInvalidField;
    }
    Store(state.buffer, static_cast<std::uint32_t>(at), data);
    ++nextBlock_;
    // The image ends with the block marked 0x10, or when it fills the flash.
    if (marker != 0x10 && at + kBlockSize < chip_.Size()) {
        return sense::kNone;
    }
    nextBlock_ = 0;
    const auto image = std::span(state.buffer).first(at + kBlockSize);
    // The sum covers every block stored so far, including this last one.
    if (ExpectedWordSum(image) != Be32(&cdb[1])) {
        return sense::kInvalidParameter;
    }
    return Commit(drive, {"tray-open", 0, 0, static_cast<std::uint32_t>(image.size()), false}, image, now,
                  busy);
}

// Byte 1 holds the count, and each entry puts its pair as two big-endian words from byte 2 onward,
// 8 bytes per entry. At most (128 − 2) / 8 = 15 entries fit.
void DriveFlash::ProtectedAreas(std::span<std::uint8_t, 128> answer) const {
    std::fill(answer.begin(), answer.end(), 0);
    const auto& areas = chip_.ProtectedAreas();
    const std::size_t n = std::min<std::size_t>(areas.size(), (answer.size() - 2) / 8);
    answer[1] = static_cast<std::uint8_t>(n);
    for (std::size_t i = 0; i < n; ++i) {
        PutBe32(&answer[2 + i * 8], areas[i].first);
        PutBe32(&answer[6 + i * 8], areas[i].second);
    }
}

Sense DriveFlash::ReadFlash(const Cdb& cdb, std::span<std::uint8_t, 128> answer) const {
    // Example: byte 6 = 1 and bytes 7–8 = 02 00 read from kBankSize + 0x200; byte 4 must be 0xFF.
    const std::uint64_t address = std::uint64_t{cdb[6]} * kBankSize + ((cdb[7] << 8) | cdb[8]);
    if (cdb[4] != 0xFF || address + answer.size() > chip_.Size()) {
        return sense::kInvalidField;
    }
    for (std::size_t i = 0; i < answer.size(); ++i) {
        answer[i] = chip_.Read(static_cast<std::uint32_t>(address + i));
    }
    return sense::kNone;
}

// Seed words go out big-endian from byte 0, and the rest of the answer stays zero.
void DriveFlash::HandshakeSeed(std::span<std::uint8_t, 128> answer) const {
    std::fill(answer.begin(), answer.end(), 0);
    for (std::size_t i = 0; i < config_.handshakeSeed.size(); ++i) {
        answer[2 * i] = static_cast<std::uint8_t>(config_.handshakeSeed[i] >> 8);
        answer[2 * i + 1] = static_cast<std::uint8_t>(config_.handshakeSeed[i]);
    }
}

// Example: the first call gives challenge bytes 0x57 and 0xF0. Filler bytes follow i × 7 plus the
// count, and bytes 32 and 33 carry the challenge.
void DriveFlash::HandshakeChallenge(std::span<std::uint8_t, 128> answer) {
    // A new challenge each time, reproducible from run to run.
    ++challengeCount_;
    challenge_[0] = static_cast<std::uint8_t>(0x3A + 0x1D * challengeCount_);
    challenge_[1] = static_cast<std::uint8_t>(0xC5 ^ (0x35 * challengeCount_));
    challengePending_ = true;
    std::fill(answer.begin(), answer.end(), 0);
    for (std::size_t i = 0; i < answer.size(); ++i) {
        answer[i] = static_cast<std::uint8_t>(i * 7 + challengeCount_);
    }
    answer[32] = challenge_[0];
    answer[33] = challenge_[1];
}

std::uint16_t DriveFlash::ExpectedResponse() const {
    return ExpectedHandshakeAnswer(config_.handshakeSeed, challenge_[0], challenge_[1]);
}

// One response per challenge: the pending flag clears even on failure, so a retry needs a new
// challenge. The answer sits in bytes 34 and 35, high byte first.
Sense DriveFlash::HandshakeResponse(std::span<const std::uint8_t> data) {
    if (!challengePending_) {
        return kSequenceError;
    }
    challengePending_ = false;
    const std::uint16_t expected = ExpectedResponse();
    if (data.size() < 36 || data[34] != (expected >> 8) || data[35] != (expected & 0xFF)) {
        ++handshakesFailed_;
        return sense::kInvalidParameter;
    }
    ++handshakesPassed_;
    return sense::kNone;
}

} // namespace sim
