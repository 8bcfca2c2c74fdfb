// What the flash worker and the main window need of the MediaTek kernel-driver engine;
// until it is part of the build, start-up makes no object of it and stops. (The port-I/O
// engine is TSerialDriver, flash/serial_driver.h.)
#pragma once

#include <cstdint>

#include "flash/serial_driver.h"
#include "flash/thread_parameter.h"

namespace ostrel {

class MtkDriver {
public:
    virtual ~MtkDriver() = default;
    // Takes its own copy of the request, then programs (or reads) the flash; reports
    // through the request's callbacks and leaves ResultCode.
    virtual void SetFlashParameter(const _MTKFLASH_PARAMETER& request) = 0;
    virtual void RunFlash() = 0;
    // After an update: one drive, or all eight positions, identified again.
    virtual bool SelectDrive(int index) = 0;
    virtual bool IdentifySelected() = 0;
    virtual void IdentifyAll() = 0;

    std::uint8_t ResultCode = 0;
};

} // namespace ostrel
