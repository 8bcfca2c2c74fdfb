/*
 * Implements the ATAPI register face declared in drive_ide.h on top of the drive's command set.
 * The general register and data-port paths first call Settle, which runs any step that BeBusy
 * deferred (the reset signature, executing a command, completion, entering flash mode, the
 * restart) once the bus clock passes busyUntil_. A PACKET command collects the CDB through the
 * data port, CdbComplete looks it up in the command table, and Execute hands it to the command
 * set. NextDataChunk then cuts the data phase into DRQ blocks within the host's byte-count limit,
 * ending in Complete. While mailbox_ exists, register accesses go to the flash mailbox instead of
 * the task file.
 */
#include "sim/drive/drive_ide.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "sim/drive/drive_command_table.h"
#include "sim/drive/drive_flash.h"

namespace sim {

namespace {

// Command codes the face recognises; kFlashModeEnter is taken only when kFlashModeKey already sits
// in the sector-number register.
constexpr std::uint8_t kDeviceReset = 0x08;
constexpr std::uint8_t kPacket = 0xA0;
constexpr std::uint8_t kFlashModeEnter = 0x80;
constexpr std::uint8_t kFlashModeKey = 0x2A;
constexpr std::uint8_t kAbort = 0x04; // error register: command aborted
// Caps one data phase at 16 MiB whatever length the CDB asks for, which bounds data_.
constexpr std::size_t kLargestPhase = 16 * 1024 * 1024;

// Formats value as 0x-prefixed upper-case hex padded to digits, e.g. Hex(0x1F0, 3) gives "0x1F0";
// 16 chars hold the widest 32-bit value and the terminator.
std::string Hex(std::uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

} // namespace

DriveIdeFace::DriveIdeFace(PortBus& bus, std::shared_ptr<Drive> drive, DriveIdeSetup setup)
    : bus_(bus), drive_(std::move(drive)), setup_(std::move(setup)) {
    // Reserves 64 KiB up front so common data phases don't reallocate; longer phases, up to
    // kLargestPhase, still grow it.
    data_.reserve(65536);
    multiwordDma_ = setup_.multiwordDma;
    ultraDma_ = setup_.ultraDma;
    // Only a drive whose command set has flash state gets an SPI part; otherwise part_ stays null
    // and EnterFlashMode refuses every request.
    const auto& flash = drive_->Commands().State().flash;
    if (flash) {
        std::optional<SpiPartConfig> part = setup_.part;
        // With no configured part, or one that carries only faults, the part is the chip table's
        // row for the first two id bytes, with chipEraseTime applied; in the faults-only case
        // neverReady and misreadAddress are copied onto that row.
        if (!part || setup_.partFaultsOnly) {
            const auto& id = flash->Chip().Config().id;
            part = SpiPartFromTable(id[0], id[1], setup_.partMaximumTimes);
            if (part && setup_.chipEraseTime) {
                part->chipEraseTime = *setup_.chipEraseTime;
            }
            if (part && setup_.part) {
                part->neverReady = setup_.part->neverReady;
                part->misreadAddress = setup_.part->misreadAddress;
            }
        }
        if (part) {
            part_ = std::make_unique<SpiFlash>(flash->Chip(), *part);
            // Each SPI operation the part reports is logged under "spi", with the opcode as two
            // hex digits (substr(2) strips the 0x) and the address as six.
            part_->SetReporter(
                [this](const char* what, std::uint8_t opcode, std::uint32_t address, std::uint32_t length) {
                    EventLog::Fields fields;
                    fields["drive"] = drive_->Name();
                    fields["op"] = what;
                    fields["opcode"] = Hex(opcode, 2).substr(2);
                    fields["address"] = Hex(address, 6);
                    fields["len"] = length;
                    drive_->Log("spi", fields);
                });
        }
    }
}

void DriveIdeFace::Log(const char* what) {
    EventLog::Fields fields;
    fields["drive"] = drive_->Name();
    // Names the channel base and role, e.g. base 0x1F0 at position 1 gives "0x1F0 slave".
    fields["port"] = Hex(setup_.base, 3) + (setup_.position == 0 ? " master" : " slave");
    fields["what"] = what;
    drive_->Log("ide", fields);
}

// Arms the busy window and the step Settle runs once now reaches busyUntil_; a zero duration means
// the step runs on the next access. With staysBusy, stuck_ keeps Busy true, so the step never
// runs.
void DriveIdeFace::BeBusy(Time now, Time duration, After after) {
    busyUntil_ = now + duration;
    after_ = after;
    if (setup_.staysBusy) {
        stuck_ = true;
    }
}

void DriveIdeFace::Settle(Time now) {
    // Loops because a step may arm another (Execute arms Complete); after_ is cleared before the
    // step runs, so a step that arms nothing ends the loop, and a zero-latency command executes
    // and completes in one call.
    while (after_ != After::Nothing && !Busy(now)) {
        const After after = after_;
        after_ = After::Nothing;
        switch (after) {
        case After::Reset:
            // A reset leaves the packet-device signature in the byte-count registers unless
            // noSignature is set, and error 1 as the diagnostic result.
            registers_[ide::kSectorCount] = 1;
            registers_[ide::kSectorNumber] = 1;
            if (setup_.noSignature) {
                registers_[ide::kByteCountLow] = 0;
                registers_[ide::kByteCountHigh] = 0;
            } else {
                registers_[ide::kByteCountLow] = 0x14;
                registers_[ide::kByteCountHigh] = 0xEB;
            }
            reason_ = 1;
            status_ = 0x00;
            error_ = 1; // diagnostic code: no error
            break;
        case After::Execute:
            // Execute is timed from busyUntil_, the moment the busy window ended, not from the
            // later access that noticed it.
            Execute(busyUntil_);
            break;
        case After::Complete:
            Complete(result_);
            break;
        case After::FlashMode: {
            Log("flash mode");
            // part_ is non-null here: EnterFlashMode arms this step only when part_ exists.
            mailbox_ = std::make_unique<FlashMailbox>(*part_, setup_.flashMode);
            break;
        }
        case After::Restarted:
            status_ = ide::kDrdy;
            break;
        case After::Nothing:
            break;
        }
    }
}

std::uint8_t DriveIdeFace::Status(Time now) {
    Settle(now);
    // BSY hides every other bit; DRQ is not stored but derived from the phase, so it shows during
    // the CDB and both data phases.
    if (Busy(now)) {
        return ide::kBsy;
    }
    std::uint8_t status = status_;
    if (phase_ == Phase::Cdb || phase_ == Phase::DataIn || phase_ == Phase::DataOut) {
        status |= ide::kDrq;
    }
    return status;
}

// In flash mode with nothing pending (nothing for Settle to do), a register access is a
// mailbox access: a flash makes tens of millions of them, so they take a short path and
// everything else (GCC: out of line, so the short path saves no registers) the general one.
void DriveIdeFace::WriteRegister(int reg, std::uint8_t value) {
    if (!mailbox_ || after_ != After::Nothing) {
        WriteTaskFile(reg, value);
    } else if (reg == ide::kDevice) {
        registers_[reg] = value;
    } else if (Selected()) {
        if (reg == ide::kCommand) {
            MailboxCommand(value, bus_.Now());
        } else {
            mailbox_->Write(reg, value, bus_.Now()); // a latch: no command, never a leave request
        }
    }
}

std::uint8_t DriveIdeFace::ReadRegister(int reg) {
    // In flash mode, reads reach the mailbox without the Selected() check that writes go through.
    if (!mailbox_ || after_ != After::Nothing) {
        return ReadTaskFile(reg);
    }
    return mailbox_->Read(reg, bus_.Now());
}

// A command byte reaches the mailbox first and only then is a leave request checked, so the
// mailbox handles the very command that asks to leave.
[[gnu::noinline]] void DriveIdeFace::MailboxCommand(std::uint8_t value, Time now) {
    mailbox_->Write(ide::kCommand, value, now);
    if (mailbox_->LeaveRequested()) {
        LeaveFlashMode(now);
    }
}

[[gnu::noinline]] void DriveIdeFace::WriteTaskFile(int reg, std::uint8_t value) {
    const Time now = bus_.Now();
    Settle(now);
    // Checked after Settle, because Settle may just have created the mailbox (the FlashMode step);
    // routing then matches the short path.
    if (mailbox_) {
        if (reg == ide::kDevice) {
            registers_[reg] = value;
        } else if (Selected() && reg == ide::kCommand) {
            MailboxCommand(value, now);
        } else if (Selected()) {
            mailbox_->Write(reg, value, now);
        }
        return;
    }
    if (reg == ide::kCommand) {
        // DEVICE RESET is heard in any state; any other command only by an idle device.
        if (value == kDeviceReset && Selected()) {
            Reset(now);
        } else if (Selected() && !Busy(now) && phase_ == Phase::Idle) {
            Command(value, now);
        }
        return;
    }
    // The device register is always heard (it says who is addressed); the rest of the task
    // file is the device's own while it is busy or moving data.
    if (reg != ide::kDevice && (Busy(now) || phase_ != Phase::Idle)) {
        return;
    }
    registers_[reg] = value;
}

[[gnu::noinline]] std::uint8_t DriveIdeFace::ReadTaskFile(int reg) {
    const Time now = bus_.Now();
    Settle(now);
    if (mailbox_) {
        return mailbox_->Read(reg, now);
    }
    const std::uint8_t status = Status(now);
    // BSY or a read of the status register returns the status; Status settles again, which changes
    // nothing once no step is pending.
    if (reg == ide::kCommand || (status & ide::kBsy) != 0) {
        return status; // a busy device shows its status in every register
    }
    // ATAPI overlays the error register on features and the interrupt reason on sector count.
    // During a data phase the byte-count registers show the current block rather than the host's
    // limit, e.g. count_ 0x0800 reads as low 0x00, high 0x08.
    switch (reg) {
    case ide::kFeatures:
        return error_;
    case ide::kSectorCount:
        return reason_;
    case ide::kByteCountLow:
        return phase_ == Phase::DataIn || phase_ == Phase::DataOut ? static_cast<std::uint8_t>(count_)
                                                                   : registers_[reg];
    case ide::kByteCountHigh:
        return phase_ == Phase::DataIn || phase_ == Phase::DataOut ? static_cast<std::uint8_t>(count_ >> 8)
                                                                   : registers_[reg];
    default:
        return registers_[reg];
    }
}

void DriveIdeFace::Reset(Time now) {
    // Reset drops flash mode without LeaveFlashMode's restart, abandons any phase and resets the
    // command set; the signature appears only after resetTime, through Settle. stuck_ is not
    // cleared here.
    mailbox_.reset();
    phase_ = Phase::Idle;
    status_ = 0;
    drive_->Commands().Reset(now);
    Log("reset");
    BeBusy(now, setup_.resetTime, After::Reset);
}

void DriveIdeFace::Command(std::uint8_t command, Time now) {
    // Any command other than PACKET or the keyed flash-mode entry is aborted with DRDY, ERR and
    // the abort bit.
    error_ = 0;
    if (command == kPacket) {
        StartPacket(now);
        return;
    }
    if (command == kFlashModeEnter && registers_[ide::kSectorNumber] == kFlashModeKey) {
        EnterFlashMode(now);
        return;
    }
    // Not a command of this device: aborted.
    status_ = ide::kDrdy | ide::kErr;
    error_ = kAbort;
}

void DriveIdeFace::StartPacket(Time now) {
    // packets_ counts the PACKET commands taken; with busyAfterCommands 3, the fourth finds
    // packets_ at 3 (3 >= 3) and hangs.
    if (setup_.busyAfterCommands && packets_++ >= *setup_.busyAfterCommands) {
        stuck_ = true; // the firmware hangs: busy for ever
        BeBusy(now, 0, After::Nothing);
        return;
    }
    // The host's byte-count registers set the DRQ block limit; 0xFFFF becomes 0xFFFE so a full
    // block is whole words.
    limit_ =
        static_cast<std::uint16_t>(registers_[ide::kByteCountLow] | (registers_[ide::kByteCountHigh] << 8));
    if (limit_ == 0xFFFF) {
        limit_ = 0xFFFE;
    }
    // A zero busy time with nothing to follow raises DRQ at once in the Cdb phase, so the host can
    // send the command packet.
    cdbBytes_ = 0;
    cdb_.fill(0);
    phase_ = Phase::Cdb;
    reason_ = 0x01; // command, to the device
    status_ = ide::kDrdy;
    BeBusy(now, 0, After::Nothing);
}

void DriveIdeFace::WriteData(std::uint16_t value) {
    const Time now = bus_.Now();
    Settle(now);
    if (Busy(now) || mailbox_) {
        return;
    }
    if (phase_ == Phase::Cdb) {
        // Each data-port word carries two CDB bytes, low byte first; CdbComplete runs once
        // kCdbLength bytes are in.
        cdb_[cdbBytes_++] = static_cast<std::uint8_t>(value);
        cdb_[cdbBytes_++] = static_cast<std::uint8_t>(value >> 8);
        if (cdbBytes_ == kCdbLength) {
            CdbComplete(now);
        }
        return;
    }
    if (phase_ != Phase::DataOut) {
        return; // no DRQ: the word is lost
    }
    // Bytes are stored low byte first; the padding byte of an odd final block is dropped but still
    // counted. E.g. a 5-byte phase gets a 6-byte block, and the third word stores byte 4 and
    // discards its high byte.
    for (int i = 0; i < 2 && blockLeft_ > 0; ++i, --blockLeft_) {
        if (dataAt_ < data_.size()) {
            data_[dataAt_] = static_cast<std::uint8_t>(value >> (8 * i));
        }
        ++dataAt_;
    }
    // Once the last block is in, the command runs at once (zero busy, then Settle); otherwise the
    // next block is offered.
    if (blockLeft_ == 0) {
        if (dataAt_ >= data_.size()) {
            phase_ = Phase::Idle;
            BeBusy(now, 0, After::Execute);
            Settle(now);
        } else {
            NextDataChunk();
        }
    }
}

std::uint16_t DriveIdeFace::ReadData() {
    const Time now = bus_.Now();
    Settle(now);
    if (Busy(now) || mailbox_ || phase_ != Phase::DataIn) {
        return 0xFFFF; // no DRQ: nothing is driven onto the bus
    }
    if (setup_.keepsDrq) {
        return 0; // the firmware never moves on: the block stays where it is
    }
    std::uint16_t word = 0;
    for (int i = 0; i < 2 && blockLeft_ > 0; ++i, --blockLeft_) {
        // Bytes past result_.transferred, such as the padding of an odd last block, read as zero.
        const std::uint8_t byte = dataAt_ < result_.transferred ? data_[dataAt_] : 0;
        word = static_cast<std::uint16_t>(word | (byte << (8 * i)));
        ++dataAt_;
    }
    if (blockLeft_ == 0) {
        if (dataAt_ >= result_.transferred) {
            // The command completes directly after the last block, with no further busy time.
            Complete(result_);
        } else {
            NextDataChunk();
        }
    }
    return word;
}

void DriveIdeFace::CdbComplete(Time now) {
    // An unknown opcode, a command without data, or a computed length of zero all take the no-data
    // path: direction None and an empty data_.
    const CommandEntry* entry = DriveCommandTable().Find(cdb_);
    direction_ = DataDirection::None;
    std::size_t length = 0;
    if (entry != nullptr && entry->direction != DataDirection::None) {
        length = std::min<std::size_t>(entry->length.Of(cdb_), kLargestPhase);
        if (length != 0) {
            direction_ = entry->direction;
        }
    }
    // data_ is zero-filled at the phase length in both directions: for the command set to answer
    // into (In) or for the host to fill (Out).
    data_.assign(length, 0);
    dataAt_ = 0;
    if (direction_ == DataDirection::Out) {
        // The device asks for the data first, in blocks the host's limit allows.
        result_ = CommandResult{};
        result_.transferred = static_cast<std::uint32_t>(length);
        NextDataChunk();
        return;
    }
    phase_ = Phase::Idle;
    Execute(now);
}

void DriveIdeFace::Execute(Time now) {
    DriveCommandSet& commands = drive_->Commands();
    // The command set receives the CDB, direction and data_; for data to the host it fills data_
    // and reports the count in transferred.
    result_ = commands.Execute(cdb_, direction_, data_, now);
    drive_->LogResult("ide", cdb_, direction_, static_cast<std::uint32_t>(data_.size()), result_);
    dataAt_ = 0;
    if (result_.status == kStatusGood && direction_ == DataDirection::In && result_.transferred > 0) {
        // transferred is clipped to data_'s size, so the host never reads past the allocated
        // phase.
        result_.transferred =
            std::min<std::uint32_t>(result_.transferred, static_cast<std::uint32_t>(data_.size()));
        // The answer's first block is offered once the drive has worked out the command.
        BeBusy(now, result_.latency, After::Nothing);
        NextDataChunk();
        return;
    }
    // Failures, commands without data and data-out commands all go to Complete after the command's
    // latency.
    BeBusy(now, result_.latency, After::Complete);
}

void DriveIdeFace::NextDataChunk() {
    // A block holds at most limit_ bytes (2 when the host's limit is 0) and is rounded up to whole
    // words. E.g. 5000 bytes left with limit 0x0800 gives 2048; 3 bytes left gives 4.
    const std::size_t total = direction_ == DataDirection::In ? result_.transferred : data_.size();
    const std::size_t left = total - std::min(total, dataAt_);
    std::size_t block = std::min<std::size_t>(left, limit_ == 0 ? 2 : limit_);
    block += block & 1; // whole words
    blockLeft_ = block;
    count_ = static_cast<std::uint16_t>(block);
    phase_ = direction_ == DataDirection::In ? Phase::DataIn : Phase::DataOut;
    // Interrupt reason 0x02 marks data to the host, 0x00 data to the device.
    reason_ = direction_ == DataDirection::In ? 0x02 : 0x00;
}

void DriveIdeFace::Complete(const CommandResult& result) {
    phase_ = Phase::Idle;
    reason_ = 0x03; // command complete: command and to the host
    status_ = ide::kDrdy;
    error_ = 0;
    // A failed command sets ERR and puts its sense key in the error register's upper nibble, e.g.
    // key 5 gives 0x50.
    if (result.status != kStatusGood) {
        status_ |= ide::kErr;
        error_ = static_cast<std::uint8_t>(result.sense.key << 4);
    }
}

void DriveIdeFace::EnterFlashMode(Time now) {
    const auto& flash = drive_->Commands().State().flash;
    // Refused without flash state or a part, while the flash is not unlocked, or while a restart
    // is still pending.
    if (!flash || !part_ || !flash->FlashModeUnlocked() || drive_->Commands().State().restartUntil) {
        Log("flash mode refused");
        status_ = ide::kDrdy | ide::kErr;
        error_ = kAbort;
        return;
    }
    BeBusy(now, setup_.flashModeTime, After::FlashMode);
}

void DriveIdeFace::LeaveFlashMode(Time now) {
    // The mailbox is dropped and the unlock ended before the restart is scheduled bootTime ahead;
    // the face is busy only for leaveTime and then shows DRDY. flash is non-null here, since a
    // mailbox exists only after EnterFlashMode checked it.
    mailbox_.reset();
    Log("leave flash mode");
    auto& flash = drive_->Commands().State().flash;
    flash->EndUnlock();
    flash->RestartFromFlash(drive_->Commands(), now + setup_.bootTime);
    phase_ = Phase::Idle;
    BeBusy(now, setup_.leaveTime, After::Restarted);
}

DriveIdeFace& AttachIde(Machine& machine, std::shared_ptr<Drive> drive, DriveIdeSetup setup) {
    IdeChannel& channel = Channel(machine, setup.base);
    // position is read before setup is moved into the face.
    const int position = setup.position;
    auto face = std::make_shared<DriveIdeFace>(Ports(machine), std::move(drive), std::move(setup));
    channel.Attach(position, face);
    return *face;
}

bool DriveIdeFace::SetTransferMode(std::uint8_t value) {
    // The low three bits give the mode and the upper five the transfer type, e.g. 0x44 selects
    // Ultra DMA mode 4 and clears multiword DMA. PIO clears both. An unknown type or an
    // out-of-range mode returns false and changes nothing.
    const int mode = value & 0x07;
    switch (value & 0xF8) {
    case 0x08: // PIO flow control, modes 0-4
        if (mode > 4) {
            return false;
        }
        multiwordDma_ = ultraDma_ = -1;
        break;
    case 0x20: // multiword DMA, modes 0-2
        if (mode > 2) {
            return false;
        }
        multiwordDma_ = mode;
        ultraDma_ = -1;
        break;
    case 0x40: // Ultra DMA, modes 0-5
        if (mode > 5) {
            return false;
        }
        ultraDma_ = mode;
        multiwordDma_ = -1;
        break;
    default:
        return false;
    }
    // Eight bytes hold "0x" plus two hex digits and the terminator.
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    drive_->Log("transfer-mode", {{"drive", drive_->Name()}, {"mode", text}});
    return true;
}

void DriveIdeFace::ResetTransferMode() {
    // Clears both DMA selections, leaving the device in PIO.
    multiwordDma_ = ultraDma_ = -1;
}

} // namespace sim
