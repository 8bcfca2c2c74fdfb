#include "flash/atapi_flash.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "device/hi_timer.h"
#include "payload/profile_table.h"
#include "payload/vendor_values.h"

namespace ostrel {

namespace {

constexpr std::uint32_t kBankSize = 65536;
constexpr std::uint32_t kSmallImageSize = 131072;
constexpr std::uint32_t kDownloadChunk = 4096;
constexpr std::uint32_t kBankChunk = 4096;
constexpr std::int32_t kFlashTimeout = 120;
constexpr double kReadyWait = 60.0;
constexpr int kPasses = 3;
constexpr int kAttempts = 3;
constexpr int kOffsetRounds = 4;

void Put24(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 16);
    at[1] = static_cast<std::uint8_t>(value >> 8);
    at[2] = static_cast<std::uint8_t>(value);
}

void Wait(double seconds) {
    HiTimer timer;
    timer.WaitSeconds(seconds);
}

// The flags of the extended inquiry, when the drive answers one.
struct DriveFlags {
    bool banked = false;
    bool descending = false;
};

DriveFlags ReadDriveFlags(AtapiDevice& device) {
    DriveFlags flags;
    if (device.ExtendedInquiry()) {
        const std::uint8_t bits = device.InBuffer()[112];
        device.SkipProfile = (bits & 0x04) != 0;
        device.BlankProfile = (bits & 0x08) != 0;
        flags.banked = (bits & 0x03) == 1;
        flags.descending = (bits & 0x10) != 0;
    }
    return flags;
}

// The offset method's read of [offset, offset + length) into InBuffer (READ BUFFER mode 2):
// cleared first, and a transfer shorter than asked fails like a refused read.
bool OffsetRead(AtapiDevice& device, std::uint32_t offset, std::uint32_t length) {
    std::memset(device.InBuffer(), 0, length);
    return device.ReadBuffer(2, 0, offset, length, 0) && device.LastTransferred() >= length;
}

bool ValidBlockSize(const AtapiDevice& device) {
    return device.BlockSize > 0 && device.BlockSize <= static_cast<std::int32_t>(AtapiDevice::kBufferSize);
}

} // namespace

bool WriteFlashBank(AtapiDevice& device, std::uint32_t offset, std::uint32_t length, int bank,
                    std::uint8_t control) {
    std::uint8_t cdb[12] = {0x3B, 0x05, 0x01};
    Put24(&cdb[3], offset);
    Put24(&cdb[6], length);
    cdb[9] = control;
    cdb[10] = bank == kNoBank ? 0 : static_cast<std::uint8_t>(bank);
    const bool commit = control == kCommit || control == kCommitWithBootArea;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (commit ? device.SendCommand(cdb, AtapiDevice::kNoData, 0)
                   : device.SendCommand(cdb, AtapiDevice::kDataOut, length)) {
            return true;
        }
    }
    return false;
}

bool WriteFlashBuffer(AtapiDevice& device, std::uint32_t offset, std::uint32_t length, std::uint8_t control) {
    return WriteFlashBank(device, offset, length, kNoBank, control);
}

bool ReadProtectedAreas(AtapiDevice& device) {
    const std::uint8_t cdb[12] = {0xDF, 0x11, 0x01};
    return device.SendCommand(cdb, AtapiDevice::kDataIn, 128);
}

bool ReadFlashBlock(AtapiDevice& device, std::uint8_t bank, std::uint16_t offset) {
    std::uint8_t cdb[12] = {0xDF, 0x83};
    cdb[4] = 0xFF;
    cdb[6] = bank;
    cdb[7] = static_cast<std::uint8_t>(offset >> 8);
    cdb[8] = static_cast<std::uint8_t>(offset);
    return device.ReadInFull(cdb, 128);
}

bool SendVendorSignature(AtapiDevice& device) {
    std::uint8_t cdb[12] = {0xFD, 0xF1};
    std::copy(kVendorSignature.begin(), kVendorSignature.end(), &cdb[2]);
    return device.SendCommand(cdb, AtapiDevice::kNoData, 0);
}

bool UploadProfile(AtapiDevice& device, bool& noProfile) {
    std::uint8_t* out = device.OutBuffer();
    std::uint8_t* packet = device.InBuffer(); // scratch for the packet
    std::memset(out, 0, 32768);
    if (!device.ReadFlashId()) {
        return false;
    }
    if (device.SkipProfile) {
        return true;
    }
    std::uint32_t length = 0;
    if (device.BlankProfile) {
        length = 16;
        std::memset(packet, 0, length);
    } else {
        const std::uint8_t id[4] = {packet[0], packet[1], packet[2], packet[3]};
        const ProfileRow* row = FindProfile(std::span<const std::uint8_t, 4>(id, 4));
        if (row == nullptr) {
            noProfile = true;
            return false;
        }
        const std::uint32_t bodyLength = ProfileBodyLength(*row);
        const auto body = ProfileBody(static_cast<std::size_t>(row - ProfileTable.data()));
        std::memcpy(packet, row->data(), kProfileRowSize);
        std::memcpy(packet + kProfileRowSize, body.data(), bodyLength);
        length = static_cast<std::uint32_t>(kProfileRowSize) + bodyLength;
        if (bodyLength % 2 != 0) {
            packet[length++] = 0;
        }
    }
    if (!ValidBlockSize(device)) {
        return false;
    }
    const std::uint32_t chunk = static_cast<std::uint32_t>(device.BlockSize);
    for (std::uint32_t offset = 0; offset < length; offset += chunk) {
        const std::uint32_t part = std::min(chunk, length - offset);
        std::memcpy(out, packet + offset, part);
        const std::uint8_t control = offset + part >= length ? kChunkProfileEnd : kChunkData;
        if (!WriteFlashBuffer(device, offset, part, control)) {
            return false;
        }
    }
    return true;
}

bool LoadImage(AtapiDevice& device, const std::uint8_t* image, std::uint32_t size) {
    if (!ValidBlockSize(device) || size == 0) {
        return false;
    }
    const std::uint32_t chunk = static_cast<std::uint32_t>(device.BlockSize);
    const std::uint32_t n = (size + chunk - 1) / chunk;
    std::uint8_t* out = device.OutBuffer();
    std::uint8_t* in = device.InBuffer();
    for (int pass = 0; pass < kPasses; ++pass) {
        bool good = true;
        for (std::uint32_t i = 0; i < n && good; ++i) {
            const std::uint32_t offset = i * chunk;
            const std::uint32_t len = std::min(chunk, size - offset);
            std::memset(in, 0, len);
            std::memcpy(out, image + offset, len);
            good = WriteFlashBuffer(device, offset, len, kChunkData) && device.ReadBack(offset, len) &&
                   std::memcmp(in, out, len) == 0;
        }
        if (good) {
            return true;
        }
    }
    return false;
}

bool LoadBank(AtapiDevice& device, const std::uint8_t* image, std::uint32_t size, int bank,
              std::uint32_t chunk) {
    const std::uint64_t start =
        bank == kNoBank ? 0 : std::uint64_t{static_cast<std::uint32_t>(bank)} * kBankSize;
    const std::uint32_t count = bank == kNoBank ? size : kBankSize;
    // Refused before anything is sent: a bank beyond the image, or a tail that would
    // be left out of the load while the commit still claims the whole range.
    if (chunk == 0 || chunk > AtapiDevice::kBufferSize || start + count > size || count % chunk != 0) {
        return false;
    }
    const std::uint8_t* source = image + start;
    const std::uint32_t n = count / chunk;
    std::uint8_t* out = device.OutBuffer();
    for (int pass = 0; pass < kPasses; ++pass) {
        bool good = true;
        for (std::uint32_t j = 0; j < n && good; ++j) {
            std::memcpy(out, source + j * chunk, chunk);
            good = WriteFlashBank(device, j * chunk, chunk, bank, kChunkData) &&
                   device.ReadBack(j * chunk, chunk) &&
                   std::memcmp(device.InBuffer(), source + j * chunk, chunk) == 0;
        }
        if (good) {
            return true;
        }
    }
    return false;
}

bool FlashByBuffer(AtapiDevice& device, const std::uint8_t* image, std::uint32_t size, bool includeBootArea) {
    device.SetTimeout(kFlashTimeout);
    device.WaitUntilReady(kReadyWait);
    if (SupportsOffsetMethod(device)) {
        return FlashByOffsets(device, image, size, static_cast<std::uint32_t>(std::max(device.BlockSize, 0)));
    }
    device.StopUnit();
    DriveFlags flags = ReadDriveFlags(device);
    std::uint32_t nBanks = 1;
    if (flags.banked || size == kSmallImageSize) {
        nBanks = size / kBankSize;
        // A bank-wise write covers whole banks only; anything else would leave part
        // of the image unwritten while reporting success.
        if (nBanks == 0 || size % kBankSize != 0) {
            return false;
        }
    }
    if (!flags.banked || size == kSmallImageSize) {
        flags.descending = true;
    }
    for (std::uint32_t i = 1; i <= nBanks; ++i) {
        device.WaitUntilReady(kReadyWait);
        bool noProfile = false;
        UploadProfile(device, noProfile); // only a missing profile stops the write
        if (noProfile) {
            return false;
        }
        int bank = kNoBank;
        if (nBanks > 1) {
            bank = static_cast<int>(flags.descending ? nBanks - i : i - 1);
        }
        const bool loaded =
            nBanks > 1 ? LoadBank(device, image, size, bank, kBankChunk) : LoadImage(device, image, size);
        if (!loaded) {
            return false;
        }
        Wait(3.0);
        const bool committed =
            nBanks > 1 ? WriteFlashBank(device, 0, 0, bank,
                                        bank == 0 && includeBootArea ? kCommitWithBootArea : kCommit)
                       : WriteFlashBuffer(device, 0, 0, includeBootArea ? kCommitWithBootArea : kCommit);
        if (!committed) {
            return false;
        }
    }
    return true;
}

bool FlashBanks(AtapiDevice& device, const std::uint8_t* image, std::uint32_t size, std::uint32_t chunk,
                bool includeBootArea) {
    const DriveFlags flags = ReadDriveFlags(device);
    std::uint32_t nBanks = 1;
    if (flags.banked || size == kSmallImageSize) {
        nBanks = size / kBankSize;
        if (nBanks == 0 || size % kBankSize != 0) {
            return false;
        }
    }
    for (std::uint32_t k = nBanks; k >= 1; --k) {
        device.WaitUntilReady(kReadyWait);
        bool noProfile = false;
        UploadProfile(device, noProfile);
        if (noProfile) {
            return false;
        }
        const int bank = nBanks > 1 ? static_cast<int>(k - 1) : kNoBank;
        if (!LoadBank(device, image, size, bank, chunk)) {
            return false;
        }
        Wait(1.0);
        std::uint8_t control = includeBootArea ? kCommitWithBootArea : kCommit;
        if (nBanks > 1 && k == nBanks) {
            control = kCommit; // the first commit (the highest bank) never includes the boot area
        }
        if (!WriteFlashBank(device, 0, 0, bank, control)) {
            return false;
        }
    }
    return true;
}

bool FlashByDownload(AtapiDevice& device, const std::uint8_t* image, std::uint32_t size) {
    // The commit names the whole size, so a tail that no block carries is refused.
    if (size == 0 || size % kDownloadChunk != 0) {
        return false;
    }
    if (device.CurrentRevision()[0] != '0' && !device.DownloadBegin()) {
        return false;
    }
    std::uint8_t* out = device.OutBuffer();
    bool loaded = false;
    for (int pass = 0; pass < kPasses && !loaded; ++pass) {
        loaded = true;
        for (std::uint32_t j = 0; j < size / kDownloadChunk && loaded; ++j) {
            std::memset(out, 0, kDownloadChunk);
            std::memcpy(out, image + j * kDownloadChunk, kDownloadChunk);
            loaded = device.DownloadBlock(j * kDownloadChunk, kDownloadChunk);
        }
    }
    return loaded && device.DownloadCommit(size);
}

bool SupportsOffsetMethod(AtapiDevice& device) {
    if (device.ReadBuffer(1, 1, 0, 64, 0)) {
        return false;
    }
    if (SendVendorSignature(device)) {
        return true;
    }
    const std::uint8_t plain[12] = {0xFD, 0xF1};
    return device.SendCommand(plain, AtapiDevice::kNoData, 0);
}

bool FlashByOffsets(AtapiDevice& device, const std::uint8_t* image, std::uint32_t size, std::uint32_t chunk) {
    if (chunk == 0 || chunk > AtapiDevice::kBufferSize || size == 0) {
        return false;
    }
    const std::uint32_t n = (size + chunk - 1) / chunk;
    std::uint8_t* out = device.OutBuffer();
    auto tries = [](auto&& command) {
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            if (command()) {
                return true;
            }
        }
        return false;
    };
    for (int pass = 0; pass < kPasses; ++pass) {
        bool good = true;
        for (std::uint32_t j = 0; j < n && good; ++j) {
            const std::uint32_t offset = j * chunk;
            const std::uint32_t len = std::min(chunk, size - offset);
            std::memcpy(out, image + offset, len);
            bool matched = false;
            for (int round = 0; round < kOffsetRounds && !matched; ++round) {
                if (!tries([&] { return device.WriteBuffer(6, 0, offset, len, 0); }) ||
                    !tries([&] { return OffsetRead(device, offset, len); })) {
                    return false;
                }
                matched = std::memcmp(device.InBuffer(), image + offset, len) == 0;
            }
            good = matched;
        }
        if (good) {
            return device.WriteBuffer(7, 0, 0, 0, 0);
        }
    }
    return false;
}

bool VerifyFlash(AtapiDevice& device, const std::uint8_t* image, std::uint32_t size, bool includeBootArea) {
    device.WaitUntilReady(kReadyWait);
    // The areas the drive protects: (first, last) address pairs from byte 2 of its answer,
    // as many as the 128-byte answer holds. Only these are left out of the comparison.
    struct Area {
        std::uint32_t first;
        std::uint32_t last;
    };
    constexpr unsigned kMaxAreas = (128 - 2) / 8;
    std::array<Area, kMaxAreas> areas{};
    unsigned areaCount = 0;
    if (!includeBootArea && ReadProtectedAreas(device)) {
        const unsigned n = unsigned{device.InBuffer()[0]} + device.InBuffer()[1];
        areaCount = std::min(n, kMaxAreas);
        for (unsigned i = 0; i < areaCount; ++i) {
            areas[i] = {device.BigEndian32(2 + i * 8), device.BigEndian32(6 + i * 8)};
        }
    }
    const auto isProtected = [&](std::uint32_t a) {
        return std::any_of(areas.begin(), areas.begin() + areaCount,
                           [a](const Area& area) { return a >= area.first && a <= area.last; });
    };
    bool compared = false;
    for (std::uint32_t j = 0; j < size / 128; ++j) {
        if (!ReadFlashBlock(device, static_cast<std::uint8_t>(j / 512),
                            static_cast<std::uint16_t>((j % 512) * 128))) {
            return false;
        }
        const std::uint8_t* in = device.InBuffer();
        for (std::uint32_t k = 0; k < 128; ++k) {
            const std::uint32_t a = j * 128 + k;
            if (isProtected(a)) {
                continue;
            }
            compared = true;
            if (in[k] == image[a]) {
                continue;
            }
            // The drive hides 0x2000-0x3FFF on some models: a zero there is accepted.
            if (a >= 0x2000 && a <= 0x3FFF && in[k] == 0) {
                continue;
            }
            return false;
        }
    }
    // A verification that compared nothing has verified nothing.
    return compared;
}

} // namespace ostrel
