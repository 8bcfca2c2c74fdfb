// A simulated optical drive as the machine holds it: the command set, how it is
// reached (drive letter, SCSI address, ASPI address) and the faults of its faces.
// Every command block that reaches it is logged as one "cdb" event.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/core/machine.h"
#include "sim/drive/drive_command_set.h"

namespace sim {

struct ScsiAddress {
    int port = 0; // the host adapter number for ASPI
    int path = 0;
    int target = 0;
    int lun = 0;
};

// How IOCTL_SCSI_GET_ADDRESS answers: the address, a failure, success with a zero
// Length, or success without writing the block at all.
enum class AddressAnswer { Normal, Fail, ZeroLength, Unfilled };

struct DriveSetup {
    std::string name; // in the event log; defaults to "D:" or "ha0 t1 l0"
    char letter = 0;  // drive letter; 0 = none
    ScsiAddress address;
    AddressAnswer addressAnswer = AddressAnswer::Normal;
    bool accessDenied = false;       // opening the device fails with error 5
    std::optional<ScsiAddress> aspi; // reachable through ASPI at this address
    bool noDataQuirk = false;        // on a WOW64 machine, commands without data never arrive
    DriveModel model;
    std::optional<Sense> unitAttention; // pending at start
    Time becomingReadyFor = 0;          // at start
    bool trayOpen = false;
    bool disc = false;
    bool locked = false; // another program holds the tray locked (a persistent PREVENT)
};

class Drive {
public:
    Drive(Machine& machine, DriveSetup setup);

    const std::string& Name() const { return setup_.name; }
    const DriveSetup& Setup() const { return setup_; }
    DriveCommandSet& Commands() { return commands_; }

    struct Outcome {
        CommandResult result;
        bool timedOut = false; // the face gave up after `limit`; the drive was reset
    };
    // Runs one block arriving through face `via` (a literal: the log keeps the pointer),
    // advancing the machine's clock by the drive's time (at most `limit`, after which the
    // face gives up and resets the bus).
    Outcome Run(const char* via, const Cdb& cdb, DataDirection direction, std::span<std::uint8_t> data,
                std::optional<Time> limit);
    // Logs a block that a register face ran on the command set itself.
    void LogResult(const char* via, const Cdb& cdb, DataDirection direction, std::uint32_t length,
                   const CommandResult& result);
    Machine& Owner() { return machine_; }
    // A block the system dropped on its way: it never reaches the drive.
    void LogDropped(const char* via, const Cdb& cdb, DataDirection direction, std::uint32_t length);

private:
    void Log(const char* via, const Cdb& cdb, DataDirection direction, std::uint32_t length,
             const char* outcome, const Sense* sense);

    Machine& machine_;
    DriveSetup setup_;
    DriveCommandSet commands_;
};

// The machine's drives and its ASPI manager's settings. Kept as a device node that
// cannot be opened, so that the machine needs no member of its own for them.
class DriveBay : public DeviceNode {
public:
    win::DWORD OpenError(win::DWORD) override { return win::ERROR_FILE_NOT_FOUND; }
    win::BOOL IoControl(win::DWORD, void*, win::DWORD, void*, win::DWORD, win::DWORD*,
                        win::DWORD& error) override {
        error = win::ERROR_INVALID_FUNCTION;
        return win::FALSE;
    }

    std::vector<std::shared_ptr<Drive>>& All() { return drives_; }
    Drive* Find(const std::string& name);
    Drive* AtAspi(int adapter, int target, int lun);

    // ASPI for Win32: status of GetASPI32SupportInfo, host adapters (-1: one past the
    // highest adapter a drive uses, at least 1), a manager that never completes, and one
    // that completes execute requests on its own thread once the drive has answered.
    std::uint8_t aspiSupportStatus = 0x01;
    int aspiAdapters = -1;
    bool aspiNeverCompletes = false;
    bool aspiAsynchronous = false;
    // Execute requests the manager still holds, oldest first: each may still be completed
    // (or aborted). A block sent again while held is a second request with its own ticket.
    struct AspiRequest {
        void* block;
        std::uint64_t ticket;
    };
    std::vector<AspiRequest> aspiHeld;
    std::uint64_t aspiTickets = 0;
    int AspiAdapterCount() const;

private:
    std::vector<std::shared_ptr<Drive>> drives_;
};

// The machine's drive bay, made on first use.
DriveBay& Drives(Machine& machine);
// Adds a drive with its faces: the device "\\.\X:" and a CD-ROM drive letter when it
// has a letter, and the ASPI manager's view when it has an ASPI address.
Drive& AddDrive(Machine& machine, DriveSetup setup);

} // namespace sim
