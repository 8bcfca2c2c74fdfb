// TDevMgr: the thin layer over the system's device installation and configuration
// manager that the port-I/O engine needs: it lists the present devices of a setup class
// with their properties, reads the I/O port ranges allocated to a device, removes every
// CD-ROM device so that the system's CD-ROM stack lets go of the drives before raw port
// access, and afterwards has the disk controllers re-enumerated, together with the parent
// of every CD-ROM device it removed (a USB hub, say), so that each of them comes back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win/setupapi.h"

namespace ostrel {

// One listed device: zero-terminated texts of 256 bytes and two numbers.
struct ClassDeviceRecord {
    char InstanceId[256];
    char DeviceDesc[256];
    char EnumeratorName[256];
    char PhysicalDeviceObjectName[256];
    char Driver[256];
    char LocationInformation[256];
    char HardwareIds[256];
    char CompatibleIds[256];
    char FriendlyName[256];
    std::uint32_t UiNumber;
    std::uint32_t Address;
};

constexpr int kClassDeviceRoom = 16;
constexpr int kIoRangeRoom = 8;

struct IoRangeList {
    std::int32_t Count;
    struct {
        std::uint64_t Base;
        std::uint64_t End; // inclusive
    } Ranges[kIoRangeRoom];
};

// The setup classes the engine asks for.
extern const win::GUID GUID_DEVCLASS_HDC;         // IDE ATA/ATAPI controllers
extern const win::GUID GUID_DEVCLASS_SCSIADAPTER; // SCSI and RAID adapters
extern const win::GUID GUID_DEVINTERFACE_CDROM;

class TDevMgr {
public:
    TDevMgr();
    ~TDevMgr();
    TDevMgr(const TDevMgr&) = delete;
    TDevMgr& operator=(const TDevMgr&) = delete;

    // Writes up to 16 records into `records` (room for 16, zero-filled by the caller).
    int ListClassDevices(const win::GUID& classGuid, ClassDeviceRecord* records);
    bool GetIoRanges(const char* instanceId, IoRangeList& ranges);
    bool RemoveCdromDevices();
    // The disk controller classes (the SCSI class only when the IDE class succeeded), then
    // the parent of each device removed since the last call that they did not cover, each
    // tried even when another failed. False when any failed.
    bool ReenumerateControllers();

    // All 21 functions of device installation and the configuration manager's required set.
    bool Complete() const;

private:
    // Re-enumerates every controller of the class; the ones that took it are added to `done`.
    bool ReenumerateClass(const win::GUID& classGuid, std::vector<std::string>& done);
    bool ReenumerateNode(const char* instanceId);

    // The instance ids of the parents of the CD-ROM devices removed, each once.
    std::vector<std::string> removedParents_;
    win::HMODULE setupApi_ = nullptr;
    win::HMODULE cfgMgr_ = nullptr;
};

} // namespace ostrel
