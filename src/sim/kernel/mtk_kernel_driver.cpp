/*
 * Emulates the kernel driver behind the mtk devices, in an NT service flavour and a VXD flavour,
 * each with its own IOCTL codes. IoControl checks every request's buffer sizes exactly, then
 * dispatches to port and PCI access, drive selection, status and identify reads, and flash access
 * on the selected drive. Most requests need a selected drive, and flash requests also need
 * beginFlashAccess on that drive; a new selection or a reset withdraws that access. flashChanged_
 * records a successful erase or write so the next reset restarts the firmware from flash. CD-ROM
 * devices stopped by a request are started again after a reset.
 */
#include "sim/kernel/mtk_kernel_driver.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <span>

#include "sim/bus/pci_space.h"
#include "sim/devices/device_tree.h"
#include "sim/drive/drive_flash.h"
#include "sim/drive/drive_ide.h"
#include "sim/os/files.h"
#include "sim/os/security.h"
#include "sim/os/services.h"

namespace sim {

namespace {

namespace mtk = ostrel::mtk;

constexpr const char* kVxdFile = "\\MTKVXD.VXD";
// What a driver start refuses a file that is not the driver with (the image's check fails).
constexpr win::DWORD kErrorInvalidImageHash = 577;
constexpr win::DWORD kErrorNotReady = 21;
constexpr win::DWORD kErrorGenFailure = 31;
// What one request costs the caller besides the work it starts (a trip into the kernel and
// back); the cost is collected and paid to the clock in steps, as the port bus does, so that
// a million requests stay cheap on the host.
constexpr Time kRequestCost = kMicrosecond / 4;
constexpr Time kPaymentStep = 50 * kMicrosecond;
// A drive's firmware comes back this long after a device reset that did not change its flash.
constexpr Time kResetTime = 500 * kMillisecond;

// Position p maps to channel kChannelBases[p / 2] and to unit p % 2 on that channel, giving eight
// positions.
constexpr std::array<std::uint16_t, 4> kChannelBases{0x1F0, 0x170, 0x1E8, 0x168};

// True only when the file exists, the image is non-empty, and the two match byte for byte.
bool HoldsImage(Machine& machine, const std::string& path, std::span<const std::uint8_t> image) {
    const auto contents = machine.Files().Contents(path);
    return contents && !image.empty() &&
           std::equal(contents->begin(), contents->end(), image.begin(), image.end());
}

// Compares the file that the service's binary path resolves to with ostrel::MtkSysImage().
bool IsOurService(Machine& machine, const Service& service) {
    return HoldsImage(machine, machine.ServiceBinaryFile(service.binaryPath), ostrel::MtkSysImage());
}

// memcpy copes with unaligned buffers; words are kept in host byte order.
void PutWord(std::uint8_t* at, std::uint32_t value) {
    std::memcpy(at, &value, 4);
}

std::uint32_t Word(const std::uint8_t* at) {
    std::uint32_t value = 0;
    std::memcpy(&value, at, 4);
    return value;
}

// ATA strings: two characters per word, the first in the high byte.
void PutAtaText(std::uint8_t* at, const std::string& text, std::size_t chars) {
    // i ^ 1 swaps each pair, so "AB" lands in memory as 'B' then 'A'. Short text is padded with
    // spaces and long text is cut at chars.
    for (std::size_t i = 0; i < chars; ++i) {
        const char c = i < text.size() ? text[i] : ' ';
        at[i ^ 1] = static_cast<std::uint8_t>(c);
    }
}

} // namespace

MtkKernelDriver::MtkKernelDriver(Machine& machine, bool vxd)
    : machine_(machine), vxd_(vxd), codes_(vxd ? mtk::kVxdCodes : mtk::kNtCodes) {}

// The VXD flavour runs on a non-NT system whose system directory holds the VXD image. The NT
// flavour needs the named service running from a binary that matches the driver image.
bool MtkKernelDriver::Running() const {
    const bool nt = machine_.Facts().platformId == win::VER_PLATFORM_WIN32_NT;
    if (vxd_) {
        return !nt &&
               HoldsImage(machine_, machine_.Facts().systemDirectory + kVxdFile, ostrel::MtkVxdImage());
    }
    if (!nt) {
        return false;
    }
    const auto service = machine_.Services().Find(mtk::kServiceName);
    return service && service->state == win::SERVICE_RUNNING && IsOurService(machine_, *service);
}

// Returning 0 lets the open go ahead. The VXD flavour checks only that it is running.
win::DWORD MtkKernelDriver::OpenError(win::DWORD access) {
    if (!Running()) {
        return win::ERROR_FILE_NOT_FOUND;
    }
    if (!vxd_) {
        // The driver's device admits administrators only, for reading and writing.
        if (!machine_.Users().administrator) {
            return win::ERROR_ACCESS_DENIED;
        }
        if ((access & (win::GENERIC_READ | win::GENERIC_WRITE)) != (win::GENERIC_READ | win::GENERIC_WRITE)) {
            return win::ERROR_ACCESS_DENIED;
        }
    }
    return 0;
}

DriveIdeFace* MtkKernelDriver::FaceAt(int position) const {
    if (position < 0 || position > 7) {
        return nullptr;
    }
    // The handler at that base must be an IdeChannel with exactly that base. Position 3, for
    // example, looks at 0x170 and unit 1 there.
    auto* channel = dynamic_cast<IdeChannel*>(Ports(machine_).HandlerOf(kChannelBases[position / 2]));
    if (channel == nullptr || channel->Base() != kChannelBases[position / 2]) {
        return nullptr;
    }
    return dynamic_cast<DriveIdeFace*>(channel->At(position % 2));
}

// Example: 200 requests at a quarter microsecond each add up to 50 µs and advance the clock once.
// A larger busy time is paid at once, together with whatever was still pending.
void MtkKernelDriver::Charge(Time time) {
    unpaid_ += time;
    if (unpaid_ >= kPaymentStep) {
        const Time pay = unpaid_;
        unpaid_ = 0;
        machine_.Clock().SleepFor(pay);
    }
}

// The drive's firmware answers unless it is restarting.
bool MtkKernelDriver::TakeFault(std::map<int, int>& faults, int position) {
    // A count of n fails the next n calls for that position. A negative count is never
    // decremented, so it fails every call, while zero or no entry lets the call through.
    const auto fault = faults.find(position);
    if (fault == faults.end() || fault->second == 0) {
        return false;
    }
    if (fault->second > 0) {
        --fault->second;
    }
    return true;
}

bool MtkKernelDriver::Answers(DriveIdeFace& face) {
    const auto& until = face.Unit().Commands().State().restartUntil;
    return !until || *until <= machine_.Clock().Now();
}

bool MtkKernelDriver::SelectDrive(const std::uint32_t* words) {
    const auto base = static_cast<std::uint16_t>(words[0]);
    const auto select = static_cast<std::uint8_t>(words[1]);
    const auto channel = std::find(kChannelBases.begin(), kChannelBases.end(), base);
    // words[0] is the channel base, words[1] the select byte (0xA0 for unit 0, 0xB0 for unit 1),
    // and words[2] must be 1. For example, 0x170 with 0xB0 gives position 3.
    if (channel == kChannelBases.end() || (select != 0xA0 && select != 0xB0) || words[2] != 1) {
        return false;
    }
    const int position = static_cast<int>(channel - kChannelBases.begin()) * 2 + (select == 0xB0 ? 1 : 0);
    if (TakeFault(refusedSelections_, position)) {
        machine_.Log().Add("mtk-select-refused", {{"position", position}});
        return false; // the earlier selection stays
    }
    // The position is kept even when no drive sits there, so later requests pass the selected
    // check and then find face_ null. Any new selection withdraws flash access.
    selected_ = position;
    face_ = FaceAt(selected_);
    flashAccess_ = false;
    return face_ != nullptr;
}

void MtkKernelDriver::ReadStatus(std::uint8_t* block) {
    std::memset(block, 0, mtk::kStatusBlockSize);
    DriveIdeFace* face = face_;
    if (face == nullptr) {
        return;
    }
    // A drive that does not answer (its firmware restarting) leaves the block empty.
    Cdb inquiry{0x12, 0, 0, 0, 36};
    std::array<std::uint8_t, 36> answer{};
    // Runs a 36-byte INQUIRY through the unit. Only a good status fills the block and marks it
    // ready.
    const auto outcome = face->Unit().Run("mtk", inquiry, DataDirection::In, answer, std::nullopt);
    if (outcome.result.status == kStatusGood) {
        std::memcpy(block, answer.data(), answer.size());
        PutWord(block + mtk::kStatusReady, 1);
        PutWord(block + mtk::kStatusKind, mtk::kKindCdrom);
    }
}

bool MtkKernelDriver::ReadIdentify(std::uint8_t* block) {
    DriveIdeFace* face = face_;
    // The block is zeroed first, so a missing or restarting drive leaves it empty.
    std::memset(block, 0, mtk::kStatusBlockSize);
    if (face == nullptr || !Answers(*face)) {
        return false;
    }
    const DriveModel& model = face->Unit().Commands().Model();
    const auto& state = face->Unit().Commands().State();
    block[0] = 0xC0; // word 0: an ATAPI CD-ROM device with 12-byte packets
    block[1] = 0x85;
    // Byte 46 is word 23, the 8-character firmware revision, and a revision read from flash is
    // preferred there. Byte 54 starts the 40-character model at word 27.
    PutAtaText(block + 46, state.flashRevision.value_or(model.revision), 8);
    PutAtaText(block + 54, model.vendor + " " + model.product, 40);
    block[99] = 0x0F;  // word 49: DMA and LBA supported
    block[106] = 0x06; // word 53: words 64-70 and 88 are valid
    block[126] = 0x07; // word 63: multiword DMA 0-2 supported; byte 127: the one selected
    // The selected mode is a single bit: mode 2 gives 0x04, and a mode below 0 gives 0.
    block[127] = face->MultiwordDma() >= 0 ? static_cast<std::uint8_t>(1u << face->MultiwordDma()) : 0;
    block[176] = 0x3F; // word 88: Ultra DMA 0-5 supported; byte 177: the one selected
    block[177] = face->UltraDma() >= 0 ? static_cast<std::uint8_t>(1u << face->UltraDma()) : 0;
    return true;
}

bool MtkKernelDriver::SetTransferMode(const std::uint8_t* block) {
    DriveIdeFace* face = face_;
    // block[0] must be 3, and block[1] carries the mode byte handed to the face.
    return face != nullptr && block[0] == 3 && Answers(*face) && face->SetTransferMode(block[1]);
}

bool MtkKernelDriver::FlashReady() {
    DriveIdeFace* face = face_;
    if (face == nullptr || !flashAccess_) {
        return false;
    }
    const auto& flash = face->Unit().Commands().State().flash;
    // Only a drive with parallel flash serves these requests. One without flash, or with another
    // kind, fails them.
    return flash && flash->Parallel() != nullptr;
}

bool MtkKernelDriver::ReadFlashIds(std::uint32_t* words) {
    if (!FlashReady()) {
        return false;
    }
    // If words[2] is 1, Ids is asked for 1, otherwise for 0. The pair comes back in words[0] and
    // words[1].
    const auto ids = face_->Unit().Commands().State().flash->Parallel()->Ids(words[2] == 1 ? 1 : 0);
    words[0] = ids.first;
    words[1] = ids.second;
    return true;
}

bool MtkKernelDriver::ReadFlashBlock(std::uint8_t* request) {
    if (!FlashReady()) {
        return false;
    }
    std::uint8_t* buffer = nullptr;
    // The request carries the caller's buffer as a raw pointer at kBlockBufferAddress.
    // kReadBlockSize bytes, starting at the address in the first word, are read into it.
    std::memcpy(&buffer, request + mtk::kBlockBufferAddress, sizeof buffer);
    if (buffer == nullptr) {
        return false;
    }
    ParallelFlash& part = *face_->Unit().Commands().State().flash->Parallel();
    return part.Read(Word(request), std::span<std::uint8_t>(buffer, mtk::kReadBlockSize));
}

bool MtkKernelDriver::ReadFlashByte(std::uint32_t* words) {
    // words[0] is the address and words[2] must be 1. The byte read comes back in words[1].
    if (!FlashReady() || words[2] != 1) {
        return false;
    }
    std::uint8_t value = 0;
    if (!face_->Unit().Commands().State().flash->Parallel()->Read(words[0], {&value, 1})) {
        return false;
    }
    words[1] = value;
    return true;
}

bool MtkKernelDriver::ChipErase() {
    if (!FlashReady()) {
        return false;
    }
    Time busy = 0;
    const bool ok = face_->Unit().Commands().State().flash->Parallel()->EraseChip(busy);
    // The erase's busy time is charged to the clock. A successful erase marks the flash changed
    // for the next reset.
    Charge(busy);
    flashChanged_ = flashChanged_ || ok;
    machine_.Log().Add("mtk-erase", {{"drive", face_->Unit().Name()}, {"ok", ok}});
    return ok;
}

bool MtkKernelDriver::WriteFlashBlock(int type, const std::uint8_t* request) {
    if (!FlashReady()) {
        return false;
    }
    Time busy = 0;
    // The first word is the address, and the 128 data bytes start at kBlockData. Type 0 or 1
    // follows the request code.
    const bool ok = face_->Unit().Commands().State().flash->Parallel()->WriteBlock(
        type, Word(request),
        std::span<const std::uint8_t, ParallelFlash::kBlock>(request + mtk::kBlockData, 128), busy);
    Charge(busy);
    flashChanged_ = flashChanged_ || ok;
    return ok;
}

bool MtkKernelDriver::ResetDevice() {
    DriveIdeFace* face = face_;
    if (face == nullptr) {
        return false;
    }
    flashAccess_ = false;
    face->ResetTransferMode();
    auto& commands = face->Unit().Commands();
    const auto& flash = commands.State().flash;
    // After an erase or write since the last reset, the firmware restarts from the flash contents.
    // Otherwise it comes back after kResetTime.
    if (flashChanged_ && flash) {
        // A drive that never comes back is ready at the end of time, not past it.
        flash->RestartFromFlash(commands, flash->Config().comesBack
                                              ? machine_.Clock().Now() + flash->Config().readyTime
                                              : std::numeric_limits<Time>::max());
    } else {
        commands.Restart(machine_.Clock().Now() + kResetTime);
    }
    flashChanged_ = false;
    machine_.Log().Add("mtk-reset", {{"drive", face->Unit().Name()}});
    // CD-ROM devices stopped by stopCdrom are started again as part of the reset.
    StartCdroms();
    return true;
}

void MtkKernelDriver::StopCdroms() {
    const auto stopped = Devices(machine_).StopCdroms();
    stoppedCdroms_.insert(stoppedCdroms_.end(), stopped.begin(), stopped.end());
}

void MtkKernelDriver::StartCdroms() {
    // Devices that no longer exist are skipped, and the list is emptied either way.
    for (const win::DWORD devInst : stoppedCdroms_) {
        if (DevNode* node = Devices(machine_).ByInst(devInst)) {
            Devices(machine_).Start(*node);
        }
    }
    stoppedCdroms_.clear();
}

win::BOOL MtkKernelDriver::IoControl(win::DWORD code, void* in, win::DWORD inSize, void* out,
                                     win::DWORD outSize, win::DWORD* returned, win::DWORD& error) {
    // Every request is counted and charged, even one that is rejected below.
    ++requests_;
    Charge(kRequestCost);
    auto* input = static_cast<std::uint8_t*>(in);
    auto* output = static_cast<std::uint8_t*>(out);
    *returned = 0;
    // Sizes must match exactly, and a nonzero size with a null buffer is also refused.
    const auto sizes = [&](win::DWORD wantIn, win::DWORD wantOut) {
        if (inSize != wantIn || outSize != wantOut || (wantIn != 0 && in == nullptr) ||
            (wantOut != 0 && out == nullptr)) {
            error = win::ERROR_INVALID_PARAMETER;
            return false;
        }
        return true;
    };
    // Answers the success word (the low byte non-zero means success).
    const auto success = [&](bool ok) {
        // Writes into output, so it is called only after sizes has checked the output buffer.
        PutWord(output, ok ? 1 : 0);
        *returned = 4;
        return win::TRUE;
    };
    const auto selected = [&] {
        if (selected_ < 0) {
            error = kErrorNotReady;
            return false;
        }
        return true;
    };
    if (code == 0) {
        error = win::ERROR_INVALID_FUNCTION;
        return win::FALSE;
    }
    // Codes listed in refused_ fail before any buffer check.
    if (refused_.contains(code)) {
        error = kErrorGenFailure;
        return win::FALSE;
    }
    if (code == codes_.selectDrive) {
        if (!sizes(mtk::kWordsSize, mtk::kSuccessSize)) {
            return win::FALSE;
        }
        std::uint32_t words[4];
        std::memcpy(words, input, sizeof words);
        return success(SelectDrive(words));
    }
    if (code == codes_.portRead || code == codes_.portWrite) {
        if (!sizes(mtk::kWordsSize, code == codes_.portRead ? mtk::kSuccessSize : 0)) {
            return win::FALSE;
        }
        // The input words are port, value and width. Only the 32-bit width is served, and a write
        // returns no output.
        if (Word(input + 8) != mtk::kPortWidth32) {
            error = win::ERROR_INVALID_PARAMETER;
            return win::FALSE;
        }
        const auto port = static_cast<std::uint16_t>(Word(input));
        if (code == codes_.portWrite) {
            Ports(machine_).Out32(port, Word(input + 4));
            return win::TRUE;
        }
        PutWord(output, Ports(machine_).In32(port));
        *returned = 4;
        return win::TRUE;
    }
    if (code == codes_.pciRead || code == codes_.pciWrite) {
        if (!sizes(mtk::kPciRequestSize, 0)) {
            return win::FALSE;
        }
        // A read writes its value back into the input buffer at offset 4, because this request has
        // no output buffer.
        if (code == codes_.pciRead) {
            PutWord(input + 4, Pci(machine_).Read(Word(input)));
        } else {
            Pci(machine_).Write(Word(input), Word(input + 4));
        }
        return win::TRUE;
    }
    if (code == codes_.stopCdrom) {
        if (!sizes(0, 0)) {
            return win::FALSE;
        }
        StopCdroms();
        return win::TRUE;
    }
    if (code == codes_.readStatus) {
        if (!sizes(mtk::kStatusBlockSize, mtk::kStatusBlockSize) || !selected()) {
            return win::FALSE;
        }
        // Checks run in order: an injected fault for this position, then statusSource_ if set,
        // which replaces the drive's own answer, then the INQUIRY block. With no drive the call
        // still succeeds with a zeroed block.
        if (TakeFault(failingStatusReads_, selected_)) {
            error = kErrorGenFailure;
            return win::FALSE;
        }
        if (statusSource_ &&
            !statusSource_(std::span<std::uint8_t, mtk::kStatusBlockSize>(output, mtk::kStatusBlockSize))) {
            error = kErrorGenFailure;
            return win::FALSE;
        }
        if (!statusSource_) {
            ReadStatus(output);
        }
        *returned = mtk::kStatusBlockSize;
        return win::TRUE;
    }
    if (code == codes_.readIdentify) {
        if (!sizes(mtk::kStatusBlockSize, mtk::kStatusBlockSize) || !selected()) {
            return win::FALSE;
        }
        // Written after ReadIdentify, whose zeroing would otherwise clear it.
        output[mtk::kIdentifySuccess] = ReadIdentify(output) ? 1 : 0;
        *returned = mtk::kStatusBlockSize;
        return win::TRUE;
    }
    if (code == codes_.setTransferMode) {
        if (!sizes(mtk::kStatusBlockSize, mtk::kSuccessSize) || !selected()) {
            return win::FALSE;
        }
        return success(SetTransferMode(input));
    }
    if (code == codes_.readFlashIds || code == codes_.readFlashByte) {
        if (!sizes(mtk::kWordsSize, mtk::kWordsSize) || !selected()) {
            return win::FALSE;
        }
        std::uint32_t words[4];
        std::memcpy(words, input, sizeof words);
        // The four words are echoed back with words[3] set to 1 on success and 0 on failure.
        words[3] = (code == codes_.readFlashIds ? ReadFlashIds(words) : ReadFlashByte(words)) ? 1 : 0;
        std::memcpy(output, words, sizeof words);
        *returned = mtk::kWordsSize;
        return win::TRUE;
    }
    if (code == codes_.readFlashBlock) {
        if (!sizes(mtk::kReadRequestSize, mtk::kSuccessSize) || !selected()) {
            return win::FALSE;
        }
        return success(ReadFlashBlock(input));
    }
    if (code == codes_.writeBlockType0 || code == codes_.writeBlockType1) {
        if (!sizes(mtk::kBlockRequestSize, mtk::kSuccessSize) || !selected()) {
            return win::FALSE;
        }
        return success(WriteFlashBlock(code == codes_.writeBlockType0 ? 0 : 1, input));
    }
    if (code == codes_.beginFlashAccess || code == codes_.chipErase || code == codes_.resetDevice) {
        if (!sizes(0, mtk::kSuccessSize) || !selected()) {
            return win::FALSE;
        }
        if (code == codes_.beginFlashAccess) {
            // Flash access is granted only when a drive is there and answering, and it lasts until
            // the next selection or reset.
            flashAccess_ = face_ != nullptr && Answers(*face_);
            return success(flashAccess_);
        }
        return success(code == codes_.chipErase ? ChipErase() : ResetDevice());
    }
    error = win::ERROR_INVALID_FUNCTION;
    return win::FALSE;
}

void DefineMtkDriver(Machine& machine) {
    Devices(machine); // the device manager whose CD-ROM devices the drivers stop
    // Both flavours are registered on every machine; Running decides which one answers.
    machine.AddDevice(ostrel::mtk::kNtDevice, std::make_shared<MtkKernelDriver>(machine, false));
    machine.AddDevice(ostrel::mtk::kVxdDevice, std::make_shared<MtkKernelDriver>(machine, true));
    // Starting the named service fails with kErrorInvalidImageHash unless its binary matches the
    // driver image.
    machine.Services().OnStart(ostrel::mtk::kServiceName, [&machine](Service& service) -> win::DWORD {
        return IsOurService(machine, service) ? 0 : kErrorInvalidImageHash;
    });
}

// Picks the device for the machine's platform. Returns null when it is missing or is not an
// MtkKernelDriver.
MtkKernelDriver* MtkDriverOf(Machine& machine) {
    const bool nt = machine.Facts().platformId == win::VER_PLATFORM_WIN32_NT;
    return dynamic_cast<MtkKernelDriver*>(
        machine.FindDevice(nt ? ostrel::mtk::kNtDevice : ostrel::mtk::kVxdDevice).get());
}

} // namespace sim
