#include "flash/parser.h"

#include <cctype>
#include <cstring>
#include <span>
#include <string_view>

#include "device/atapi_device.h"
#include "device/hi_timer.h"
#include "flash/atapi_block_write.h"
#include "flash/atapi_flash.h"
#include "flash/mtk_driver.h"
#include "flash/serial_driver.h"
#include "package/image_sums.h"
#include "package/parameter_block.h"
#include "package/scramble.h"
#include "payload/vendor_values.h"
#include "win/api.h"

namespace ostrel {

namespace {

constexpr std::int32_t kSmallImageSize = 131072;
constexpr std::uint32_t kBankChunk = 4096;
constexpr double kTrayOpenWait = 5.0;
constexpr win::DWORD kAfterPackageMs = 9000;
constexpr win::DWORD kAfterWriteMs = 1000;
// The drive restarts from its new flash after a write; the handshake and the revision
// check give it this long to become ready.
constexpr double kReadyAfterWrite = 60.0;
constexpr std::size_t kDisplayNameChars = 24;

std::string UpperCase(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return upper;
}

} // namespace

Parser::Parser(const _STRUCT_THREAD_PARAMETER& parameter) : vcl::TThread(true), parameter_(parameter) {
    if (parameter.newRevision != nullptr) {
        newRevision_ = parameter.newRevision;
    }
    parameter_.newRevision = newRevision_.c_str();
    if (parameter_.useMtk) {
        mtkDriver_ = parameter_.mtkDriver;
    } else if (parameter_.usePortIo) {
        portDriver_ = parameter_.portDriver;
    } else {
        device_ = parameter_.device;
    }
    FreeOnTerminate = true;
}

Parser::~Parser() = default;

void Parser::Execute() {
    try {
        Run();
    } catch (const std::exception&) {
        // The thread library would keep the exception where nobody reads it, and the
        // drive's update would count as good: it fails with a code of its own instead.
        Fail(kFlashWorkerError);
    }
}

void Parser::Fail(std::uint8_t code) {
    if (device_ != nullptr) {
        device_->ResultCode = code;
    } else if (mtkDriver_ != nullptr) {
        mtkDriver_->FlashResult = code;
    } else if (portDriver_ != nullptr) {
        portDriver_->ErrorCode = code;
    }
}

void Parser::Run() {
    HiTimer timer;
    const bool atapi = device_ != nullptr;
    bool& trayOpenModel = trayOpenModel_;
    trayOpenModel = false;
    if (atapi) {
        if (const DriveRecord* record = device_->CurrentDrive()) {
            const std::string_view name(record->DisplayName, strnlen(record->DisplayName, kDisplayNameChars));
            trayOpenModel = name.find(kTrayOpenModel) != std::string_view::npos;
        }
        device_->ResultCode = kFlashGood;
    } else if (mtkDriver_ != nullptr) {
        mtkDriver_->FlashResult = kFlashGood;
    }

    // A worker given no image (its slot did not fit the image area) writes nothing and fails.
    if (parameter_.image == nullptr || parameter_.imageSize <= 0) {
        Fail(kFlashWriteFailed);
        return;
    }
    const std::span<std::uint8_t> image(parameter_.image, static_cast<std::size_t>(parameter_.imageSize));

    if (!trayOpenModel && !parameter_.usePortIo && !parameter_.externalImage && !parameter_.plainImage &&
        parameter_.keyTable != nullptr) {
        Descramble(image, std::span<const std::uint8_t>(parameter_.keyTable, ImageKeyTableSize),
                   parameter_.revisionSum);
    }

    if (mtkDriver_ != nullptr) {
        _MTKFLASH_PARAMETER request = parameter_.mtkRequest;
        request.image = parameter_.image;
        mtkDriver_->SetRequest(request);
        mtkDriver_->Flash(parameter_.driveNumber);
        return;
    }
    if (portDriver_ != nullptr) {
        portDriver_->SetCallbacks(parameter_.mtkRequest.onProgress, parameter_.mtkRequest.onMessage);
        portDriver_->SetImage(parameter_.image, parameter_.imageSize);
        portDriver_->Flash(parameter_.driveNumber);
        return;
    }
    if (!atapi) {
        return;
    }

    bool ok = false;
    if (parameter_.imageSize == kSmallImageSize) {
        ok = FlashSmallImage();
    } else if (trayOpenModel) {
        ok = FlashTrayOpen(timer);
    } else {
        ok = FlashImage();
    }
    int result = kFlashGood;
    if (!ok || (parameter_.checkRevision && !RevisionIsNew())) {
        device_->ResultCode = kFlashWriteFailed;
        result = kFlashWriteFailed;
    }
    if (result != kFlashGood) {
        return;
    }
    // The drive restarts from its new flash after the write and takes no tray command
    // until it is back.
    if (parameter_.trayCycles > 0) {
        device_->WaitUntilReady(kReadyAfterWrite);
    }
    for (std::int32_t i = 0; i < parameter_.trayCycles; ++i) {
        device_->EjectTray();
        device_->LoadTray();
    }
    if (parameter_.verifyAfterWrite && !VerifyWritten()) {
        device_->ResultCode = kFlashVerifyFailed;
    }
}

// Reads the flash back against what was written: a packaged image's flash holds its body,
// without the package's head and sums. The other methods write the copy whole: a
// 131072-byte image (bank by bank) and the tray-open model's image, whatever the slot's marker.
bool Parser::VerifyWritten() {
    const std::uint8_t* written = parameter_.image;
    auto size = static_cast<std::uint32_t>(parameter_.imageSize);
    const bool packaged = parameter_.plainImage && !trayOpenModel_ && parameter_.imageSize != kSmallImageSize;
    if (packaged) {
        if (size < kPackageHeadSize + kPackageTrailerSize) {
            return false;
        }
        written += kPackageHeadSize;
        size -= static_cast<std::uint32_t>(kPackageHeadSize + kPackageTrailerSize);
    }
    return VerifyFlash(*device_, written, size, parameter_.includeBootArea);
}

bool Parser::FlashSmallImage() {
    const auto size = static_cast<std::uint32_t>(parameter_.imageSize);
    if (device_->ReadFlashId()) {
        return FlashBanks(*device_, parameter_.image, size, kBankChunk, parameter_.includeBootArea);
    }
    return FlashByDownload(*device_, parameter_.image, size);
}

// The tray-open model is written with its tray out; nothing is written when the tray
// does not report open within the wait. The tray goes back in once the drive is back
// from the restart that follows the write: a load sent while it restarts is lost.
bool Parser::FlashTrayOpen(HiTimer& timer) {
    timer.Start(true);
    device_->EjectTray();
    while (!device_->IsTrayOpen()) {
        if (timer.Elapsed() > kTrayOpenWait) {
            return false;
        }
    }
    const bool ok =
        FlashTrayOpenModel(*device_, parameter_.image, static_cast<std::uint32_t>(parameter_.imageSize));
    device_->WaitUntilReady(kReadyAfterWrite);
    device_->LoadTray();
    return ok;
}

bool Parser::FlashImage() {
    const auto size = static_cast<std::uint32_t>(parameter_.imageSize);
    if (parameter_.plainImage) {
        if (!WritePackagedImage(*device_, parameter_.image, size)) {
            return false;
        }
        win::Sleep(kAfterPackageMs);
    } else if (!FlashByBuffer(*device_, parameter_.image, size, parameter_.includeBootArea)) {
        return false;
    }
    win::Sleep(kAfterWriteMs);
    if (parameter_.handshakeAfterWrite) {
        device_->WaitUntilReady(kReadyAfterWrite);
        DriveHandshake(*device_);
    }
    return true;
}

// The drive reports the new revision (letter case aside). A drive still restarting from
// its new flash refuses identification, so it is given the ready wait and asked once more;
// one that still cannot be identified leaves the revision unconfirmed, and a check that was
// asked for never passes without an answer.
bool Parser::RevisionIsNew() {
    if (!device_->Identify()) {
        device_->WaitUntilReady(kReadyAfterWrite);
        if (!device_->Identify()) {
            return false;
        }
    }
    const char* reported =
        parameter_.longRevisions ? device_->CurrentExtendedId() : device_->CurrentRevision();
    return UpperCase(reported) == UpperCase(newRevision_);
}

} // namespace ostrel
