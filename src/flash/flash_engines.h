// What the flash worker and the main window need of the two register-level engines
// (the MediaTek kernel-driver engine and the port-I/O engine). Each engine implements
// its class; until one is part of the build, start-up makes no object of it and stops.
#pragma once

#include <cstdint>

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

class TSerialDriver {
public:
    virtual ~TSerialDriver() = default;
    virtual void SetCallbacks(ProgressFunction onProgress, MessageFunction onMessage) = 0;
    virtual void SetImage(const std::uint8_t* image, std::int32_t size) = 0;
    // Programs the flash; the engine sets ResultCode.
    virtual void Flash(bool withDeviceManager) = 0;
    // Scans the primary and secondary IDE channels again.
    virtual void Rescan(bool withDeviceManager) = 0;

    std::int32_t ResultCode = 0;
};

} // namespace ostrel
