// The program's voice to a CD/DVD drive: finds the optical drives at construction,
// identifies them into a table of DriveRecords, and exchanges 12-byte command blocks
// with the selected one through the system's SCSI pass-through (NT family) or
// through ASPI for Win32 (9x family).
#pragma once

#include <cstdint>

#include "device/drive_record.h"
#include "device/hi_timer.h"
#include "device/os_info.h"
#include "win/aspi.h"
#include "win/types.h"

namespace ostrel {

class AtapiDevice {
public:
    static constexpr int kMaxDrives = 16;
    static constexpr std::uint32_t kBufferSize = 65536;
    static constexpr std::int16_t kNoDrive = 127;
    static constexpr std::int16_t kOpenFailed = -1;
    static constexpr std::int32_t kDefaultTimeout = 108000;
    // Data directions of SendCommand.
    static constexpr int kDataOut = 0;
    static constexpr int kDataIn = 1;
    static constexpr int kNoData = 2;

    explicit AtapiDevice(bool extendedId = false);
    ~AtapiDevice();
    AtapiDevice(const AtapiDevice&) = delete;
    AtapiDevice& operator=(const AtapiDevice&) = delete;

    // The table.
    std::uint16_t DriveCount() const { return driveCount_; }
    DriveRecord* DriveAt(unsigned index);
    DriveRecord* CurrentDrive();
    std::int16_t CurrentIndex() const { return currentIndex_; }
    bool SelectDrive(std::int16_t index);
    void CloseDrive();
    bool Identify();
    // Up to 1000 identifications; with `withinSeconds` > 0 no new one starts once that much
    // time has passed (a drive that takes each command's whole time-out cannot hold it long).
    bool Reidentify(double withinSeconds = 0);

    // Transport.
    bool SendCommand(const std::uint8_t* cdb, int direction, std::uint32_t length);
    void SetTimeout(std::int32_t seconds) { timeout_ = seconds; }
    std::int32_t Timeout() const { return timeout_; }
    std::uint8_t* InBuffer() { return inBuffer_; }
    std::uint8_t* OutBuffer() { return outBuffer_; }
    bool SenseKeyIs(std::uint8_t key) const { return senseKey_ == key; }
    bool SenseIs(std::uint8_t key, std::uint8_t asc) const { return senseKey_ == key && asc_ == asc; }
    std::uint8_t SenseKey() const { return senseKey_; }
    std::uint8_t AdditionalSense() const { return asc_; }
    std::uint8_t SenseQualifier() const { return ascq_; }
    std::int16_t BigEndian16(std::uint32_t offset) const;
    std::uint32_t BigEndian32(std::uint32_t offset) const;
    // Whether the last command succeeded, and whether the drive answered it at all: a
    // request the system failed, or a non-good status that came without sense data, tells
    // nothing about the drive (its cleared sense must not read as "ready").
    bool LastCommandGood() const { return lastGood_; }
    bool LastCommandAnswered() const { return lastGood_ || senseKey_ != 0; }
    double LastElapsed() const { return elapsed_; }
    // The bytes the last command moved, as the transport reports them: the pass-through's
    // DataTransferLength as the system returns it (the bytes actually moved when the drive
    // sent fewer); through ASPI the length asked, or none when the manager reports a data
    // overrun or underrun (it gives no count then).
    std::uint32_t LastTransferred() const { return transferred_; }
    // A data-in command that must fill InBuffer[0 .. length-1]: the buffer is cleared
    // first, so that nothing of an earlier answer is left there, and a transfer shorter
    // than asked counts as a failed read.
    bool ReadInFull(const std::uint8_t* cdb, std::uint32_t length);
    bool TimedOut() const { return timedOut_; }

    // Commands.
    bool TestUnitReady();
    bool Inquiry(bool cmdDt, bool evpd, std::uint8_t page, std::uint8_t allocation, std::uint8_t control);
    bool StartStopUnit(bool immed, std::uint8_t powerCondition, bool loadEject, bool start);
    bool EjectTray() { return StartStopUnit(false, 0, true, false); }
    bool LoadTray() { return StartStopUnit(false, 0, true, true); }
    bool StopUnit() { return StartStopUnit(false, 0, false, false); }
    bool PreventAllowMediumRemoval(bool prevent, bool persistent, std::uint8_t control);
    bool ReadBuffer(std::uint8_t mode, std::uint8_t bufferId, std::uint32_t offset, std::uint32_t length,
                    std::uint8_t control);
    bool WriteBuffer(std::uint8_t mode, std::uint8_t bufferId, std::uint32_t offset, std::uint32_t length,
                     std::uint8_t control);
    bool GetConfiguration(std::uint8_t rt, std::uint16_t startFeature, std::uint16_t allocation,
                          std::uint8_t control);
    bool GetEventStatusNotification(bool polled, std::uint8_t classRequest, std::uint16_t allocation,
                                    std::uint8_t control);
    bool ReadDiscInformation(std::uint16_t allocation, std::uint8_t control);
    bool ModeSense10(bool dbd, std::uint8_t pageControl, std::uint8_t pageCode, std::uint16_t allocation,
                     std::uint8_t control);
    bool CloseTrackSession(bool immed, std::uint8_t closeFunction, std::uint16_t number,
                           std::uint8_t control);
    bool ReadExtendedId();
    bool DownloadBegin();
    // The caller has filled OutBuffer[0 .. length-1]; the 16-bit sum follows, low byte first.
    bool DownloadBlock(std::uint32_t offset, std::uint16_t length);
    bool DownloadCommit(std::uint32_t value);
    // Up to 3 attempts, each a ReadInFull: a short transfer is a failed attempt.
    bool ReadBack(std::uint32_t offset, std::uint32_t length);

    // Derived operations.
    void ClearUnitAttention();
    bool WaitUntilReady(double seconds);
    bool IsMediumAbsent();
    bool IsTrayOpen();
    std::uint8_t BackgroundFormatStatus();
    bool ExtendedInquiry();
    bool ReadFlashId();
    bool ProbeNoDataQuirk();

    // The current drive's identity.
    const char* CurrentVendor() const { return vendor_; }
    const char* CurrentProduct() const { return product_; }
    const char* CurrentRevision() const { return revision_; }
    const char* CurrentExtendedId() const { return extendedId_; }
    const char* CurrentVendorSpecific() const { return vendorSpecific_; }

    bool UsesAspi() const { return useAspi_ != 0; }
    bool Is64BitWindows() const { return is64BitWindows_ != 0; }
    // Of the current drive: each drive is probed on its own at construction.
    bool NoDataQuirk() const { return noDataQuirk_ != 0; }

    // Kept here for the flash protocol and the completion step.
    bool SkipProfile = false;
    bool BlankProfile = false;
    std::uint8_t ResultCode = 0;
    std::int32_t BlockSize = 0;
    std::uint32_t LastOsError = 0;

private:
    // The pass-through request: the system's block, a filler and the sense area.
    struct PassThroughBlock {
        win::SCSI_PASS_THROUGH_DIRECT Sptd;
        win::ULONG Filler;
        win::UCHAR Sense[32];
    };

    bool LoadAspi();
    void UnloadAspi();
    void Enumerate();
    void ScanDriveLetters();
    void ScanAspi();
    bool QueryScsiAddress(const char* root, std::int16_t& port, std::int16_t& path, std::int16_t& target,
                          std::int16_t& lun);
    void SortTable();
    void CopyIdentity(DriveRecord& record) const;
    bool SendPassThrough(const std::uint8_t* cdb, int direction, std::uint32_t length);
    bool SendAspi(const std::uint8_t* cdb, int direction, std::uint32_t length);
    bool AspiRequestEnded();
    void AbortAspiRequest(win::HANDLE event);
    win::DWORD CallAspi(void* srb);
    bool LockState(bool& locked);

    HiTimer waitTimer_;
    HiTimer commandTimer_;
    PassThroughBlock passThrough_{};
    // Allocated once; the ASPI manager may hold it (and the buffers) past a time-out.
    win::SRB_ExecSCSICmd* srb_ = nullptr;
    // A timed-out request the manager has not ended yet, and its event.
    bool aspiRequestHeld_ = false;
    win::HANDLE aspiHeldEvent_ = nullptr;
    win::PFN_GetASPI32SupportInfo getAspiSupportInfo_ = nullptr;
    win::PFN_SendASPI32Command sendAspiCommand_ = nullptr;
    win::HMODULE aspiLibrary_ = nullptr;
    std::uint16_t driveCount_ = 0;
    std::int16_t currentIndex_ = kNoDrive;
    DriveRecord drives_[kMaxDrives]{};
    std::int32_t timeout_ = kDefaultTimeout;
    std::int16_t adapter_ = -1;
    std::int16_t target_ = -1;
    std::int16_t lun_ = -1;
    std::int16_t path_ = -1;
    win::HANDLE handle_;
    std::uint8_t* inBuffer_ = nullptr;
    std::uint8_t* outBuffer_ = nullptr;
    std::uint8_t extendedIdSwitch_ = 0;
    std::uint8_t is64BitWindows_ = 0;
    std::uint8_t noDataQuirk_ = 0;
    std::uint8_t noDataQuirkOf_[kMaxDrives]{}; // per table slot, from each drive's probe
    char vendor_[9]{};
    char product_[17]{};
    char revision_[5]{};
    char extendedId_[8]{};
    char vendorSpecific_[17]{};
    OSInfo osInfo_;
    std::uint8_t useAspi_ = 0;
    std::uint8_t senseKey_ = 0;
    std::uint8_t asc_ = 0;
    std::uint8_t ascq_ = 0;
    double elapsed_ = 0;
    std::uint32_t transferred_ = 0;
    bool timedOut_ = false;
    bool lastGood_ = false;
};

} // namespace ostrel
