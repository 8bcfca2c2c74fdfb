/*
 * Sends SCSI commands to optical drives, either through Windows pass-through on a drive letter's
 * device handle (NT) or through the ASPI manager library otherwise. The constructor picks the
 * transport, loads ASPI when needed and enumerates. Drive letters or ASPI adapters fill a fixed
 * table, which is sorted by address. Each listed drive is then selected, cleared of unit
 * attention, identified and probed for the no-data quirk, and closed again. Every command is a
 * 12-byte CDB sent through SendCommand, which leaves the answer in inBuffer_, the count in
 * transferred_, and the sense key, ASC, ASCQ and timing fields that the derived operations read.
 * An ASPI request that times out and does not end keeps the request block and buffers with the
 * manager: no later ASPI command is sent, and the destructor does not free them.
 */
#include "device/atapi_device.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <vector>

#include "win/api.h"

namespace ostrel {

namespace {

// Enumeration tries Identify up to ten times per drive; a drive that never answers keeps the
// zeroed identity that Enumerate's memset gave its record.
constexpr int kIdentifyAttempts = 10;
constexpr win::UCHAR kScsiStatusGood = 0;
// Reidentify's cap on attempts; with withinSeconds of 0 or less this count alone bounds the loop,
// otherwise the time limit can end it sooner.
constexpr int kReidentifyAttempts = 1000;
// ReadBack repeats a full-length read up to three times and stops at the first one that returns
// every requested byte.
constexpr int kReadBackAttempts = 3;
// A drive reports each unit attention condition once (power-on, medium change, ...);
// a drive that keeps reporting one is not going to stop.
constexpr int kUnitAttentionAttempts = 16;
// Drive letters whose address IOCTL fails get adapters 2, 3, ... in letter order, so each gets its
// own sort key; the first two such drives get keys 2*4096 = 8192 and 3*4096 = 12288.
constexpr std::int16_t kFirstSyntheticAdapter = 2;
// How long an aborted ASPI request may take to end. A manager ends an abort at once; the
// bound only matters for one that does not, whose request is then kept until it ends.
constexpr win::DWORD kAspiAbortWaitMs = 2000;

// The PutN helpers write big-endian, most significant byte first, as CDB fields are laid out;
// Put24(at, 0x123456) stores 12 34 56. Put32 writes its top byte and hands the rest to Put24,
// which does the same with Put16.
void Put16(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 8);
    at[1] = static_cast<std::uint8_t>(value);
}
void Put24(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 16);
    Put16(at + 1, value);
}
void Put32(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 24);
    Put24(at + 1, value);
}

// Entry points come back as a generic function pointer; convert through void(*)().
template <class Function> Function EntryPoint(win::FARPROC address) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
}

void ShowAspiError(const char* text, const char* caption) {
    win::MessageBoxA(nullptr, text, caption, win::MB_OK | win::MB_ICONERROR);
}

// "\\.\D:" from a root path "D:\".
void DeviceName(const char* root, char (&name)[7]) {
    // Only root[0] and root[1] (letter and colon) are read, so the root must hold at least two
    // characters.
    std::memcpy(name, "\\\\.\\", 4);
    name[4] = root[0];
    name[5] = root[1];
    name[6] = '\0';
}

// The device is opened for reading and writing with shared access; callers compare the result with
// INVALID_HANDLE_VALUE and take GetLastError themselves.
win::HANDLE OpenDevice(const char* root) {
    char name[7];
    DeviceName(root, name);
    return win::CreateFileA(name, win::GENERIC_READ | win::GENERIC_WRITE,
                            win::FILE_SHARE_READ | win::FILE_SHARE_WRITE, nullptr, win::OPEN_EXISTING, 0,
                            nullptr);
}

// The weights give adapter 1, path 0, target 1, lun 0 the key 4096 + 16 = 4112. Keys keep
// addresses apart and in order only while path, target and lun stay below 16; SortTable skips keys
// of 65535 and above.
int SortKey(const DriveRecord& record) {
    return record.Adapter * 4096 + record.Path * 256 + record.Target * 16 + record.Lun;
}

} // namespace

// The buffers and the per-drive quirk table are set up before LoadAspi and Enumerate, which
// already send commands through them. noDataQuirk_ starts equal to is64BitWindows_, so on 64-bit
// Windows each drive starts with the quirk on until its own probe. ASPI is chosen only off NT.
AtapiDevice::AtapiDevice(bool extendedId) : handle_(win::INVALID_HANDLE_VALUE) {
    is64BitWindows_ = osInfo_.IsWow64() ? 1 : 0;
    noDataQuirk_ = is64BitWindows_;
    inBuffer_ = new std::uint8_t[kBufferSize]();
    outBuffer_ = new std::uint8_t[kBufferSize]();
    std::fill(std::begin(noDataQuirkOf_), std::end(noDataQuirkOf_), noDataQuirk_);
    srb_ = new win::SRB_ExecSCSICmd{};
    useAspi_ = osInfo_.IsNT() ? 0 : 1;
    if (useAspi_ != 0) {
        LoadAspi();
    }
    extendedIdSwitch_ = extendedId ? 1 : 0;
    Enumerate();
}

AtapiDevice::~AtapiDevice() {
    // Nothing may leave a destructor: a system call that throws while letting go is
    // swallowed here, and what follows it is still released.
    try {
        CloseDrive();
    } catch (...) {
        handle_ = win::INVALID_HANDLE_VALUE;
    }
    // A request the manager still holds writes into its block and the buffers when it
    // ends: unless it has ended by now, they are left to it.
    const bool held = !AspiRequestEnded();
    try {
        UnloadAspi();
    } catch (...) {
        aspiLibrary_ = nullptr;
    }
    if (held) {
#if defined(__SANITIZE_ADDRESS__)
        // Left to the manager for good on purpose, not lost: the leak checker is told so.
        __lsan_ignore_object(srb_);
        __lsan_ignore_object(inBuffer_);
        __lsan_ignore_object(outBuffer_);
#endif
        return;
    }
    // With no request held, the block and both buffers are freed the way the constructor allocated
    // them, with delete and delete[].
    delete srb_;
    delete[] inBuffer_;
    delete[] outBuffer_;
}

// ---------------------------------------------------------------------------------
// ASPI

bool AtapiDevice::LoadAspi() {
    // Each failing step unloads what was loaded, shows a message box with its own caption and
    // returns false. sendAspiCommand_ is then null, which ScanAspi and SendAspi check, so no ASPI
    // drive is listed and ASPI commands fail.
    aspiLibrary_ = win::LoadLibraryA("WNASPI32");
    if (aspiLibrary_ == nullptr) {
        ShowAspiError("LoadLibrary:\nWNASPI32.DLL not found.", "Error FS 002");
        return false;
    }
    getAspiSupportInfo_ =
        EntryPoint<win::PFN_GetASPI32SupportInfo>(win::GetProcAddress(aspiLibrary_, "GetASPI32SupportInfo"));
    if (getAspiSupportInfo_ == nullptr) {
        UnloadAspi();
        ShowAspiError("GetProcAddress:\nGetASPI32SupportInfo not fount.", "Error FS 003");
        return false;
    }
    sendAspiCommand_ =
        EntryPoint<win::PFN_SendASPI32Command>(win::GetProcAddress(aspiLibrary_, "SendASPI32Command"));
    if (sendAspiCommand_ == nullptr) {
        UnloadAspi();
        ShowAspiError("GetProcAddress:\npfnSendASPI32Command not found.", "Error FS 004");
        return false;
    }
    // The status is bits 8 to 15 of the support info's return value: a return of 0x0102 gives
    // 0x01, which is then compared with SS_COMP.
    const win::BYTE status = static_cast<win::BYTE>(getAspiSupportInfo_() >> 8);
    if (status == win::SS_COMP) {
        return true;
    }
    // The library is released before any message box is shown; a status other than the three named
    // ones gets the general text.
    UnloadAspi();
    const char* text = "Error initializing ASPI.";
    if (status == win::SS_NO_ASPI) {
        text = "Could not find the ASPI manager.";
    } else if (status == win::SS_ILLEGAL_MODE) {
        text = "ASPI for Windows does not support real mode.";
    } else if (status == win::SS_OLD_MANAGER) {
        text = "Old ASPI manager.";
    }
    ShowAspiError(text, "GetASPISupportInfo:");
    return false;
}

// Can be called repeatedly or without a loaded library: FreeLibrary runs only for a non-null
// handle, and all three pointers are cleared so later callers see ASPI as gone.
void AtapiDevice::UnloadAspi() {
    if (aspiLibrary_ != nullptr) {
        win::FreeLibrary(aspiLibrary_);
    }
    aspiLibrary_ = nullptr;
    getAspiSupportInfo_ = nullptr;
    sendAspiCommand_ = nullptr;
}

// No null check here; ScanAspi and SendAspi check sendAspiCommand_ before any call reaches this,
// and AbortAspiRequest is reached only from SendAspi.
win::DWORD AtapiDevice::CallAspi(void* srb) {
    return sendAspiCommand_(srb);
}

// ---------------------------------------------------------------------------------
// Enumeration

void AtapiDevice::Enumerate() {
    // The table is cleared so a new enumeration starts empty. Slots are filled from 0, and a
    // record whose address query fails keeps Valid 0.
    std::memset(drives_, 0, sizeof drives_);
    driveCount_ = 0;
    if (useAspi_ != 0) {
        ScanAspi();
    } else {
        ScanDriveLetters();
    }
    // driveCount_ counts the valid records before sorting; ViaAspi is stamped from the transport
    // the constructor chose.
    for (auto& record : drives_) {
        if (record.Valid != 0) {
            record.ViaAspi = useAspi_;
            ++driveCount_;
        }
    }
    // Sorting compacts the table: valid records move to the front in address order. The loop below
    // relies on that and stops at the first invalid slot.
    SortTable();
    for (int j = 0; j < kMaxDrives && drives_[j].Valid != 0; ++j) {
        // Selecting opens the drive (a handle on NT) so the identify and probe commands reach it;
        // CloseDrive after the probe releases it, so no drive is left selected after enumeration.
        SelectDrive(static_cast<std::int16_t>(j));
        // Pending unit attentions are cleared first so the INQUIRY attempts are not used up on
        // them.
        ClearUnitAttention();
        for (int attempt = 0; attempt < kIdentifyAttempts; ++attempt) {
            if (Identify()) {
                CopyIdentity(drives_[j]);
                break;
            }
        }
        // Each drive is probed: whether a command without data arrives depends on the path
        // to the drive, and one drive's inconclusive probe says nothing about another's.
        noDataQuirk_ = ProbeNoDataQuirk() ? 1 : 0;
        // ProbeNoDataQuirk sets noDataQuirk_ to 0 while it probes; the assignment above restores
        // the answer, and the per-slot copy lets SelectDrive bring it back later.
        noDataQuirkOf_[j] = noDataQuirk_;
        CloseDrive();
    }
}

void AtapiDevice::ScanDriveLetters() {
    // Called with size 0, GetLogicalDriveStringsA returns the buffer size needed, counting the
    // final NUL; 0 means the call failed and no drive is listed.
    const win::DWORD needed = win::GetLogicalDriveStringsA(0, nullptr);
    if (needed == 0) {
        return;
    }
    // One spare zero byte keeps the walk inside the buffer even without the final NUL.
    std::vector<char> list(needed + 1, '\0');
    const win::DWORD length = win::GetLogicalDriveStringsA(needed, list.data());
    // A length above needed means the list grew between the two calls and did not fit; nothing is
    // listed then.
    if (length == 0 || length > needed) {
        return;
    }
    int slot = 0;
    std::int16_t synthetic = kFirstSyntheticAdapter;
    // The list is NUL-separated roots closed by an empty string; each step skips one root and its
    // NUL. For "C:\" NUL "D:\" NUL NUL the walk visits offsets 0 and 4 and stops at the empty
    // entry at 8.
    for (std::size_t at = 0; at < length && list[at] != '\0'; at += std::strlen(&list[at]) + 1) {
        const char* root = &list[at];
        if (win::GetDriveTypeA(root) != win::DRIVE_CDROM) {
            continue;
        }
        if (slot >= kMaxDrives) {
            continue; // the table is full: further drives are not offered
        }
        // The slot is used before the address query, so a drive whose query fails leaves a record
        // with only RootPath and Valid 0; SortTable later drops it.
        DriveRecord& record = drives_[slot++];
        // Copying at most size-1 bytes into the zeroed record keeps RootPath NUL-terminated.
        std::strncpy(record.RootPath, root, sizeof record.RootPath - 1);
        record.ViaAspi = 0;
        std::int16_t port = -1;
        std::int16_t path = 0;
        std::int16_t target = -1;
        std::int16_t lun = 0;
        if (!QueryScsiAddress(root, port, path, target, lun)) {
            continue;
        }
        record.Valid = 1;
        // Both fields still -1 means the IOCTL itself failed. The drive is listed all the same,
        // with a synthetic adapter number and path, target and lun all 0.
        if (port == -1 && target == -1) {
            record.Adapter = synthetic++;
            record.Target = 0;
            record.Lun = 0;
            record.Path = 0;
        } else {
            record.Adapter = port;
            record.Target = target;
            record.Lun = lun;
            record.Path = path;
        }
    }
}

bool AtapiDevice::QueryScsiAddress(const char* root, std::int16_t& port, std::int16_t& path,
                                   std::int16_t& target, std::int16_t& lun) {
    // A device that cannot be opened fails the query: LastOsError keeps the reason and the drive
    // is not listed.
    const win::HANDLE device = OpenDevice(root);
    if (device == win::INVALID_HANDLE_VALUE) {
        LastOsError = win::GetLastError();
        return false;
    }
    // Left zeroed: a driver that succeeds without writing the block leaves Length 0, and
    // the drive is left out instead of being taken for adapter 0, target 0.
    win::SCSI_ADDRESS address{};
    win::DWORD returned = 0;
    bool result = true;
    // Three outcomes: the IOCTL fails, giving port and target -1 and a true result that
    // ScanDriveLetters turns into a synthetic address; it succeeds with Length 0, giving false; or
    // the four address fields are taken as given.
    if (!win::DeviceIoControl(device, win::IOCTL_SCSI_GET_ADDRESS, &address, sizeof address, &address,
                              sizeof address, &returned, nullptr)) {
        port = -1;
        target = -1;
    } else if (address.Length == 0) {
        result = false;
    } else {
        port = address.PortNumber;
        path = address.PathId;
        target = address.TargetId;
        lun = address.Lun;
    }
    // The handle is closed on every path once it has been opened.
    win::CloseHandle(device);
    return result;
}

void AtapiDevice::ScanAspi() {
    if (sendAspiCommand_ == nullptr) {
        return; // ASPI did not load: no drives
    }
    // The first inquiry (HaId 0) is used for HA_Count, the number of adapters. Any failed inquiry
    // ends the scan, and drives already found stay listed.
    win::SRB_HAInquiry inquiry{};
    inquiry.SRB_Cmd = win::SC_HA_INQUIRY;
    CallAspi(&inquiry);
    if (inquiry.SRB_Status != win::SS_COMP) {
        return;
    }
    const int adapters = inquiry.HA_Count;
    int slot = 0;
    for (int adapter = 0; adapter < adapters; ++adapter) {
        // Cleared on every round so no field of the previous adapter's answer carries over.
        inquiry = {};
        inquiry.SRB_Cmd = win::SC_HA_INQUIRY;
        inquiry.SRB_HaId = static_cast<win::BYTE>(adapter);
        CallAspi(&inquiry);
        if (inquiry.SRB_Status != win::SS_COMP) {
            return;
        }
        // Every target 0 to 15 and lun 0 to 7 of each adapter is asked for its device type. Only
        // CD-ROM devices answering SS_COMP get a record, in scan order, and at most kMaxDrives are
        // kept.
        for (int target = 0; target < 16; ++target) {
            for (int lun = 0; lun < 8; ++lun) {
                win::SRB_GDEVBlock device{};
                device.SRB_Cmd = win::SC_GET_DEV_TYPE;
                device.SRB_HaId = static_cast<win::BYTE>(adapter);
                device.SRB_Target = static_cast<win::BYTE>(target);
                device.SRB_Lun = static_cast<win::BYTE>(lun);
                CallAspi(&device);
                if (device.SRB_Status != win::SS_COMP || device.SRB_DeviceType != win::DTYPE_CDROM) {
                    continue;
                }
                if (slot >= kMaxDrives) {
                    continue; // the table is full
                }
                DriveRecord& record = drives_[slot++];
                record.Valid = 1;
                record.Adapter = static_cast<std::int16_t>(adapter);
                record.Target = static_cast<std::int16_t>(target);
                record.Lun = static_cast<std::int16_t>(lun);
                record.Path = 0;
            }
        }
    }
}

// Selection sort by address; equal keys keep their slot order.
void AtapiDevice::SortTable() {
    // Each round takes the smallest remaining key, and strict < lets the lower slot win ties. The
    // chosen slot's Valid is then cleared so it is not taken again. Keys 8192, 4112 and 8192 in
    // slots 0 to 2 come out as slot 1, slot 0, slot 2.
    DriveRecord sorted[kMaxDrives]{};
    int sortedCount = 0;
    for (int round = 0; round < kMaxDrives; ++round) {
        int best = -1;
        for (int slot = 0; slot < kMaxDrives; ++slot) {
            if (drives_[slot].Valid == 0 || SortKey(drives_[slot]) >= 65535) {
                continue;
            }
            if (best < 0 || SortKey(drives_[slot]) < SortKey(drives_[best])) {
                best = slot;
            }
        }
        if (best < 0) {
            break;
        }
        sorted[sortedCount++] = drives_[best];
        drives_[best].Valid = 0;
    }
    // A record whose key is out of range was not taken; the table holds what was sorted.
    driveCount_ = static_cast<std::uint16_t>(std::min<int>(driveCount_, sortedCount));
    // The copies in sorted still carry Valid 1, since only drives_ had the flag cleared; only the
    // first driveCount_ of them are copied back.
    std::memset(drives_, 0, sizeof drives_);
    std::copy_n(sorted, driveCount_, drives_);
}

// Copies the current identity fields that Identify filled. The clears make any shorter source end
// in zeros, and DisplayName gets the 8 vendor bytes followed directly by the 16 product bytes.
void AtapiDevice::CopyIdentity(DriveRecord& record) const {
    std::memset(record.DisplayName, 0, sizeof record.DisplayName);
    std::memset(record.Vendor, 0, sizeof record.Vendor);
    std::memset(record.Product, 0, sizeof record.Product);
    std::memset(record.Revision, 0, sizeof record.Revision);
    std::memset(record.ExtendedId, 0, sizeof record.ExtendedId);
    std::memset(record.VendorSpecific, 0, sizeof record.VendorSpecific);
    std::memcpy(record.DisplayName, vendor_, 8);
    std::memcpy(record.DisplayName + 8, product_, 16);
    std::memcpy(record.Vendor, vendor_, 8);
    std::memcpy(record.Product, product_, 16);
    std::memcpy(record.Revision, revision_, 4);
    std::memcpy(record.ExtendedId, extendedId_, 7);
    std::memcpy(record.VendorSpecific, vendorSpecific_, 16);
}

// ---------------------------------------------------------------------------------
// Table and selection

DriveRecord* AtapiDevice::DriveAt(unsigned index) {
    // Null for an index past the counted drives, past the table or at an invalid slot, so a
    // pointer is only ever returned for a listed record.
    if (index >= driveCount_ || index >= static_cast<unsigned>(kMaxDrives) || drives_[index].Valid == 0) {
        return nullptr;
    }
    return &drives_[index];
}

DriveRecord* AtapiDevice::CurrentDrive() {
    // Null unless the current selection indexes a valid, counted record, so CloseDrive and a
    // failed open both leave Reidentify without a record.
    if (currentIndex_ < 0 || currentIndex_ >= driveCount_ || currentIndex_ >= kMaxDrives ||
        drives_[currentIndex_].Valid == 0) {
        return nullptr;
    }
    return &drives_[currentIndex_];
}

// The previous drive is closed first, so at most one handle is open. The record's address,
// transport, quirk and identity become the current fields that commands and Reidentify use. A
// handle is opened only on NT without ASPI; if that fails the drive stays deselected with its
// address set to -1, and false is returned.
bool AtapiDevice::SelectDrive(std::int16_t index) {
    if (index < 0 || index >= kMaxDrives || drives_[index].Valid == 0) {
        return false;
    }
    CloseDrive();
    const DriveRecord& record = drives_[index];
    useAspi_ = record.ViaAspi;
    noDataQuirk_ = noDataQuirkOf_[index];
    currentIndex_ = index;
    adapter_ = record.Adapter;
    target_ = record.Target;
    lun_ = record.Lun;
    path_ = record.Path;
    std::memcpy(vendor_, record.Vendor, sizeof vendor_);
    std::memcpy(product_, record.Product, sizeof product_);
    std::memcpy(revision_, record.Revision, sizeof revision_);
    std::memcpy(vendorSpecific_, record.VendorSpecific, sizeof vendorSpecific_);
    if (osInfo_.IsNT() && useAspi_ == 0) {
        handle_ = OpenDevice(record.RootPath);
        if (handle_ == win::INVALID_HANDLE_VALUE) {
            LastOsError = win::GetLastError();
            currentIndex_ = kOpenFailed;
            adapter_ = target_ = lun_ = path_ = -1;
            return false;
        }
    }
    return true;
}

// Setting the address to -1 makes SendAspi refuse commands until the next selection;
// SendPassThrough refuses them through the invalid handle.
void AtapiDevice::CloseDrive() {
    if (handle_ != win::INVALID_HANDLE_VALUE) {
        win::CloseHandle(handle_);
        handle_ = win::INVALID_HANDLE_VALUE;
    }
    adapter_ = target_ = lun_ = path_ = -1;
    currentIndex_ = kNoDrive;
}

// The identity is cleared first so a failed attempt leaves it empty. The extended ID is asked for
// only when the constructor's switch was set, and its failure does not stop the INQUIRY.
bool AtapiDevice::Identify() {
    std::memset(revision_, 0, sizeof revision_);
    std::memset(extendedId_, 0, sizeof extendedId_);
    std::memset(vendor_, 0, sizeof vendor_);
    std::memset(product_, 0, sizeof product_);
    std::memset(vendorSpecific_, 0, sizeof vendorSpecific_);
    if (extendedIdSwitch_ != 0 && ReadExtendedId()) {
        std::memcpy(extendedId_, inBuffer_, 7);
    }
    // A short answer must not leave an earlier drive's identity in the buffer.
    std::memset(inBuffer_, 0, 96);
    if (!Inquiry(false, false, 0, 96, 0)) {
        return false;
    }
    std::memcpy(vendor_, inBuffer_ + 8, 8);
    std::memcpy(product_, inBuffer_ + 16, 16);
    std::memcpy(revision_, inBuffer_ + 32, 4);
    std::memcpy(vendorSpecific_, inBuffer_ + 36, 16);
    // Success needs a non-zero byte among vendor and product (bytes 8 to 31); revision bytes alone
    // do not count.
    return std::any_of(inBuffer_ + 8, inBuffer_ + 32, [](std::uint8_t byte) { return byte != 0; });
}

// Needs a selected drive. It retries up to kReidentifyAttempts times, and with a positive
// withinSeconds it stops once that much time has passed; on success the selected record's identity
// is rewritten.
bool AtapiDevice::Reidentify(double withinSeconds) {
    DriveRecord* record = CurrentDrive();
    if (record == nullptr) {
        return false;
    }
    HiTimer spent;
    spent.Start(true);
    for (int attempt = 0; attempt < kReidentifyAttempts; ++attempt) {
        if (Identify()) {
            CopyIdentity(*record);
            return true;
        }
        if (withinSeconds > 0 && spent.Elapsed() >= withinSeconds) {
            break;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------
// Transport

bool AtapiDevice::SendCommand(const std::uint8_t* cdb, int direction, std::uint32_t length) {
    // The direction must lie between kDataOut and kNoData and the length must fit the buffers.
    if (direction < kDataOut || direction > kNoData || length > kBufferSize) {
        return false; // outside what the buffers hold: refused before the transport
    }
    // Cleared before each send, so a refused transport leaves a count of 0.
    transferred_ = 0;
    // ASPI carries the command when the selected drive came through it or the system is not NT;
    // otherwise it goes by pass-through on the open handle.
    lastGood_ = useAspi_ != 0 || !osInfo_.IsNT() ? SendAspi(cdb, direction, length)
                                                 : SendPassThrough(cdb, direction, length);
    return lastGood_;
}

bool AtapiDevice::ReadInFull(const std::uint8_t* cdb, std::uint32_t length) {
    if (length > kBufferSize) {
        return false;
    }
    std::memset(inBuffer_, 0, length);
    // The buffer is cleared up to the requested length first, and success also needs the transport
    // to report at least that many bytes.
    return SendCommand(cdb, kDataIn, length) && transferred_ >= length;
}

bool AtapiDevice::SendPassThrough(const std::uint8_t* cdb, int direction, std::uint32_t length) {
    if (handle_ == win::INVALID_HANDLE_VALUE) {
        return false;
    }
    // The whole block, sense area included, is cleared on each send so nothing from an earlier
    // command carries over.
    passThrough_ = {};
    win::SCSI_PASS_THROUGH_DIRECT& request = passThrough_.Sptd;
    request.Length = sizeof request;
    request.ScsiStatus = 0; // the port number of the request
    request.PathId = static_cast<win::UCHAR>(adapter_);
    request.TargetId = static_cast<win::UCHAR>(target_);
    request.Lun = 0;
    // Every CDB goes out as 12 bytes whatever the command; up to 24 sense bytes land in Sense, at
    // its offset within the block.
    request.CdbLength = 12;
    request.SenseInfoLength = 24;
    request.DataIn = static_cast<win::UCHAR>(direction);
    request.DataTransferLength = length;
    // A negative timeout_ is sent as 0.
    request.TimeOutValue = static_cast<win::ULONG>(std::max<std::int32_t>(timeout_, 0));
    // Data-in commands read into inBuffer_ and data-out commands send outBuffer_, which the caller
    // fills first (DownloadBlock appends its checksum there).
    request.DataBuffer = direction == kDataIn ? inBuffer_ : outBuffer_;
    request.SenseInfoOffset = offsetof(PassThroughBlock, Sense);
    std::memcpy(request.Cdb, cdb, 12);
    if (length == 0 || direction == kNoData) {
        request.DataBuffer = nullptr;
        request.DataTransferLength = 0;
        // On 64-bit Windows some systems drop a command without data before it reaches
        // the drive; such commands then carry 16 bytes of (cleared) data instead.
        if (is64BitWindows_ != 0 && noDataQuirk_ != 0) {
            std::memset(inBuffer_, 0, 16);
            request.DataBuffer = inBuffer_;
            request.DataTransferLength = 16;
            if (direction == kNoData) {
                request.DataIn = kDataIn;
            }
        }
    }
    win::DWORD returned = 0;
    // Only the DeviceIoControl call is timed. timeout_ is in seconds (the ASPI path turns it into
    // milliseconds), and a command that took longer than it fails even if it completed.
    commandTimer_.Start(true);
    const win::BOOL ok =
        win::DeviceIoControl(handle_, win::IOCTL_SCSI_PASS_THROUGH_DIRECT, &passThrough_, sizeof passThrough_,
                             &passThrough_, sizeof passThrough_, &returned, nullptr);
    commandTimer_.Stop();
    elapsed_ = commandTimer_.Total();
    timedOut_ = elapsed_ > timeout_;
    // The length the driver wrote back on success, otherwise 0.
    transferred_ = ok != 0 ? request.DataTransferLength : 0;
    // Fixed-format sense: the key is the low nibble of byte 2, ASC and ASCQ are bytes 12 and 13. A
    // command that returned no sense leaves all three 0 in the cleared block.
    senseKey_ = passThrough_.Sense[2] & 0x0F;
    asc_ = passThrough_.Sense[12];
    ascq_ = passThrough_.Sense[13];
    // A CHECK CONDITION (or any status but GOOD) without sense data is a failed command too.
    return ok != 0 && request.ScsiStatus == kScsiStatusGood && senseKey_ == 0 && !timedOut_;
}

bool AtapiDevice::SendAspi(const std::uint8_t* cdb, int direction, std::uint32_t length) {
    // Needs a selected address and a loaded ASPI.
    if (adapter_ == -1 || target_ == -1 || sendAspiCommand_ == nullptr) {
        return false;
    }
    // The block and the buffers stay the manager's until a timed-out request has ended:
    // nothing else is sent before then.
    if (!AspiRequestEnded()) {
        return false;
    }
    win::SRB_ExecSCSICmd& srb = *srb_;
    // The one request block is reused and cleared on each send.
    srb = {};
    srb.SRB_Cmd = win::SC_EXEC_SCSI_CMD;
    srb.SRB_HaId = static_cast<win::BYTE>(adapter_);
    // A no-data command carries neither direction flag.
    srb.SRB_Flags = direction == kDataIn ? win::SRB_DIR_IN : direction == kDataOut ? win::SRB_DIR_OUT : 0;
    srb.SRB_Target = static_cast<win::BYTE>(target_);
    srb.SRB_Lun = static_cast<win::BYTE>(lun_);
    srb.SRB_BufLen = length;
    srb.SRB_BufPointer = direction == kDataIn ? inBuffer_ : outBuffer_;
    if (length == 0 || direction == kNoData) {
        srb.SRB_BufPointer = nullptr;
        srb.SRB_BufLen = 0;
    }
    srb.SRB_SenseLen = win::ASPI_SENSE_LEN;
    srb.SRB_CDBLen = 12;
    std::memcpy(srb.CDBByte, cdb, 12);

    // The manager completes the request on its own thread: read the status afresh.
    const volatile win::BYTE& status = srb.SRB_Status;
    commandTimer_.Start(true);
    // With an event, the manager signals completion and the wait lasts at most timeout_ seconds,
    // capped below INFINITE; timeout_ 10 waits up to 10000 ms. Without an event the status is
    // polled once a millisecond until the timeout passes.
    const win::HANDLE event = win::CreateEventA(nullptr, win::TRUE, win::FALSE, nullptr);
    if (event != nullptr) {
        srb.SRB_Flags |= win::SRB_EVENT_NOTIFY;
        srb.SRB_PostProc = event;
        CallAspi(&srb);
        // A request that ended within the call skips the wait.
        if (status == win::SS_PENDING) {
            const std::int64_t milliseconds = std::int64_t{std::max<std::int32_t>(timeout_, 0)} * 1000;
            win::WaitForSingleObject(
                event, static_cast<win::DWORD>(std::min<std::int64_t>(milliseconds, win::INFINITE - 1)));
        }
    } else {
        CallAspi(&srb);
        // Bounded by the command time-out: a request that never completes fails.
        while (status == win::SS_PENDING && commandTimer_.Elapsed() <= timeout_) {
            win::Sleep(1);
        }
    }
    commandTimer_.Stop();
    elapsed_ = commandTimer_.Total();
    const bool gaveUp = status == win::SS_PENDING;
    if (gaveUp) {
        // Timed out with the manager still holding the request: it could complete later,
        // into the next command's request. Abort it and wait for it to end.
        AbortAspiRequest(event);
    }
    // An event whose request is still pending after the abort stays with that request and is
    // closed by AspiRequestEnded once it ends; otherwise it is closed now.
    if (event != nullptr) {
        if (status == win::SS_PENDING) {
            aspiHeldEvent_ = event; // closed once the request has ended
        } else {
            win::CloseHandle(event);
        }
    }
    // A request that ended but took longer than timeout_ still counts as timed out.
    timedOut_ = gaveUp || elapsed_ > timeout_;
    // A data overrun or underrun host status counts as no data transferred; otherwise the count is
    // SRB_BufLen as the manager left it.
    transferred_ = status == win::SS_COMP && srb.SRB_HaStat != win::HASTAT_DO_DU ? srb.SRB_BufLen : 0;
    senseKey_ = srb.SenseArea[2] & 0x0F;
    asc_ = srb.SenseArea[12];
    ascq_ = srb.SenseArea[13];
    return status == win::SS_COMP && senseKey_ == 0 && !timedOut_;
}

// Sends an abort for srb_ and waits up to kAspiAbortWaitMs for it to end. aspiRequestHeld_ records
// whether it is still pending, which blocks further ASPI sends and keeps the destructor from
// freeing the block and buffers.
void AtapiDevice::AbortAspiRequest(win::HANDLE event) {
    win::SRB_Abort abort{};
    abort.SRB_Cmd = win::SC_ABORT_SRB;
    abort.SRB_HaId = srb_->SRB_HaId;
    abort.SRB_ToAbort = srb_;
    CallAspi(&abort);
    const volatile win::BYTE& status = srb_->SRB_Status;
    if (status == win::SS_PENDING) {
        if (event != nullptr) {
            win::WaitForSingleObject(event, kAspiAbortWaitMs);
        } else {
            HiTimer wait;
            wait.Start(true);
            // Elapsed is in seconds; times 1000 it is compared with the bound in milliseconds.
            while (status == win::SS_PENDING && wait.Elapsed() * 1000 < kAspiAbortWaitMs) {
                win::Sleep(1);
            }
        }
    }
    aspiRequestHeld_ = status == win::SS_PENDING;
}

// Whether no request is left with the manager; a held one that has ended since is let go.
bool AtapiDevice::AspiRequestEnded() {
    // Once the held request has ended, the flag is cleared and its event closed, so sending can go
    // on.
    if (!aspiRequestHeld_) {
        return true;
    }
    const volatile win::BYTE& status = srb_->SRB_Status;
    if (status == win::SS_PENDING) {
        return false;
    }
    aspiRequestHeld_ = false;
    if (aspiHeldEvent_ != nullptr) {
        win::CloseHandle(aspiHeldEvent_);
        aspiHeldEvent_ = nullptr;
    }
    return true;
}

// Offsets too near the end give 0 instead of reading past the buffer. The result is signed: bytes
// 01 02 give 258, bytes 80 00 give -32768.
std::int16_t AtapiDevice::BigEndian16(std::uint32_t offset) const {
    if (offset >= kBufferSize - 1) {
        return 0;
    }
    return static_cast<std::int16_t>((inBuffer_[offset] << 8) | inBuffer_[offset + 1]);
}

// Offsets within 3 bytes of the end give 0; bytes 00 00 01 00 give 256.
std::uint32_t AtapiDevice::BigEndian32(std::uint32_t offset) const {
    if (offset >= kBufferSize - 3) {
        return 0;
    }
    return (std::uint32_t{inBuffer_[offset]} << 24) | (std::uint32_t{inBuffer_[offset + 1]} << 16) |
           (std::uint32_t{inBuffer_[offset + 2]} << 8) | inBuffer_[offset + 3];
}

// ---------------------------------------------------------------------------------
// Commands

bool AtapiDevice::TestUnitReady() {
    // TEST UNIT READY (opcode 0) moves no data; ClearUnitAttention and WaitUntilReady read the
    // sense fields it leaves behind.
    const std::uint8_t cdb[12]{0x00};
    return SendCommand(cdb, kNoData, 0);
}

bool AtapiDevice::Inquiry(bool cmdDt, bool evpd, std::uint8_t page, std::uint8_t allocation,
                          std::uint8_t control) {
    // The allocation is a single byte, so an INQUIRY asks for at most 255 bytes.
    std::uint8_t cdb[12]{0x12};
    cdb[1] = static_cast<std::uint8_t>((cmdDt ? 2 : 0) + (evpd ? 1 : 0));
    cdb[2] = page;
    cdb[4] = allocation;
    cdb[5] = control;
    return SendCommand(cdb, kDataIn, allocation);
}

bool AtapiDevice::StartStopUnit(bool immed, std::uint8_t powerCondition, bool loadEject, bool start) {
    std::uint8_t cdb[12]{0x1B};
    cdb[1] = immed ? 1 : 0;
    cdb[4] =
        static_cast<std::uint8_t>(((powerCondition & 0x0F) << 4) + (loadEject ? 2 : 0) + (start ? 1 : 0));
    return SendCommand(cdb, kNoData, 0);
}

bool AtapiDevice::PreventAllowMediumRemoval(bool prevent, bool persistent, std::uint8_t control) {
    std::uint8_t cdb[12]{0x1E};
    cdb[4] = static_cast<std::uint8_t>((persistent ? 2 : 0) + (prevent ? 1 : 0));
    cdb[5] = control;
    return SendCommand(cdb, kNoData, 0);
}

bool AtapiDevice::ReadBuffer(std::uint8_t mode, std::uint8_t bufferId, std::uint32_t offset,
                             std::uint32_t length, std::uint8_t control) {
    // The 24-bit length also sizes the transfer, so SendCommand refuses anything longer than
    // kBufferSize.
    std::uint8_t cdb[12]{0x3C, mode, bufferId};
    Put24(cdb + 3, offset);
    Put24(cdb + 6, length);
    cdb[9] = control;
    return SendCommand(cdb, kDataIn, length);
}

bool AtapiDevice::WriteBuffer(std::uint8_t mode, std::uint8_t bufferId, std::uint32_t offset,
                              std::uint32_t length, std::uint8_t control) {
    std::uint8_t cdb[12]{0x3B, mode, bufferId};
    Put24(cdb + 3, offset);
    Put24(cdb + 6, length);
    cdb[9] = control;
    return SendCommand(cdb, kDataOut, length);
}

bool AtapiDevice::GetConfiguration(std::uint8_t rt, std::uint16_t startFeature, std::uint16_t allocation,
                                   std::uint8_t control) {
    // The allocation at bytes 7 and 8 is also the transfer length.
    std::uint8_t cdb[12]{0x46};
    cdb[1] = rt & 0x03;
    Put16(cdb + 2, startFeature);
    Put16(cdb + 7, allocation);
    cdb[9] = control;
    return SendCommand(cdb, kDataIn, allocation);
}

bool AtapiDevice::GetEventStatusNotification(bool polled, std::uint8_t classRequest, std::uint16_t allocation,
                                             std::uint8_t control) {
    std::uint8_t cdb[12]{0x4A};
    cdb[1] = polled ? 1 : 0;
    cdb[4] = classRequest;
    Put16(cdb + 7, allocation);
    cdb[9] = control;
    return SendCommand(cdb, kDataIn, allocation);
}

bool AtapiDevice::ReadDiscInformation(std::uint16_t allocation, std::uint8_t control) {
    std::uint8_t cdb[12]{0x51};
    Put16(cdb + 7, allocation);
    cdb[9] = control;
    return SendCommand(cdb, kDataIn, allocation);
}

bool AtapiDevice::ModeSense10(bool dbd, std::uint8_t pageControl, std::uint8_t pageCode,
                              std::uint16_t allocation, std::uint8_t control) {
    std::uint8_t cdb[12]{0x5A};
    cdb[1] = dbd ? 8 : 0;
    cdb[2] = static_cast<std::uint8_t>(((pageControl & 0x03) << 6) + (pageCode & 0x3F));
    Put16(cdb + 7, allocation);
    cdb[9] = control;
    return SendCommand(cdb, kDataIn, allocation);
}

bool AtapiDevice::CloseTrackSession(bool immed, std::uint8_t closeFunction, std::uint16_t number,
                                    std::uint8_t control) {
    std::uint8_t cdb[12]{0x5B};
    cdb[1] = immed ? 1 : 0;
    cdb[2] = closeFunction & 0x07;
    Put16(cdb + 4, number);
    cdb[9] = control;
    return SendCommand(cdb, kNoData, 0);
}

bool AtapiDevice::ReadExtendedId() {
    // Asks for 16 bytes; Identify keeps the first 7 of them as the extended ID.
    const std::uint8_t cdb[12]{0xF3, 0x0E, 0x02};
    return SendCommand(cdb, kDataIn, 16);
}

bool AtapiDevice::DownloadBegin() {
    const std::uint8_t cdb[12]{0xF2, 0x01};
    return SendCommand(cdb, kNoData, 0);
}

bool AtapiDevice::DownloadBlock(std::uint32_t offset, std::uint16_t length) {
    // The block and its two checksum bytes must fit the buffer; the caller fills outBuffer_ with
    // the block first.
    if (std::uint32_t{length} + 2 > kBufferSize) {
        return false;
    }
    // The checksum is the 16-bit sum of the block's bytes, appended low byte first and counted in
    // the transfer length; bytes FF and 02 sum to 0x0101 and append 01 01.
    unsigned sum = 0;
    for (std::uint32_t i = 0; i < length; ++i) {
        sum += outBuffer_[i];
    }
    outBuffer_[length] = static_cast<std::uint8_t>(sum);
    outBuffer_[length + 1] = static_cast<std::uint8_t>(sum >> 8);
    std::uint8_t cdb[12]{0xF2, 0x03};
    Put32(cdb + 2, offset);
    Put16(cdb + 8, length + 2u);
    return SendCommand(cdb, kDataOut, length + 2u);
}

bool AtapiDevice::DownloadCommit(std::uint32_t value) {
    // The 32-bit value goes in bytes 6 to 9 and byte 11 is set to 1; no data moves.
    std::uint8_t cdb[12]{0xF2, 0x04};
    Put32(cdb + 6, value);
    cdb[11] = 1;
    return SendCommand(cdb, kNoData, 0);
}

bool AtapiDevice::ReadBack(std::uint32_t offset, std::uint32_t length) {
    // The same READ BUFFER as ReadBuffer with mode 1 and buffer 1, but through ReadInFull, so a
    // short answer counts as a failure and is tried again.
    std::uint8_t cdb[12]{0x3C, 0x01, 0x01};
    Put24(cdb + 3, offset);
    Put24(cdb + 6, length);
    bool ok = false;
    for (int attempt = 0; attempt < kReadBackAttempts && !ok; ++attempt) {
        ok = ReadInFull(cdb, length);
    }
    return ok;
}

// ---------------------------------------------------------------------------------
// Derived operations

void AtapiDevice::ClearUnitAttention() {
    // Ends on a good TEST UNIT READY or on any sense key but 6 (UNIT ATTENTION); a drive still
    // reporting it after 16 tries is left as it is.
    for (int attempt = 0; attempt < kUnitAttentionAttempts; ++attempt) {
        if (TestUnitReady() || !SenseKeyIs(6)) {
            return;
        }
    }
}

bool AtapiDevice::WaitUntilReady(double seconds) {
    if (seconds > 0) {
        waitTimer_.Start(true);
    }
    bool timedOut = false;
    for (;;) {
        // A command the drive did not answer (the request failed, or no sense came with a
        // non-good status) says nothing of its readiness: it is asked again, as while it
        // reports becoming ready.
        const bool good = TestUnitReady();
        // Ends on a good reply, or on an answered command whose sense is neither 2/04 (not ready,
        // becoming ready) nor unit attention. A seconds value of 0 or less means no limit, with
        // 300 ms between tries.
        if (good || (LastCommandAnswered() && !SenseIs(2, 0x04) && !SenseKeyIs(6))) {
            break;
        }
        if (seconds > 0 && waitTimer_.Elapsed() >= seconds) {
            timedOut = true;
            break;
        }
        win::Sleep(300);
    }
    // One more TEST UNIT READY refreshes the sense fields that callers such as IsMediumAbsent read
    // next.
    TestUnitReady();
    if (seconds > 0) {
        waitTimer_.Stop();
    }
    return !timedOut;
}

bool AtapiDevice::IsMediumAbsent() {
    // After waiting up to 30 seconds, sense key 2 with ASC 0x3A (medium not present) means no
    // disc.
    WaitUntilReady(30);
    return SenseIs(2, 0x3A);
}

bool AtapiDevice::IsTrayOpen() {
    // A polled media-class event request; bit 0 of byte 5 reports the door or tray as open.
    return GetEventStatusNotification(true, 0x10, 8, 0) && (inBuffer_[5] & 0x01) != 0;
}

std::uint8_t AtapiDevice::BackgroundFormatStatus() {
    // 4 on failure lies outside the 0 to 3 of the two-bit status in byte 7, so callers can tell a
    // failed command.
    if (!ReadDiscInformation(256, 0)) {
        return 4;
    }
    return inBuffer_[7] & 0x03;
}

bool AtapiDevice::ExtendedInquiry() {
    // Clears 512 bytes, then asks for 240 with control byte 0x40. The answer counts only with one
    // of the two 8-byte tags at offset 96 and a 16-bit value of at least 10 at offset 104.
    std::memset(inBuffer_, 0, 512);
    if (!Inquiry(false, false, 0, 240, 0x40)) {
        return false;
    }
    const char* tag = reinterpret_cast<const char*>(inBuffer_ + 96);
    if (std::memcmp(tag, "MARQUELL", 8) != 0 && std::memcmp(tag, "EXTRAINQ", 8) != 0) {
        return false;
    }
    return BigEndian16(104) >= 10;
}

bool AtapiDevice::ReadFlashId() {
    // The extended inquiry is used when its value at offset 106 is not 0xFFFF; those 4 bytes move
    // to the start of the buffer. Otherwise a 128-byte vendor command is tried, which counts only
    // if some byte of its answer is non-zero.
    if (ExtendedInquiry() && BigEndian16(104) > 4 && static_cast<std::uint16_t>(BigEndian16(106)) != 0xFFFF) {
        std::memmove(inBuffer_, inBuffer_ + 106, 4);
        return true;
    }
    // A short answer must not pass the inquiry's bytes off as a flash identification.
    std::memset(inBuffer_, 0, 128);
    const std::uint8_t cdb[12]{0xDF, 0x11};
    if (!SendCommand(cdb, kDataIn, 128)) {
        return false;
    }
    return std::any_of(inBuffer_, inBuffer_ + 128, [](std::uint8_t byte) { return byte != 0; });
}

bool AtapiDevice::LockState(bool& locked) {
    // MODE SENSE(10) of page 0x2A with block descriptors disabled; byte 14 is the 8-byte header
    // plus page byte 6, whose bit 1 is the lock state.
    if (!ModeSense10(true, 0, 0x2A, 240, 0)) {
        return false;
    }
    locked = (inBuffer_[14] & 0x02) != 0;
    return true;
}

// Whether a command without data must carry data to reach the drive, judged by the lock
// state that a PREVENT ALLOW MEDIUM REMOVAL should change; the lock is put back as it was.
// A probe that cannot tell (no capabilities page, a refused command) answers yes: data
// then travels with every such command, so that none can vanish on the way unnoticed.
bool AtapiDevice::ProbeNoDataQuirk() {
    // Only 64-bit Windows is probed. The quirk is turned off so that the PREVENT commands go out
    // without data, which is what is being tested.
    if (is64BitWindows_ == 0) {
        return false;
    }
    noDataQuirk_ = 0;
    bool s0 = false;
    if (!LockState(s0)) {
        return true;
    }
    bool s1 = false;
    // A non-persistent flip that shows up in the lock state means no-data commands arrive, so the
    // lock is restored and the answer is no.
    if (!PreventAllowMediumRemoval(!s0, false, 0)) {
        return true;
    }
    if (!LockState(s1)) {
        PreventAllowMediumRemoval(s0, false, 0); // the lock may have moved
        return true;
    }
    if (s1 != s0) {
        PreventAllowMediumRemoval(s0, false, 0);
        return false;
    }
    bool s2 = false;
    // Otherwise the persistent variant is tried. If that moves the lock, it is restored and the
    // answer is no; if the lock stays where it was, the answer is yes. With s0 false, s1 false and
    // s2 true, the lock is put back with a persistent allow and false is returned.
    if (!PreventAllowMediumRemoval(!s0, true, 0)) {
        return true;
    }
    if (!LockState(s2)) {
        PreventAllowMediumRemoval(s0, true, 0);
        return true;
    }
    if (s2 == s0) {
        return true;
    }
    PreventAllowMediumRemoval(s0, true, 0);
    return false;
}

} // namespace ostrel
