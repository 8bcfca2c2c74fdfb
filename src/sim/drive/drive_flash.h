// The flash side of a simulated MediaTek-style drive: what its firmware does with
// the vendor write commands. Chunks land in the drive's data buffer; a flash profile
// must be loaded before a commit (unless the drive needs none); a commit erases and
// programs the flash chip from the buffer, checks what it programmed, and restarts the
// drive, which comes back with the revision now found in its flash. A commit takes
// the time the chip needs to erase and program what it writes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/drive/drive_types.h"
#include "sim/drive/flash_chip.h"
#include "sim/drive/parallel_flash.h"

namespace sim {

class DriveCommandSet;

// How the drive's firmware behaves around its flash.
struct DriveFlashConfig {
    FlashChipConfig chip;
    bool banked = false;          // the buffer holds one 64 KiB bank; commits name the bank
    bool skipProfile = false;     // needs no flash profile (and refuses one)
    bool blankProfile = false;    // takes 16 zero bytes instead of a table profile
    bool offsetMethod = false;    // WRITE BUFFER modes 6/7 after the vendor signature
    bool plainUnlock = false;     // FD F1 without the signature is accepted too
    bool trayOpenModel = false;   // takes FA blocks with the tray open instead of packaged blocks
    Time readyTime = 8 * kSecond; // becoming ready after a commit
    bool comesBack = true;        // false: stays becoming ready after a commit
    std::array<std::uint16_t, 6> handshakeSeed{0x1357, 0x2468, 0x0F0F, 0x3333, 0x0101, 0x7777};
    // A buffer byte whose incoming writes arrive damaged: the first `damagedTimes`
    // transfers covering `damagedAddress` store it with its bits inverted (-1: always).
    std::optional<std::uint32_t> damagedAddress;
    int damagedTimes = 1;
    std::vector<std::uint32_t> badPages; // addresses of pages that do not program
    // The controller reads back what it programmed and fails the commit on a difference;
    // false: a page that does not program goes unnoticed (only a read-back shows it).
    bool checksProgram = true;
    // A parallel part the MediaTek kernel driver writes; the chip is then laid out in 128-byte sectors.
    std::optional<ParallelPartConfig> parallel;
};

// One commit, as the firmware carried it out.
struct FlashCommit {
    std::string kind; // "buffer", "download", "offset", "packaged", "tray-open"
    std::uint8_t control = 0;
    std::uint32_t address = 0;
    std::uint32_t length = 0;
    bool includeBootArea = false;
};

class DriveFlash {
public:
    static constexpr std::uint32_t kBankSize = 65536;
    static constexpr std::uint32_t kBlockSize = 16384; // FA blocks

    explicit DriveFlash(const DriveFlashConfig& config);

    const DriveFlashConfig& Config() const { return config_; }
    FlashChip& Chip() { return chip_; }
    const FlashChip& Chip() const { return chip_; }
    // The parallel part over the chip; null when the drive has a serial one.
    ParallelFlash* Parallel() { return parallel_.get(); }
    const std::vector<FlashCommit>& Commits() const { return commits_; }
    int HandshakesPassed() const { return handshakesPassed_; }
    int HandshakesFailed() const { return handshakesFailed_; }
    // The revision found in the flash by the last commit; none before the first.
    const std::optional<std::string>& Revision() const { return revision_; }

    // The command handlers (drive_flash_commands.cpp) call these with the drive's
    // buffer and state; each returns the sense of its answer.
    Sense WriteChunk(DriveCommandSet& drive, std::uint32_t offset, std::span<const std::uint8_t> data,
                     std::uint8_t control, std::uint8_t bank);
    Sense CommitBuffer(DriveCommandSet& drive, std::uint8_t bank, std::uint8_t control, Time now, Time& busy);
    Sense CommitDownload(DriveCommandSet& drive, std::uint32_t size, Time now, Time& busy);
    Sense Unlock(std::span<const std::uint8_t, 4> signature);
    // F0 00 with its signature: the tray-open model takes its blocks after it.
    Sense OpenTrayOpenModel(std::span<const std::uint8_t, 10> signature);
    // A reset or a commit ends the unlocks (the signature's, the tray-open opening's and
    // the flash mode's).
    void EndUnlock();
    // DF 00 0D with its value: the controller may then be switched into flash mode.
    Sense UnlockFlashMode(std::span<const std::uint8_t, 3> value);
    bool FlashModeUnlocked() const { return flashModeUnlocked_; }
    // The firmware restarts from what the flash holds now (after flash mode, or a commit),
    // reporting the revision it finds there; it is back at `until`.
    void RestartFromFlash(DriveCommandSet& drive, Time until);
    // Time to erase and program `length` bytes, sector by sector.
    Time ProgramTime(std::uint32_t length) const;
    Sense OffsetWrite(DriveCommandSet& drive, std::uint32_t offset, std::span<const std::uint8_t> data);
    Sense OffsetCommit(DriveCommandSet& drive, Time now, Time& busy);
    Sense PackagedBlock(DriveCommandSet& drive, const Cdb& cdb, std::span<const std::uint8_t> data, Time now,
                        Time& busy);
    Sense TrayOpenBlock(DriveCommandSet& drive, const Cdb& cdb, std::span<const std::uint8_t> data, Time now,
                        Time& busy);
    void ProtectedAreas(std::span<std::uint8_t, 128> answer) const;
    Sense ReadFlash(const Cdb& cdb, std::span<std::uint8_t, 128> answer) const;
    void HandshakeSeed(std::span<std::uint8_t, 128> answer) const;
    void HandshakeChallenge(std::span<std::uint8_t, 128> answer);
    Sense HandshakeResponse(std::span<const std::uint8_t> data);

private:
    // Stores `data` in the buffer at `offset`, damaging the configured byte.
    void Store(std::vector<std::uint8_t>& buffer, std::uint32_t offset, std::span<const std::uint8_t> data);
    // Erases and programs [address, address + length) from `source`; the protected
    // areas are left alone unless `includeBootArea`. False when a byte did not take.
    bool Program(std::uint32_t address, std::span<const std::uint8_t> source, bool includeBootArea);
    // Programs, records the commit and starts the drive's restart.
    Sense Commit(DriveCommandSet& drive, FlashCommit commit, std::span<const std::uint8_t> source, Time now,
                 Time& busy);
    std::uint16_t ExpectedResponse() const;

    DriveFlashConfig config_;
    FlashChip chip_;
    std::unique_ptr<ParallelFlash> parallel_;
    bool profileLoaded_ = false;
    std::uint32_t loadedEnd_ = 0;           // end of the image chunks since the profile or the last commit
    std::optional<std::uint8_t> chunkBank_; // the bank byte those chunks carry
    std::optional<int> lastBank_;           // the bank of the previous commit in a bank sequence
    bool unlocked_ = false;
    bool trayOpenOpened_ = false;
    bool flashModeUnlocked_ = false;
    std::uint32_t offsetEnd_ = 0;
    int damagedLeft_ = 0;
    // Packaged and tray-open block sequences.
    int nextBlock_ = 0;
    std::array<std::uint8_t, 12> sequenceCdb_{};
    std::array<std::uint8_t, 2> challenge_{};
    std::uint32_t challengeCount_ = 0;
    bool challengePending_ = false;
    int handshakesPassed_ = 0;
    int handshakesFailed_ = 0;
    std::optional<std::string> revision_;
    std::vector<FlashCommit> commits_;
};

} // namespace sim
