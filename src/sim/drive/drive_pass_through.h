// The face of a simulated drive that the system's SCSI pass-through sees: the device
// "\\.\X:" answering IOCTL_SCSI_GET_ADDRESS and IOCTL_SCSI_PASS_THROUGH_DIRECT.
#pragma once

#include <memory>

#include "sim/core/machine.h"

namespace sim {

class Drive;

class DrivePassThrough : public DeviceNode {
public:
    DrivePassThrough(Machine& machine, std::shared_ptr<Drive> drive);

    win::DWORD OpenError(win::DWORD access) override;
    win::BOOL IoControl(win::DWORD code, void* in, win::DWORD inSize, void* out, win::DWORD outSize,
                        win::DWORD* returned, win::DWORD& error) override;

    // The port driver gives a command this long beyond its time-out value before it
    // aborts it: its timer ticks once a second.
    static constexpr Time kTimeoutGrace = 1 * kSecond;

private:
    win::BOOL GetAddress(void* out, win::DWORD outSize, win::DWORD* returned, win::DWORD& error);
    win::BOOL PassThrough(void* in, win::DWORD inSize, void* out, win::DWORD outSize, win::DWORD* returned,
                          win::DWORD& error);

    Machine& machine_;
    std::shared_ptr<Drive> drive_;
};

} // namespace sim
