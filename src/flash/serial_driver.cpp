#include "flash/serial_driver.h"

#include <cstring>
#include <memory>

#include "device/hi_timer.h"
#include "flash/dev_mgr.h"
#include "flash/nt_port.h"
#include "flash/serial_flash_core.h"

namespace ostrel {

namespace {

TSerialDriver* current = nullptr;
std::unique_ptr<TNtPort> portObject;
std::unique_ptr<TDevMgr> deviceManager;

constexpr std::uint16_t kPrimary = 0x1F0;
constexpr std::uint16_t kSecondary = 0x170;
constexpr std::uint8_t kMaster = 0xA0;
constexpr std::uint8_t kSlave = 0xB0;
constexpr std::size_t kNameChars = 28;

} // namespace

TSerialDriver* CurrentSerialDriver() {
    return current;
}

TNtPort* PortObject() {
    return portObject.get();
}

TDevMgr* DeviceManagerObject() {
    return deviceManager.get();
}

TSerialDriver::TSerialDriver() {
    portObject.reset();
    deviceManager.reset();
    SetCorePort(nullptr);
    ResetCore();
    current = this;
}

TSerialDriver::~TSerialDriver() {
    if (deviceManager) {
        deviceManager->ReenumerateControllers();
    }
    HiTimer timer;
    timer.WaitSeconds(3);
    ReleaseCore();
    deviceManager.reset();
    SetCorePort(nullptr);
    portObject.reset();
    if (current == this) {
        current = nullptr;
    }
}

bool TSerialDriver::CreatePortObjects() {
    // The chip table is checked before the engine touches a drive.
    if (!ChipTableConsistent()) {
        return false;
    }
    portObject = std::make_unique<TNtPort>();
    SetCorePort(portObject.get());
    deviceManager = std::make_unique<TDevMgr>();
    return portObject != nullptr && deviceManager != nullptr;
}

bool TSerialDriver::IsPortReady() const {
    return portObject != nullptr && portObject->Ready();
}

void TSerialDriver::Probe(std::uint16_t base) {
    for (const std::uint8_t select : {kSlave, kMaster}) {
        char name[kNameChars + 1] = {};
        if (!IdentifyDevice(base, select, name)) {
            continue;
        }
        // The table holds 16 drives; a seventeenth has no place and is left out.
        if (DriveCount >= kPortDriveRoom) {
            continue;
        }
        DriveRecord& record = Table[static_cast<std::size_t>(DriveCount)];
        record = DriveRecord{};
        std::memcpy(record.DisplayName, name, kNameChars);
        std::memcpy(record.Vendor, name, 8);
        std::memcpy(record.Product, name + 8, 16);
        std::memcpy(record.Revision, name + 24, 4);
        record.Lun = select == kSlave ? 1 : 0;
        record.PortBase = base;
        record.Valid = 1;
        targets_[static_cast<std::size_t>(DriveCount)] = {base, select};
        ++DriveCount;
        targetCount_ = DriveCount;
    }
}

void TSerialDriver::ScanPorts(bool removeCdroms) {
    if (removeCdroms && deviceManager) {
        deviceManager->RemoveCdromDevices();
    }
    Table = {};
    DriveCount = 0;
    targets_ = {};
    targetCount_ = 0;
    if (!deviceManager) {
        return;
    }
    Probe(kPrimary);
    Probe(kSecondary);
    for (const win::GUID* cls : {&GUID_DEVCLASS_HDC, &GUID_DEVCLASS_SCSIADAPTER}) {
        const bool ideClass = cls == &GUID_DEVCLASS_HDC;
        ClassDeviceRecord records[kClassDeviceRoom] = {};
        const int count = deviceManager->ListClassDevices(*cls, records);
        for (int i = 0; i < count; ++i) {
            IoRangeList ranges{};
            if (!deviceManager->GetIoRanges(records[i].InstanceId, ranges)) {
                continue;
            }
            for (int r = 0; r < ranges.Count; ++r) {
                const std::uint64_t base = ranges.Ranges[r].Base;
                if (base > 0xFFF8 || (ideClass && (base == kPrimary || base == kSecondary))) {
                    continue;
                }
                Probe(static_cast<std::uint16_t>(base));
            }
        }
    }
    if (DriveCount > 0) {
        SelectedIndex = 0;
    }
}

bool TSerialDriver::SelectDrive(int index) {
    if (index < 0 || index >= DriveCount) {
        return false;
    }
    SelectedIndex = index;
    return true;
}

DriveRecord* TSerialDriver::DriveAt(int index) {
    if (index < 0 || index >= DriveCount || Table[static_cast<std::size_t>(index)].Valid == 0) {
        return nullptr;
    }
    return &Table[static_cast<std::size_t>(index)];
}

DriveRecord* TSerialDriver::CurrentDrive() {
    return DriveAt(SelectedIndex);
}

void TSerialDriver::SetCallbacks(ProgressFunction onProgress, MessageFunction onStatus) {
    OnProgress = onProgress;
    OnStatus = onStatus;
}

void TSerialDriver::SetImage(const std::uint8_t* data, std::int32_t size) {
    image_ = data;
    imageSize_ = size;
    ostrel::SetImage(data, size);
}

void TSerialDriver::Status(const char* text) {
    if (OnStatus != nullptr) {
        OnStatus(text);
    }
}

void TSerialDriver::ReportProgress(int percent) {
    if (OnProgress != nullptr) {
        OnProgress(percent);
    }
}

bool TSerialDriver::Flash(std::int32_t driveNumber) {
    if (driveNumber < 0 || driveNumber >= targetCount_) {
        ErrorCode = kPortNoDrive;
        return false;
    }
    ErrorCode = 0;
    Status("Initial variable ...");
    const std::uint8_t* image = image_;
    const std::int32_t size = imageSize_;
    ResetCore();
    SetImage(image, size);
    const Target target = targets_[static_cast<std::size_t>(driveNumber)];
    if (target.base == 0) {
        ErrorCode = kPortNoBase;
        return false;
    }
    SetCoreTarget(target.base, target.select, 1.0f);
    Status("Clear unit attention ...");
    PortWaitReady(2.0, 300);
    Status("Unlock low level flash ...");
    UnlockFlash();
    Status("Entering flash mode ...");
    if (!EnterFlashMode()) {
        ErrorCode = kPortNoFlashMode;
        return false;
    }
    Status("Checking flash type ...");
    if (!DetectFlashChip()) {
        ErrorCode = kPortUnknownChip;
        Status("Leaving flash mode ...");
        LeaveFlashMode();
        return false;
    }
    Status("Updating ...");
    const bool programmed = ProgramFlash();
    Status("Leaving flash mode ...");
    LeaveFlashMode();
    if (programmed) {
        ErrorCode = 0;
        return true;
    }
    return false;
}

} // namespace ostrel
