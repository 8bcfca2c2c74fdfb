// MtkDriver: the kernel-driver engine. It installs the MediaTek driver (a kernel driver on
// the NT family, a virtual device driver on the 9x family), finds the drives at the eight
// IDE positions through it, and reads or writes a drive's parallel flash with the driver's
// device-control requests, stopping the system's CD-ROM devices and adjusting a SiS 5513
// IDE controller's timing around the work and putting both back afterwards.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "device/drive_record.h"
#include "device/os_info.h"
#include "flash/thread_parameter.h"
#include "payload/mtk_chip_table.h"
#include "win/setupapi.h"

namespace ostrel {

// FlashResult codes: the driver's own, then ours (from 20 on).
inline constexpr std::uint8_t kMtkGood = 0;
inline constexpr std::uint8_t kMtkReadFailed = 8;         // a 256-byte flash read failed
inline constexpr std::uint8_t kMtkWriteFailed = 9;        // a 128-byte write failed six times
inline constexpr std::uint8_t kMtkEraseFailed = 10;       // chip erase failed
inline constexpr std::uint8_t kMtkVerifyFailed = 11;      // read-back differed six times
inline constexpr std::uint8_t kMtkUnknownChip = 13;       // the chip answered in neither id mode
inline constexpr std::uint8_t kMtkRangeBeyondChip = 17;   // the kept range reaches beyond the chip
inline constexpr std::uint8_t kMtkImageTooLarge = 20;     // no image, or larger than 32 x 32 KiB
inline constexpr std::uint8_t kMtkRangeOutsideImage = 21; // the kept range is negative or beyond the image
inline constexpr std::uint8_t kMtkBackupNotCreated = 22;  // the read-out's backup file cannot be created
inline constexpr std::uint8_t kMtkImageBeyondChip = 23;   // the image is larger than the detected chip
inline constexpr std::uint8_t kMtkNotSelected = 24;       // the drive to write could not be selected

inline constexpr int kMtkPositions = 8;
inline constexpr int kMtkPieces = 32;
inline constexpr std::int32_t kMtkPieceSize = 32768;

// What the driver fills after a drive selection.
struct StatusBlock {
    std::uint8_t Data[512]; // identification text at 8..35
    std::uint32_t Ready;
    std::uint32_t Kind; // 2: a device the engine accepts
};
static_assert(sizeof(StatusBlock) == 520);

class MtkDriver {
public:
    MtkDriver();
    ~MtkDriver();
    MtkDriver(const MtkDriver&) = delete;
    MtkDriver& operator=(const MtkDriver&) = delete;

    void InstallDriver();
    int PresentCount() const;
    DriveRecord* DriveAt(int position);
    DriveRecord* NthValidDrive(int n);
    // A copy of the record at `position`, taken while no other thread holds the driver: a
    // flash rewrites every record at its end, so another thread reads them only this way
    // while a flash may run. False for a position out of range or while a flash holds it.
    bool CopyRecord(int position, DriveRecord& out);
    DriveRecord* CurrentDrive() { return &drives_[static_cast<std::size_t>(position_)]; }
    int CurrentPosition() const { return position_; }
    bool SelectDrive(int position);
    void IdentifyAll();
    void Reidentify();
    void SetRequest(_MTKFLASH_PARAMETER request);
    // One read-out or write of the drive at `position` (channel x 2 + unit), whatever the
    // driver's current selection is; leaves FlashResult.
    void Flash(int position);

    std::uint8_t FlashResult = 0;
    std::uint32_t LastOsError = 0;

private:
    struct Restore;
    class Hold;

    bool OpenDriver();
    bool OpenOnce();
    void InstallService();
    std::string SystemCopyPath() const;
    // One device-control request; false when it fails or the driver is not open.
    bool Request(std::uint32_t code, void* in, std::uint32_t inSize, void* out, std::uint32_t outSize);
    // A request answering the success word; false when it fails or the byte is zero.
    bool Succeeds(std::uint32_t code, void* in = nullptr, std::uint32_t inSize = 0);
    // `announce`: a loop of the flash that may last minutes; its first failure tells the
    // window that the program is retrying, and a later success puts the step back.
    bool Retry(int tries, std::uint32_t intervalMs, const auto& attempt, bool announce = false);
    bool IdentifyPosition(std::uint16_t port, std::uint8_t select);
    void TakeIdentity(int position);
    void Message(const char* text); // a step of the flash
    void Tell(const char* text);
    void ReleaseCdromList();

    bool StopCdroms();
    bool ChangeCdromState(win::DWORD state);
    std::uint32_t PciRead(std::uint32_t address);
    void PciWrite(std::uint32_t address, std::uint32_t value);
    void DetectSiSChip();
    void RecordPCIData();
    void SetSiSTimming(std::uint16_t port, std::uint8_t select);
    void RestorePCIData();
    void GetDMAMode();
    // The transfer-mode request's tries: the full count when the drive's firmware is whole,
    // half a minute (a drive's longest restart) after a write that broke it.
    static constexpr int kTransferModeTries = 10001;
    static constexpr int kTransferModeTriesAfterFailure = 61;
    void SetDMAMode(int tries);
    bool ResetDevice();

    bool DetectFlashType();
    bool ReadFlashBlock(std::uint32_t address);
    bool ReadFlashByte(std::uint32_t address, std::uint8_t& value);
    void BlockAt(std::int32_t offset, std::uint8_t (&block)[128]) const;
    bool WriteFlashBlock(std::int32_t offset);
    bool VerifyFlashBlock(std::int32_t offset);
    std::uint8_t Program();
    std::uint8_t ReadOut();

    std::string systemDirectory_;
    std::string tempDirectory_;
    std::string tempDriverFile_;
    win::HANDLE driver_ = nullptr;
    win::HMODULE setupApi_ = nullptr;
    win::PFN_SetupDiGetClassDevsA getClassDevs_ = nullptr;
    win::PFN_SetupDiEnumDeviceInfo enumDeviceInfo_ = nullptr;
    win::PFN_SetupDiGetDeviceInstallParamsA getInstallParams_ = nullptr;
    win::PFN_SetupDiSetClassInstallParamsA setClassInstallParams_ = nullptr;
    win::PFN_SetupDiCallClassInstaller callClassInstaller_ = nullptr;
    win::PFN_SetupDiDestroyDeviceInfoList destroyList_ = nullptr;
    StatusBlock status_{};
    int position_ = 0;
    std::uint16_t portBase_ = 0x1F0;
    std::uint8_t select_ = 0xA0;
    bool sisFound_ = false;
    std::uint32_t sisAddress_ = 0;
    std::uint32_t saved40_ = 0;
    std::uint32_t saved44_ = 0;
    std::uint8_t multiwordMode_ = 0;
    bool multiwordFlag_ = false;
    std::uint8_t ultraMode_ = 0;
    bool ultraFlag_ = false;
    std::uint8_t block_[256]{};
    // The request.
    std::int32_t imageSize_ = 0;
    std::uint8_t* image_ = nullptr;
    std::array<std::uint8_t*, kMtkPieces> pieces_{}; // image + k x 32768, null past the image
    const MtkChipRow* chip_ = nullptr;
    std::uint8_t chipType_ = 0;
    int mode_ = 0; // 1 read the flash into the backup file, 2 write the image
    bool keepRange_ = false;
    std::int32_t keepStart_ = 0;
    std::int32_t keepLength_ = 0;
    ProgressFunction onProgress_ = nullptr;
    MessageFunction onMessage_ = nullptr;
    int language_ = 0;
    const char* step_ = ""; // the step onMessage last reported
    std::string backupFile_;
    bool secondIdMode_ = false;
    OSInfo osInfo_;
    bool isNt_ = false;
    // The CD-ROM devices stopped for the flash (the list grows with the system's devices).
    win::HDEVINFO cdroms_ = nullptr;
    std::vector<win::SP_DEVINFO_DATA> cdromDevices_;
    std::array<bool, kMtkPositions> present_{};
    std::array<std::array<char, 25>, kMtkPositions> names_{};
    std::array<std::array<char, 5>, kMtkPositions> revisions_{};
    std::array<DriveRecord, kMtkPositions> drives_{};
    // The thread that holds the driver's selection (0: none): Flash for its whole run, a
    // selection from another thread for its one request. Taken with a compare-and-swap, so
    // the window thread and a worker never change the selection at once: a selection while
    // another thread holds it is refused (the drive list stays enabled during the write and
    // would point the driver at another drive), and Flash waits out a selection in progress.
    std::atomic<win::DWORD> holder_{0};
};

} // namespace ostrel
