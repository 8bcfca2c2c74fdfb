// The simulated PC's optical drives: the drive unit (drive_unit.h) on the machine's virtual
// clock and event log, its faces (device, drive letter, ASPI) and the ASPI manager's settings.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/core/machine.h"
#include "sim/drive/drive_unit.h"

namespace sim {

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

// The machine as a drive's host: its virtual clock and its event log.
DriveHost MachineDriveHost(Machine& machine);
// The machine's drive bay, made on first use.
DriveBay& Drives(Machine& machine);
// Adds a drive with its faces: the device "\\.\X:" and a CD-ROM drive letter when it
// has a letter, and the ASPI manager's view when it has an ASPI address.
Drive& AddDrive(Machine& machine, DriveSetup setup);

} // namespace sim
