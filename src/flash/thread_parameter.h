// What the update sequence hands to a flash worker: the worker's whole input, and the
// request of the MediaTek engine (whose two callbacks the port-I/O engine also takes).
#pragma once

#include <cstdint>
#include <string>

namespace ostrel {

class AtapiDevice;
class MtkDriver;
class TSerialDriver;
class TOstrelMain;

using ProgressFunction = void (*)(std::int32_t percent);
using MessageFunction = void (*)(const char* text);

struct _MTKFLASH_PARAMETER {
    std::uint8_t* image = nullptr;
    std::string backupFile; // receives a read-out of the flash when writeFlash is false
    std::int32_t imageSize = 0;
    bool writeFlash = false;
    bool keepRange = false; // keep [keepStart, keepStart + keepLength) of the flash
    std::int32_t keepStart = 0;
    std::int32_t keepLength = 0;
    ProgressFunction onProgress = nullptr;
    MessageFunction onMessage = nullptr;
    int language = 0; // of the texts reported besides the step names (the program's numbering)
};

struct _STRUCT_THREAD_PARAMETER {
    MtkDriver* mtkDriver = nullptr;
    TSerialDriver* portDriver = nullptr;
    AtapiDevice* device = nullptr;
    std::uint8_t* image = nullptr;          // the drive's image copy, descrambled in place
    const std::uint8_t* keyTable = nullptr; // 1024 bytes
    std::int32_t revisionSum = 0;           // only its low byte is used
    std::int32_t imageSize = 0;
    bool includeBootArea = false;
    bool handshakeAfterWrite = false;
    bool useMtk = false;
    bool usePortIo = false;
    bool externalImage = false;
    _MTKFLASH_PARAMETER mtkRequest;
    TOstrelMain* mainWindow = nullptr;
    bool verifyAfterWrite = false;
    std::int32_t trayCycles = 0;
    bool plainImage = false; // the slot is stored plain and written as a package
    bool checkRevision = false;
    bool longRevisions = false;
    const char* newRevision = nullptr; // NUL-terminated, up to 7 characters
    // The drive to write, fixed on the window thread when the update starts: its drive
    // number (the drive list's value: the table index of the ATAPI and port-I/O engines,
    // channel x 2 + unit for the kernel driver). The worker never reads the window
    // thread's selection instead.
    std::int32_t driveNumber = -1;
};

} // namespace ostrel
