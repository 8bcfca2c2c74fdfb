#include "flash/mtk_driver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>

#include "flash/dev_mgr.h"
#include "package/texts.h"
#include "payload/mtk_driver.h"
#include "win/api.h"

namespace ostrel {

namespace {

namespace codes = mtk;

constexpr std::uint32_t kPathRoom = 260;
constexpr const char* kDisplayName = "Media Technology Kernel Driver";
constexpr const char* kServiceBinary = "System32\\Drivers\\mtk.sys";

struct Position {
    std::uint16_t port;
    std::uint8_t select;
};
// Position = 2 x channel + unit; unit 0 is the master.
constexpr std::array<Position, kMtkPositions> kChannelTable{{{0x1F0, 0xA0},
                                                             {0x1F0, 0xB0},
                                                             {0x170, 0xA0},
                                                             {0x170, 0xB0},
                                                             {0x1E8, 0xA0},
                                                             {0x1E8, 0xB0},
                                                             {0x168, 0xA0},
                                                             {0x168, 0xB0}}};

// SiS 5513 IDE controller.
constexpr std::uint32_t kHostBridge = 0x80000000;
constexpr std::uint32_t kFirstFunction = 0x80000100;
constexpr std::uint32_t kLastFunction = 0x8000F900;
constexpr std::uint32_t kFunctionStep = 0x800;
constexpr std::uint32_t kSisVendor = 0x1039;
constexpr std::uint32_t kSisIde = 0x55131039;
constexpr std::uint32_t kSisTiming = 0x0503;

constexpr win::DWORD kCdromListFlags = win::DIGCF_PRESENT | win::DIGCF_PROFILE | win::DIGCF_DEVICEINTERFACE;

std::string Trim(const char* text) {
    std::string value(text);
    const auto first = value.find_first_not_of(' ');
    if (first == std::string::npos) {
        return {};
    }
    return value.substr(first, value.find_last_not_of(' ') - first + 1);
}

bool WriteWhole(const std::string& path, std::span<const std::uint8_t> bytes) {
    win::HANDLE file = win::CreateFileA(path.c_str(), win::GENERIC_WRITE, 0, nullptr, win::CREATE_ALWAYS,
                                        win::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == win::INVALID_HANDLE_VALUE) {
        return false;
    }
    win::DWORD written = 0;
    const bool ok =
        win::WriteFile(file, bytes.data(), static_cast<win::DWORD>(bytes.size()), &written, nullptr) &&
        written == bytes.size();
    win::CloseHandle(file);
    return ok;
}

// The service control manager's texts go to standard output, as a console tool's would.
void Say(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

template <class F> F Bind(win::HMODULE module, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(win::GetProcAddress(module, name)));
}

// Shown while a request of the flash is tried again (the driver's counts can last many
// minutes), in the language of the program's other texts and its code page.
const char* RetryingText(int language) {
    static const std::string english = "The drive does not answer yet, retrying ...";
    static const std::string chinese = ToCodePage("光碟機尚未回應，重試中 ...", TextLanguage::Chinese);
    static const std::string japanese =
        ToCodePage("ドライブが応答しません。再試行中 ...", TextLanguage::Japanese);
    switch (LanguageOf(language)) {
    case TextLanguage::Chinese:
        return chinese.c_str();
    case TextLanguage::Japanese:
        return japanese.c_str();
    default:
        return english.c_str();
    }
}

const codes::RequestCodes& CodesFor(bool nt) {
    return nt ? codes::kNtCodes : codes::kVxdCodes;
}

} // namespace

// What Flash has changed on the system and not yet put back: undone when Flash is left
// early (an exception), so that no path leaves the CD-ROM devices stopped or the timing changed.
struct MtkDriver::Restore {
    MtkDriver& engine;
    bool cdromsStopped = false;
    bool timingRecorded = false;
    bool deviceReset = false;
    ~Restore() {
        try {
            if (timingRecorded) {
                engine.RestorePCIData();
            }
            if (cdromsStopped && !deviceReset) {
                engine.ResetDevice(); // ends the flash access; the 9x driver lets the CD-ROMs go again
            }
            if (cdromsStopped && engine.isNt_) {
                engine.ChangeCdromState(win::DICS_START);
                engine.ReleaseCdromList();
            }
        } catch (...) {
        }
    }
};

MtkDriver::MtkDriver() : isNt_(osInfo_.IsNT()) {}

MtkDriver::~MtkDriver() {
    try {
        const std::string copy = SystemCopyPath();
        if (!copy.empty() && win::GetFileAttributesA(copy.c_str()) != win::INVALID_FILE_ATTRIBUTES) {
            win::SetFileAttributesA(copy.c_str(), win::FILE_ATTRIBUTE_NORMAL);
            win::DeleteFileA(copy.c_str());
        }
        if (setupApi_ != nullptr) {
            win::FreeLibrary(setupApi_);
        }
    } catch (...) {
    }
}

std::string MtkDriver::SystemCopyPath() const {
    char buffer[kPathRoom] = {};
    const win::UINT length = win::GetSystemDirectoryA(buffer, kPathRoom);
    if (length == 0 || length >= kPathRoom) {
        return {};
    }
    return std::string(buffer) + (isNt_ ? "\\DRIVERS\\MTK.SYS" : "\\MTKVXD.VXD");
}

void MtkDriver::InstallDriver() {
    char buffer[kPathRoom] = {};
    win::DWORD length = win::GetTempPathA(kPathRoom, buffer);
    if (length == 0 || length >= kPathRoom) {
        length = win::GetWindowsDirectoryA(buffer, kPathRoom);
        if (length == 0 || length >= kPathRoom) {
            std::strcpy(buffer, "C:\\");
        }
    }
    tempDirectory_ = Trim(buffer);
    const auto payload = isNt_ ? MtkSysImage() : MtkVxdImage();
    tempDriverFile_ = tempDirectory_ + (isNt_ ? "MTK.SYS" : "MTKVXD.VXD");
    WriteWhole(tempDriverFile_, payload);

    if (const std::string copy = SystemCopyPath(); !copy.empty()) {
        if (win::GetFileAttributesA(copy.c_str()) != win::INVALID_FILE_ATTRIBUTES) {
            win::SetFileAttributesA(copy.c_str(), win::FILE_ATTRIBUTE_NORMAL);
            win::DeleteFileA(copy.c_str());
        }
        // Written from the payload itself: the temporary folder is shared, and a file
        // there may have been replaced by another user between our write and a copy.
        WriteWhole(copy, payload);
    }
    if (OpenDriver()) {
        IdentifyAll();
    }
}

void MtkDriver::InstallService() {
    win::SC_HANDLE manager = win::OpenSCManagerA(nullptr, nullptr, win::SC_MANAGER_ALL_ACCESS);
    if (manager == nullptr) {
        return;
    }
    const auto create = [](win::SC_HANDLE on) {
        return win::CreateServiceA(on, codes::kServiceName, kDisplayName, win::SERVICE_ALL_ACCESS,
                                   win::SERVICE_FILE_SYSTEM_DRIVER, win::SERVICE_DEMAND_START,
                                   win::SERVICE_ERROR_IGNORE, kServiceBinary, nullptr, nullptr, nullptr,
                                   nullptr, nullptr);
    };
    win::SC_HANDLE service = create(manager);
    if (service == nullptr) {
        if (win::SC_HANDLE old = win::OpenServiceA(manager, codes::kServiceName, win::SERVICE_ALL_ACCESS)) {
            Say("Unstalling.\n");
            win::SERVICE_STATUS status{};
            win::ControlService(old, win::SERVICE_CONTROL_STOP, &status);
            win::DeleteService(old);
            win::CloseServiceHandle(old);
            win::CloseServiceHandle(manager);
            manager = win::OpenSCManagerA(nullptr, nullptr, win::SC_MANAGER_ALL_ACCESS);
            service = manager != nullptr ? create(manager) : nullptr;
            Say(service != nullptr ? "Service installed.\n" : "CreateService failed.\n");
        }
    }
    if (service != nullptr) {
        win::CloseServiceHandle(service);
    }
    if (manager != nullptr) {
        win::CloseServiceHandle(manager);
    }
}

bool MtkDriver::OpenOnce() {
    if (!isNt_) {
        win::HANDLE handle = win::CreateFileA(codes::kVxdDevice, 0, 0, nullptr, 0, 0, nullptr);
        driver_ = handle == win::INVALID_HANDLE_VALUE ? nullptr : handle;
        return driver_ != nullptr;
    }
    InstallService();
    if (win::SC_HANDLE manager = win::OpenSCManagerA(nullptr, nullptr, win::SC_MANAGER_ALL_ACCESS)) {
        if (win::SC_HANDLE service =
                win::OpenServiceA(manager, codes::kServiceName, win::SERVICE_ALL_ACCESS)) {
            win::StartServiceA(service, 0, nullptr);
            win::CloseServiceHandle(service);
        }
        win::CloseServiceHandle(manager);
    }
    win::HANDLE handle = win::CreateFileA(codes::kNtDevice, win::GENERIC_READ | win::GENERIC_WRITE, 0,
                                          nullptr, win::CREATE_NEW, win::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == win::INVALID_HANDLE_VALUE) {
        LastOsError = win::GetLastError();
        handle = nullptr;
    }
    const win::DWORD openError = win::GetLastError();
    if (setupApi_ == nullptr) {
        setupApi_ = win::LoadLibraryA("setupapi.dll");
    }
    if (setupApi_ != nullptr) {
        getClassDevs_ = Bind<win::PFN_SetupDiGetClassDevsA>(setupApi_, "SetupDiGetClassDevsA");
        enumDeviceInfo_ = Bind<win::PFN_SetupDiEnumDeviceInfo>(setupApi_, "SetupDiEnumDeviceInfo");
        getInstallParams_ =
            Bind<win::PFN_SetupDiGetDeviceInstallParamsA>(setupApi_, "SetupDiGetDeviceInstallParamsA");
        setClassInstallParams_ =
            Bind<win::PFN_SetupDiSetClassInstallParamsA>(setupApi_, "SetupDiSetClassInstallParamsA");
        callClassInstaller_ =
            Bind<win::PFN_SetupDiCallClassInstaller>(setupApi_, "SetupDiCallClassInstaller");
    }
    LastOsError = win::GetLastError();
    if (setupApi_ != nullptr) {
        // Not among the five the engine needs: without it a flash's CD-ROM list stays allocated.
        destroyList_ = Bind<win::PFN_SetupDiDestroyDeviceInfoList>(setupApi_, "SetupDiDestroyDeviceInfoList");
    }
    const bool bound = getClassDevs_ != nullptr && enumDeviceInfo_ != nullptr &&
                       getInstallParams_ != nullptr && setClassInstallParams_ != nullptr &&
                       callClassInstaller_ != nullptr;
    if (handle != nullptr && bound) {
        driver_ = handle;
        return true;
    }
    if (handle != nullptr) {
        win::CloseHandle(handle); // opened without sharing: the next attempt opens it again
    }
    win::SetLastError(handle == nullptr ? openError : win::GetLastError());
    return false;
}

bool MtkDriver::OpenDriver() {
    for (int attempt = 1; attempt <= 5; ++attempt) {
        if (OpenOnce()) {
            return true;
        }
        LastOsError = win::GetLastError();
        if (attempt < 5) {
            win::Sleep(1000);
        }
    }
    return false;
}

bool MtkDriver::Request(std::uint32_t code, void* in, std::uint32_t inSize, void* out,
                        std::uint32_t outSize) {
    if (driver_ == nullptr || code == 0) {
        return false;
    }
    win::DWORD returned = 0;
    return win::DeviceIoControl(driver_, code, in, inSize, out, outSize, &returned, nullptr) != win::FALSE;
}

bool MtkDriver::Succeeds(std::uint32_t code, void* in, std::uint32_t inSize) {
    std::uint32_t success = 0;
    return Request(code, in, inSize, &success, sizeof success) && (success & 0xFF) != 0;
}

bool MtkDriver::Retry(int tries, std::uint32_t intervalMs, const auto& attempt, bool announce) {
    for (int i = 1; i <= tries; ++i) {
        if (attempt()) {
            if (i > 1 && announce) {
                Tell(step_); // the step goes on
            }
            return true;
        }
        if (i == 1 && announce && tries > 1) {
            // These loops can hold the window for many minutes: the window says why.
            Tell(RetryingText(language_));
        }
        if (i < tries) {
            win::Sleep(intervalMs);
        }
    }
    return false;
}

void MtkDriver::Message(const char* text) {
    step_ = text;
    Tell(text);
}

void MtkDriver::Tell(const char* text) {
    if (onMessage_ != nullptr) {
        onMessage_(text);
    }
}

void MtkDriver::ReleaseCdromList() {
    if (cdroms_ != nullptr && destroyList_ != nullptr) {
        destroyList_(cdroms_);
    }
    cdroms_ = nullptr;
    cdromDevices_.clear();
}

// Drives --------------------------------------------------------------------------------

// True only when this position's drive was selected and its own status read answered
// ready: a refused selection leaves the driver on the drive selected before, and a failed
// status read leaves the block as it was, so either would show another drive's identity.
bool MtkDriver::IdentifyPosition(std::uint16_t port, std::uint8_t select) {
    std::uint32_t words[4] = {port, select, 1, 0};
    const bool selected = Succeeds(CodesFor(isNt_).selectDrive, words, sizeof words);
    status_ = StatusBlock{};
    const bool ready = Retry(101, 3, [&] {
        return Request(CodesFor(isNt_).readStatus, &status_, sizeof status_, &status_, sizeof status_) &&
               status_.Ready != 0;
    });
    return selected && ready;
}

void MtkDriver::TakeIdentity(int position) {
    const auto p = static_cast<std::size_t>(position);
    present_[p] = true;
    std::memcpy(names_[p].data(), status_.Data + 8, 24);
    names_[p][24] = '\0';
    std::memcpy(revisions_[p].data(), status_.Data + 32, 4);
    revisions_[p][4] = '\0';
    DriveRecord& record = drives_[p];
    record = DriveRecord{};
    std::memcpy(record.DisplayName, status_.Data + 8, 24);
    std::memcpy(record.Vendor, status_.Data + 8, 8);
    std::memcpy(record.Product, status_.Data + 16, 16);
    std::memcpy(record.Revision, status_.Data + 32, 4);
    record.Adapter = static_cast<std::int16_t>(position / 2);
    record.Target = static_cast<std::int16_t>(position % 2);
    record.Valid = 1;
}

void MtkDriver::IdentifyAll() {
    present_.fill(false);
    for (auto& name : names_) {
        name.fill('\0');
    }
    for (auto& revision : revisions_) {
        revision.fill('\0');
    }
    for (int position = 0; position < kMtkPositions; ++position) {
        const Position& row = kChannelTable[static_cast<std::size_t>(position)];
        if (IdentifyPosition(row.port, row.select) && status_.Kind == codes::kKindCdrom) {
            TakeIdentity(position);
        }
    }
}

void MtkDriver::Reidentify() {
    if (IdentifyPosition(portBase_, select_) && status_.Kind == codes::kKindCdrom) {
        TakeIdentity(position_);
    }
}

int MtkDriver::PresentCount() const {
    return static_cast<int>(std::count(present_.begin(), present_.end(), true));
}

DriveRecord* MtkDriver::DriveAt(int position) {
    if (position < 0 || position >= kMtkPositions) {
        return nullptr;
    }
    return &drives_[static_cast<std::size_t>(position)];
}

DriveRecord* MtkDriver::NthValidDrive(int n) {
    int count = 0;
    for (auto& record : drives_) {
        if (record.Valid == 1 && ++count == n + 1) {
            return &record;
        }
    }
    return nullptr;
}

// The driver's selection, held by the calling thread for the holder's lifetime: taken when
// nobody holds it, kept as it is when the calling thread already does (Flash), refused
// when another thread does.
class MtkDriver::Hold {
public:
    explicit Hold(std::atomic<win::DWORD>& holder) : holder_(holder) {
        const win::DWORD me = win::GetCurrentThreadId();
        win::DWORD current = 0;
        taken_ = holder_.compare_exchange_strong(current, me);
        held_ = taken_ || current == me;
    }
    ~Hold() {
        if (taken_) {
            holder_.store(0);
        }
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    bool Held() const { return held_; }

private:
    std::atomic<win::DWORD>& holder_;
    bool taken_ = false;
    bool held_ = false;
};

bool MtkDriver::CopyRecord(int position, DriveRecord& out) {
    if (position < 0 || position >= kMtkPositions) {
        return false;
    }
    const Hold hold(holder_);
    if (!hold.Held()) {
        return false;
    }
    out = drives_[static_cast<std::size_t>(position)];
    return true;
}

bool MtkDriver::SelectDrive(int position) {
    if (driver_ == nullptr || position < 0 || position >= kMtkPositions) {
        return false;
    }
    const Hold hold(holder_);
    if (!hold.Held()) {
        return false;
    }
    position_ = position;
    portBase_ = kChannelTable[static_cast<std::size_t>(position)].port;
    select_ = kChannelTable[static_cast<std::size_t>(position)].select;
    std::uint32_t words[4] = {portBase_, select_, 1,
                              present_[static_cast<std::size_t>(position ^ 1)] ? 1u : 0u};
    return Succeeds(CodesFor(isNt_).selectDrive, words, sizeof words);
}

// The request -----------------------------------------------------------------------------

void MtkDriver::SetRequest(_MTKFLASH_PARAMETER request) {
    mode_ = request.writeFlash ? 2 : 1;
    imageSize_ = request.imageSize;
    backupFile_ = std::move(request.backupFile);
    keepRange_ = request.keepRange;
    keepStart_ = request.keepStart;
    keepLength_ = request.keepLength;
    onProgress_ = request.onProgress;
    onMessage_ = request.onMessage;
    language_ = request.language;
    image_ = request.image;
}

// System changes around the flash -----------------------------------------------------------

bool MtkDriver::StopCdroms() {
    if (!isNt_) {
        return Request(CodesFor(false).stopCdrom, nullptr, 0, nullptr, 0);
    }
    cdromDevices_.clear();
    if (getClassDevs_ == nullptr) {
        return false;
    }
    cdroms_ = getClassDevs_(&GUID_DEVINTERFACE_CDROM, nullptr, nullptr, kCdromListFlags);
    if (cdroms_ == win::INVALID_DEVINFO_HANDLE) {
        cdroms_ = nullptr;
        return false;
    }
    for (win::DWORD index = 0;; ++index) {
        win::SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        if (!enumDeviceInfo_(cdroms_, index, &device)) {
            break;
        }
        cdromDevices_.push_back(device);
    }
    return ChangeCdromState(win::DICS_STOP);
}

bool MtkDriver::ChangeCdromState(win::DWORD state) {
    if (cdroms_ == nullptr) {
        return false;
    }
    bool ok = true;
    for (win::SP_DEVINFO_DATA& device : cdromDevices_) {
        win::SP_PROPCHANGE_PARAMS change{};
        change.ClassInstallHeader.cbSize = sizeof change.ClassInstallHeader;
        change.ClassInstallHeader.InstallFunction = win::DIF_PROPERTYCHANGE;
        change.StateChange = state;
        change.Scope = win::DICS_FLAG_CONFIGSPECIFIC;
        change.HwProfile = 0;
        win::SP_DEVINSTALL_PARAMS_A params{};
        params.cbSize = sizeof params;
        if (!setClassInstallParams_(cdroms_, &device, &change.ClassInstallHeader, sizeof change) ||
            !callClassInstaller_(win::DIF_PROPERTYCHANGE, cdroms_, &device) ||
            !getInstallParams_(cdroms_, &device, &params) || (params.Flags & win::DI_NEEDREBOOT) != 0) {
            ok = false;
        }
    }
    return ok;
}

std::uint32_t MtkDriver::PciRead(std::uint32_t address) {
    if (isNt_) {
        std::uint32_t select[4] = {0xCF8, address, codes::kPortWidth32, 0};
        Request(codes::kNtCodes.portWrite, select, sizeof select, nullptr, 0);
        std::uint32_t read[4] = {0xCFC, 0, codes::kPortWidth32, 0};
        std::uint32_t value = 0xFFFFFFFF;
        Request(codes::kNtCodes.portRead, read, sizeof read, &value, sizeof value);
        return value;
    }
    std::uint32_t request[2] = {address, 0xFFFFFFFF};
    Request(codes::kVxdCodes.pciRead, request, sizeof request, nullptr, 0);
    return request[1];
}

void MtkDriver::PciWrite(std::uint32_t address, std::uint32_t value) {
    if (isNt_) {
        std::uint32_t select[4] = {0xCF8, address, codes::kPortWidth32, 0};
        Request(codes::kNtCodes.portWrite, select, sizeof select, nullptr, 0);
        std::uint32_t write[4] = {0xCFC, value, codes::kPortWidth32, 0};
        Request(codes::kNtCodes.portWrite, write, sizeof write, nullptr, 0);
        return;
    }
    std::uint32_t request[2] = {address, value};
    Request(codes::kVxdCodes.pciWrite, request, sizeof request, nullptr, 0);
}

void MtkDriver::DetectSiSChip() {
    sisFound_ = false;
    if ((PciRead(kHostBridge) & 0xFFFF) != kSisVendor) {
        return;
    }
    for (std::uint32_t address = kFirstFunction; address <= kLastFunction; address += kFunctionStep) {
        if (PciRead(address) == kSisIde) {
            sisAddress_ = address;
            sisFound_ = true;
            return;
        }
    }
}

void MtkDriver::RecordPCIData() {
    if (sisFound_) {
        saved40_ = PciRead(sisAddress_ | 0x40);
        saved44_ = PciRead(sisAddress_ | 0x44);
    }
}

void MtkDriver::SetSiSTimming(std::uint16_t port, std::uint8_t select) {
    if (!sisFound_) {
        return;
    }
    std::uint32_t reg = 0;
    std::uint32_t value = 0;
    if (port == 0x1F0) {
        reg = sisAddress_ | 0x40;
        value = saved40_;
    } else if (port == 0x170) {
        reg = sisAddress_ | 0x44;
        value = saved44_;
    } else {
        return;
    }
    value = select == 0xA0 ? (value & 0xFFFF0000) | kSisTiming : (value & 0x0000FFFF) | (kSisTiming << 16);
    PciWrite(reg, value);
}

void MtkDriver::RestorePCIData() {
    if (sisFound_) {
        PciWrite(sisAddress_ | 0x40, saved40_);
        PciWrite(sisAddress_ | 0x44, saved44_);
    }
}

void MtkDriver::GetDMAMode() {
    std::uint8_t identify[codes::kStatusBlockSize] = {};
    const bool ok = Retry(129, 50, [&] {
        return Request(CodesFor(isNt_).readIdentify, identify, sizeof identify, identify, sizeof identify) &&
               identify[codes::kIdentifySuccess] != 0;
    });
    if (!ok) {
        return;
    }
    multiwordFlag_ = ultraFlag_ = false;
    multiwordMode_ = ultraMode_ = 0;
    const auto highest = [](std::uint8_t bits) {
        std::uint8_t mode = 0;
        for (std::uint8_t bit = 0; bit < 8; ++bit) {
            if ((bits >> bit) & 1) {
                mode = bit;
            }
        }
        return mode;
    };
    if (identify[127] != 0) {
        multiwordFlag_ = true;
        multiwordMode_ = highest(identify[127]);
    }
    if (identify[177] != 0) {
        ultraFlag_ = true;
        ultraMode_ = highest(identify[177]);
    }
}

void MtkDriver::SetDMAMode(int tries) {
    if (!multiwordFlag_ && !ultraFlag_) {
        return;
    }
    std::uint8_t request[codes::kStatusBlockSize] = {};
    request[0] = 3; // SET FEATURES: set the transfer mode
    request[1] = multiwordFlag_ ? static_cast<std::uint8_t>(0x20 | multiwordMode_)
                                : static_cast<std::uint8_t>(0x40 | ultraMode_);
    Retry(
        tries, 500, [&] { return Succeeds(CodesFor(isNt_).setTransferMode, request, sizeof request); }, true);
}

bool MtkDriver::ResetDevice() {
    return Succeeds(CodesFor(isNt_).resetDevice);
}

// The flash -------------------------------------------------------------------------------

bool MtkDriver::DetectFlashType() {
    std::uint32_t idMode = 0;
    secondIdMode_ = false;
    for (;;) {
        std::uint32_t words[4] = {};
        const bool ok = Retry(
            1001, 50,
            [&] {
                words[0] = words[1] = words[3] = 0;
                words[2] = idMode;
                return Request(CodesFor(isNt_).readFlashIds, words, sizeof words, words, sizeof words) &&
                       (words[3] & 0xFF) != 0;
            },
            true);
        if (!ok) {
            return false;
        }
        chip_ = &FindMtkChip(static_cast<std::uint8_t>(words[0]), static_cast<std::uint8_t>(words[1]));
        chipType_ = chip_->type;
        if (chip_ != &MtkChipTable.back()) {
            return true;
        }
        if (secondIdMode_) {
            return false;
        }
        secondIdMode_ = true;
        idMode = 1;
    }
}

bool MtkDriver::ReadFlashBlock(std::uint32_t address) {
    std::uint8_t request[codes::kReadRequestSize] = {};
    std::memcpy(request, &address, 4);
    std::uint8_t* buffer = block_;
    std::memcpy(request + codes::kBlockBufferAddress, &buffer, sizeof buffer);
    return Retry(
        1001, 500, [&] { return Succeeds(CodesFor(isNt_).readFlashBlock, request, sizeof request); }, true);
}

bool MtkDriver::ReadFlashByte(std::uint32_t address, std::uint8_t& value) {
    std::uint32_t words[4] = {};
    const bool ok = Retry(
        1001, 50,
        [&] {
            words[0] = address;
            words[1] = 0;
            words[2] = 1;
            words[3] = 0;
            return Request(CodesFor(isNt_).readFlashByte, words, sizeof words, words, sizeof words) &&
                   (words[3] & 0xFF) != 0;
        },
        true);
    value = static_cast<std::uint8_t>(words[1]);
    return ok;
}

// The 128 bytes written at `offset`: the image's, and 0xFF past its end (the last block of
// an image whose size is not a multiple of 128), so nothing is read beyond the image.
void MtkDriver::BlockAt(std::int32_t offset, std::uint8_t (&block)[128]) const {
    std::memset(block, 0xFF, sizeof block);
    const std::int32_t count = std::min<std::int32_t>(128, imageSize_ - offset);
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t at = offset + i;
        block[i] = pieces_[static_cast<std::size_t>(at / kMtkPieceSize)][at % kMtkPieceSize];
    }
}

bool MtkDriver::WriteFlashBlock(std::int32_t offset) {
    std::uint8_t request[codes::kBlockRequestSize] = {};
    const auto address = static_cast<std::uint32_t>(offset);
    std::memcpy(request, &address, 4);
    std::uint8_t block[128];
    BlockAt(offset, block);
    std::memcpy(request + codes::kBlockData, block, sizeof block);
    const std::uint32_t code =
        chipType_ == kMtkPageWrite ? CodesFor(isNt_).writeBlockType0 : CodesFor(isNt_).writeBlockType1;
    return Retry(
        1001, 500, [&] { return Succeeds(code, request, sizeof request); }, true);
}

bool MtkDriver::VerifyFlashBlock(std::int32_t offset) {
    std::uint8_t block[128];
    BlockAt(offset, block);
    for (std::int32_t i = 0; i < 128; ++i) {
        std::uint8_t value = 0;
        const auto address = static_cast<std::uint32_t>(offset + i);
        if (!ReadFlashByte(address, value)) {
            return false;
        }
        if (value != block[i] && (!ReadFlashByte(address, value) || value != block[i])) {
            return false;
        }
    }
    return true;
}

std::uint8_t MtkDriver::Program() {
    Retry(17, 50, [&] { return Succeeds(CodesFor(isNt_).beginFlashAccess); });
    if (!DetectFlashType()) {
        return kMtkUnknownChip;
    }
    // An image the part cannot hold would be erased for and written only in part (the
    // driver's addresses end with the part): refused before the part is touched.
    if (imageSize_ > 0 && static_cast<std::uint32_t>(imageSize_) > chip_->size) {
        return kMtkImageBeyondChip;
    }
    if (keepRange_) {
        // The kept bytes are copied into the image copy: a range that is negative or
        // reaches past the copy would write outside it.
        if (keepStart_ < 0 || keepLength_ < 0) {
            return kMtkRangeOutsideImage;
        }
        const std::int64_t end = std::int64_t{keepStart_} + keepLength_;
        if (end > chip_->size) {
            return kMtkRangeBeyondChip;
        }
        if (end > imageSize_) {
            return kMtkRangeOutsideImage;
        }
        for (std::int64_t a = keepStart_; a < end; a += 256) {
            if (!ReadFlashBlock(static_cast<std::uint32_t>(a))) {
                return kMtkReadFailed;
            }
            for (std::int64_t i = 0; i < 256 && a + i < end; ++i) {
                const auto at = static_cast<std::int32_t>(a + i);
                pieces_[static_cast<std::size_t>(at / kMtkPieceSize)][at % kMtkPieceSize] =
                    block_[static_cast<std::size_t>(i)];
            }
        }
    }
    if (chipType_ == kMtkChipErase &&
        !Retry(
            1001, 100, [&] { return Succeeds(CodesFor(isNt_).chipErase); }, true)) {
        return kMtkEraseFailed;
    }
    if (onProgress_ != nullptr) {
        onProgress_(0);
    }
    Message("Updating ...");
    for (std::int32_t offset = 0; offset < imageSize_; offset += 128) {
        bool written = false;
        bool same = false;
        for (int attempt = 1; attempt <= 6 && !same; ++attempt) {
            written = WriteFlashBlock(offset);
            same = written && VerifyFlashBlock(offset);
        }
        if (!same) {
            return written ? kMtkVerifyFailed : kMtkWriteFailed;
        }
        if (onProgress_ != nullptr) {
            // The last block of an image that is not a multiple of 128 still reads 100.
            const std::int64_t done = std::min<std::int64_t>(std::int64_t{offset} + 128, imageSize_);
            onProgress_(static_cast<std::int32_t>(done * 100 / imageSize_));
        }
    }
    return kMtkGood;
}

std::uint8_t MtkDriver::ReadOut() {
    Retry(17, 50, [&] { return Succeeds(CodesFor(isNt_).beginFlashAccess); });
    if (!DetectFlashType()) {
        return kMtkUnknownChip;
    }
    win::HANDLE file = win::CreateFileA(backupFile_.c_str(), win::GENERIC_WRITE, 0, nullptr,
                                        win::CREATE_ALWAYS, win::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == win::INVALID_HANDLE_VALUE) {
        return kMtkBackupNotCreated;
    }
    std::uint8_t result = kMtkGood;
    for (std::uint32_t address = 0; address < chip_->size; address += 256) {
        if (!ReadFlashBlock(address)) {
            result = kMtkReadFailed;
            break;
        }
        win::DWORD written = 0;
        if (!win::WriteFile(file, block_, sizeof block_, &written, nullptr) || written != sizeof block_) {
            result = kMtkBackupNotCreated; // a backup that is not whole is no backup
            break;
        }
    }
    win::CloseHandle(file);
    return result;
}

void MtkDriver::Flash(int position) {
    FlashResult = kMtkGood;
    // The request holds the image as 32 pieces of 32 KiB; anything larger (or no image at
    // all, or no request) is refused before the system is touched.
    if (mode_ != 1 && (image_ == nullptr || imageSize_ <= 0 || imageSize_ > kMtkPieces * kMtkPieceSize)) {
        FlashResult = kMtkImageTooLarge;
        return;
    }
    if (position < 0 || position >= kMtkPositions) {
        FlashResult = kMtkNotSelected;
        return;
    }
    // The drive is the one given, never the driver's current selection: the window thread
    // may select another drive until the hold below is taken.
    const Position target = kChannelTable[static_cast<std::size_t>(position)];
    for (std::size_t k = 0; k < pieces_.size(); ++k) {
        pieces_[k] = image_ != nullptr && static_cast<std::int64_t>(k) * kMtkPieceSize < imageSize_
                         ? image_ + k * kMtkPieceSize
                         : nullptr;
    }
    for (win::DWORD free = 0; !holder_.compare_exchange_weak(free, win::GetCurrentThreadId()); free = 0) {
        win::Sleep(1); // another thread's selection: one request, soon done
    }
    struct Done {
        std::atomic<win::DWORD>& holder;
        ~Done() { holder = 0; }
    } done{holder_};
    Restore restore{*this};
    Message("Stop CDROM ...");
    restore.cdromsStopped = true;
    StopCdroms();
    Message("DetectSiSChip ...");
    DetectSiSChip();
    Message("RecordPCIData ...");
    RecordPCIData();
    restore.timingRecorded = true;
    Message("SetSiSTimming ...");
    SetSiSTimming(target.port, target.select);
    win::Sleep(1000);
    Message("UpdateMessage ...");
    // Every flash request goes to the selected drive: without this drive's selection the
    // driver still points at the drive it selected last, and nothing may be written.
    // The transfer mode, the reset and the mode set again after it all go to the drive the
    // driver has selected, so they stay together whichever drive that is.
    const bool selected = Retry(
        1001, 50, [&] { return SelectDrive(position); }, true);
    Message("GetDMAMode ...");
    GetDMAMode();
    Message("WriteCmd ...");
    FlashResult = !selected ? kMtkNotSelected : mode_ == 1 ? ReadOut() : Program();
    Message("RestorePCIData ...");
    RestorePCIData();
    restore.timingRecorded = false;
    Message("ResetDevice ...");
    Retry(17, 50, [&] { return ResetDevice(); });
    restore.deviceReset = true;
    win::Sleep(3000);
    Message("SetDMAMode ...");
    // A write that failed once the flash was changed leaves firmware that does not start: the
    // drive will not answer for as long as the full count lasts (over 80 minutes), so it is
    // given the time a drive takes to come back and no more.
    const bool flashBroken =
        FlashResult == kMtkWriteFailed || FlashResult == kMtkEraseFailed || FlashResult == kMtkVerifyFailed;
    SetDMAMode(flashBroken ? kTransferModeTriesAfterFailure : kTransferModeTries);
    win::Sleep(1000);
    IdentifyAll();
    if (isNt_) {
        ChangeCdromState(win::DICS_START);
        ReleaseCdromList();
    }
    restore.cdromsStopped = false;
}

} // namespace ostrel
