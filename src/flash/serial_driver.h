// TSerialDriver: the port-I/O engine. It owns the process-wide port library object
// (TNtPort) and device manager object (TDevMgr), finds ATAPI devices on the legacy IDE
// channels and on the I/O ranges of the system's disk controllers, keeps them in a table
// of 16 DriveRecords, and runs one flash of the image through the serial-flash core,
// reporting each step's text and the progress through two callbacks.
#pragma once

#include <array>
#include <cstdint>

#include "device/drive_record.h"
#include "flash/thread_parameter.h"

namespace ostrel {

class TNtPort;
class TDevMgr;

// Error codes of a flash.
constexpr std::int32_t kPortNoBase = 1;
constexpr std::int32_t kPortNoDrive = 2;
constexpr std::int32_t kPortNoFlashMode = 3;
constexpr std::int32_t kPortUnknownChip = 4;
constexpr std::int32_t kPortEraseFailed = 5;
constexpr std::int32_t kPortVerifyFailed = 6;

constexpr int kPortDriveRoom = 16;

class TSerialDriver {
public:
    TSerialDriver();
    ~TSerialDriver();
    TSerialDriver(const TSerialDriver&) = delete;
    TSerialDriver& operator=(const TSerialDriver&) = delete;

    bool CreatePortObjects();
    bool IsPortReady() const;
    void ScanPorts(bool removeCdroms);
    bool SelectDrive(int index);
    DriveRecord* DriveAt(int index);
    DriveRecord* CurrentDrive();
    void SetCallbacks(ProgressFunction onProgress, MessageFunction onStatus);
    void SetImage(const std::uint8_t* data, std::int32_t size);
    // One flash of the drive `driveNumber` (its index in the table when the update started).
    // Runs on the worker: it reads neither the selection nor the table, which the window
    // thread reads and changes, but the drive's channel as the last scan kept it.
    bool Flash(std::int32_t driveNumber);

    // What the core reports while it programs.
    void ReportProgress(int percent);
    void ReportError(std::int32_t code) { ErrorCode = code; }

    ProgressFunction OnProgress = nullptr;
    MessageFunction OnStatus = nullptr;
    std::int32_t SelectedIndex = -1;
    std::int32_t DriveCount = 0;
    std::int32_t ErrorCode = 0;
    std::array<DriveRecord, kPortDriveRoom> Table{};

private:
    // Where a found drive answers; written only by a scan, which never runs during a flash.
    struct Target {
        std::uint16_t base = 0;
        std::uint8_t select = 0;
    };

    void Status(const char* text);
    void Probe(std::uint16_t base);

    std::array<Target, kPortDriveRoom> targets_{};
    std::int32_t targetCount_ = 0;

    const std::uint8_t* image_ = nullptr;
    std::int32_t imageSize_ = 0;
};

// The last TSerialDriver constructed (the core reports to it); null when none lives.
TSerialDriver* CurrentSerialDriver();
// The process-wide objects the engine made (null before CreatePortObjects).
TNtPort* PortObject();
TDevMgr* DeviceManagerObject();

} // namespace ostrel
