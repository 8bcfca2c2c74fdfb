// The IDE register face of a simulated drive: an ATAPI device on an IDE channel. It
// answers the task file as a real packet device does: device reset with the 0x14/0xEB
// signature, BSY and DRQ, the PACKET command with its byte-count and interrupt-reason
// handshake and PIO data phases in either direction, in front of the same command set
// the pass-through and ASPI faces use. A register written while BSY or DRQ is set is
// ignored, data moved without DRQ is refused. Command 0x80 with 0x2A in the sector-number
// register switches an unlocked drive into flash mode (flash_mailbox.h); 0x81 leaves it,
// and the drive restarts from what its flash holds.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/bus/ide_channel.h"
#include "sim/drive/drive.h"
#include "sim/drive/flash_mailbox.h"
#include "sim/drive/spi_flash.h"

namespace sim {

struct DriveIdeSetup {
    std::uint16_t base = 0x1F0;
    int position = 0;                      // 0 master, 1 slave
    Time resetTime = 2 * kMillisecond;     // busy after a device reset
    Time flashModeTime = 1 * kMillisecond; // busy while switching into flash mode
    Time leaveTime = 20 * kMillisecond;    // busy after leaving flash mode
    Time bootTime = 2 * kSecond;           // the firmware's restart from the new flash
    bool staysBusy = false;                // fault: never clears BSY after its first reset or command
    std::optional<int> busyAfterCommands;  // fault: busy for ever once it has taken this many packet commands
    bool noSignature = false;              // answers a reset as a device without the packet signature
    bool keepsDrq = false;             // fault: a data phase to the host never ends (DRQ and its count stay)
    bool partMaximumTimes = false;     // the part takes its datasheet's maximum times, not the typical
    std::optional<Time> chipEraseTime; // fault: the part's whole-chip erase takes this long
    FlashModeConfig flashMode;
    std::optional<SpiPartConfig> part; // the flash part; none: the chip table's row for the chip's id
    bool partFaultsOnly = false;       // `part` carries only faults for the table's row
    // The DMA modes selected at power-on (-1: none), as its IDENTIFY data reports them.
    int multiwordDma = 2;
    int ultraDma = -1;
};

class DriveIdeFace : public IdeDevice {
public:
    DriveIdeFace(PortBus& bus, std::shared_ptr<Drive> drive, DriveIdeSetup setup);

    void WriteRegister(int reg, std::uint8_t value) override;
    std::uint8_t ReadRegister(int reg) override;
    void WriteData(std::uint16_t value) override;
    std::uint16_t ReadData() override;

    bool InFlashMode() const { return mailbox_ != nullptr; }
    SpiFlash* Part() { return part_.get(); }
    const DriveIdeSetup& Setup() const { return setup_; }
    Drive& Unit() { return *drive_; }

    // The transfer mode as SET FEATURES (subcommand 03) selects it: 0x08|n PIO, 0x20|n
    // multiword DMA, 0x40|n Ultra DMA. False for a mode the device does not have. A device
    // reset leaves the device in PIO mode until a mode is set again.
    bool SetTransferMode(std::uint8_t value);
    void ResetTransferMode();
    int MultiwordDma() const { return multiwordDma_; } // -1: none selected
    int UltraDma() const { return ultraDma_; }

private:
    enum class Phase { Idle, Cdb, DataIn, DataOut };
    enum class After { Nothing, Reset, Execute, Complete, FlashMode, Restarted };

    bool Selected() const { return ((registers_[ide::kDevice] >> 4) & 1) == (setup_.position & 1); }
    bool Busy(Time now) const { return stuck_ || now < busyUntil_; }
    void Settle(Time now);
    void BeBusy(Time now, Time duration, After after);
    std::uint8_t Status(Time now);
    void Command(std::uint8_t command, Time now);
    void Reset(Time now);
    void StartPacket(Time now);
    void CdbComplete(Time now);
    void Execute(Time now);
    void NextDataChunk();
    void Complete(const CommandResult& result);
    // The general paths of WriteRegister and ReadRegister (they take the mailbox's short
    // one in flash mode).
    void WriteTaskFile(int reg, std::uint8_t value);
    std::uint8_t ReadTaskFile(int reg);
    // A mailbox command; leaves flash mode when it asks to.
    void MailboxCommand(std::uint8_t value, Time now);
    void EnterFlashMode(Time now);
    void LeaveFlashMode(Time now);
    void Log(const char* what);

    PortBus& bus_;
    std::shared_ptr<Drive> drive_;
    DriveIdeSetup setup_;
    std::unique_ptr<SpiFlash> part_;
    std::unique_ptr<FlashMailbox> mailbox_;

    std::array<std::uint8_t, 8> registers_{}; // as last written (1-6)
    std::uint8_t status_ = ide::kDrdy;        // when not busy
    std::uint8_t error_ = 0;
    std::uint8_t reason_ = 0; // interrupt reason
    std::uint16_t count_ = 0; // byte count of the current DRQ block
    Phase phase_ = Phase::Idle;
    Time busyUntil_ = 0;
    After after_ = After::Nothing;
    bool stuck_ = false;
    int packets_ = 0;

    Cdb cdb_{};
    std::size_t cdbBytes_ = 0;
    DataDirection direction_ = DataDirection::None;
    std::vector<std::uint8_t> data_; // the command's data phase
    std::size_t dataAt_ = 0;         // bytes moved so far
    std::size_t blockLeft_ = 0;      // bytes left in the current DRQ block
    std::uint16_t limit_ = 0;        // the host's byte-count limit
    CommandResult result_;
    int multiwordDma_ = -1;
    int ultraDma_ = -1;
};

// Puts a drive on the IDE channel at `setup.base`, master or slave.
DriveIdeFace& AttachIde(Machine& machine, std::shared_ptr<Drive> drive, DriveIdeSetup setup);

} // namespace sim
