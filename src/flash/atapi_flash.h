// The ATAPI flash protocol: the drive programs its own flash. The image goes into the
// drive's buffer in chunks, each read back and compared, then a commit tells the
// drive to program its flash from the buffer. A flash profile chosen by the flash
// chip's identification goes first. Every operation works on the drive's own
// AtapiDevice and its buffers and returns true for success.
#pragma once

#include <cstdint>

#include "device/atapi_device.h"

namespace ostrel {

// Control bytes of WriteFlashBuffer and WriteFlashBank.
constexpr std::uint8_t kChunkData = 0x00;
constexpr std::uint8_t kChunkProfileEnd = 0x7F;
constexpr std::uint8_t kCommit = 0x80;
constexpr std::uint8_t kCommitWithBootArea = 0xA0;
constexpr int kNoBank = -1;

// 3B 05 01: a chunk of OutBuffer (control 0 or 0x7F) or a commit (0x80, 0xA0, no
// data). Up to 3 attempts. WriteFlashBank also names the bank in byte 10.
bool WriteFlashBuffer(AtapiDevice& device, std::uint32_t offset, std::uint32_t length, std::uint8_t control);
bool WriteFlashBank(AtapiDevice& device, std::uint32_t offset, std::uint32_t length, int bank,
                    std::uint8_t control);
// DF 11 01: the drive's protected areas, 128 bytes into InBuffer.
bool ReadProtectedAreas(AtapiDevice& device);
// DF 83: 128 bytes of flash into InBuffer; bank in 64 KiB units, offset within it. The
// buffer is cleared first; fewer than 128 bytes transferred fail the read.
bool ReadFlashBlock(AtapiDevice& device, std::uint8_t bank, std::uint16_t offset);
// FD F1 with this build's signature: unlocks the drive's vendor write methods.
bool SendVendorSignature(AtapiDevice& device);

bool FlashByBuffer(AtapiDevice& device, const std::uint8_t* image, std::uint32_t size, bool includeBootArea);
bool FlashBanks(AtapiDevice& device, const std::uint8_t* image, std::uint32_t size, std::uint32_t chunk,
                bool includeBootArea);
bool FlashByDownload(AtapiDevice& device, const std::uint8_t* image, std::uint32_t size);
bool SupportsOffsetMethod(AtapiDevice& device);
bool FlashByOffsets(AtapiDevice& device, const std::uint8_t* image, std::uint32_t size, std::uint32_t chunk);
bool UploadProfile(AtapiDevice& device, bool& noProfile);
bool LoadImage(AtapiDevice& device, const std::uint8_t* image, std::uint32_t size);
bool LoadBank(AtapiDevice& device, const std::uint8_t* image, std::uint32_t size, int bank,
              std::uint32_t chunk);
bool VerifyFlash(AtapiDevice& device, const std::uint8_t* image, std::uint32_t size, bool includeBootArea);

} // namespace ostrel
