// The MediaTek kernel driver as the program and the simulated PC both know it: the two
// driver files (opaque payloads), the device names, the device-control codes of the NT
// driver and of the 9x virtual device driver, and the sizes of their buffers.
//
// This build carries stand-ins of the right sizes that only the simulated PC recognises;
// they must never reach a real system, so a build for real Windows carries driver files
// only when its builder supplies them (OSTREL_MTK_SYS, OSTREL_MTK_VXD), and is otherwise
// without them (empty spans): the engine is then unavailable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace ostrel {

inline constexpr std::size_t kMtkSysSize = 17536;
inline constexpr std::size_t kMtkVxdSize = 23692;

// "MTK.SYS" for the NT family; empty when this build has none.
std::span<const std::uint8_t> MtkSysImage();
// "MTKVXD.VXD" for the 9x family; empty when this build has none.
std::span<const std::uint8_t> MtkVxdImage();

namespace mtk {

inline constexpr const char* kServiceName = "MTK";
inline constexpr const char* kNtDevice = "\\\\.\\MtkSys";
inline constexpr const char* kVxdDevice = "\\\\.\\mtkvxd.vxd";

// One driver's request codes; a request a driver does not have is 0.
struct RequestCodes {
    std::uint32_t selectDrive;
    std::uint32_t readStatus;
    std::uint32_t readFlashIds;
    std::uint32_t beginFlashAccess;
    std::uint32_t readFlashBlock;
    std::uint32_t readFlashByte;
    std::uint32_t chipErase;
    std::uint32_t writeBlockType0;
    std::uint32_t writeBlockType1;
    std::uint32_t resetDevice;
    std::uint32_t readIdentify;
    std::uint32_t setTransferMode;
    std::uint32_t portRead;  // NT only
    std::uint32_t portWrite; // NT only
    std::uint32_t pciRead;   // 9x only
    std::uint32_t pciWrite;  // 9x only
    std::uint32_t stopCdrom; // 9x only
};

inline constexpr RequestCodes kNtCodes{0x95002414, 0x95002448, 0x95002428, 0x95002438, 0x9500245C, 0x9500241C,
                                       0x9500242C, 0x95002424, 0x95002444, 0x95002434, 0x9500243C, 0x95002440,
                                       0x95002400, 0x95002404, 0,          0,          0};
inline constexpr RequestCodes kVxdCodes{0x1009, 0x1013, 0x100B, 0x100E, 0x1018, 0x100A,
                                        0x100C, 0x1006, 0x1012, 0x100F, 0x1010, 0x1011,
                                        0,      0,      0x1000, 0x1001, 0x1003};

// Buffer sizes of the requests.
inline constexpr std::uint32_t kWordsSize = 16;        // select, flash ids, flash byte, port requests
inline constexpr std::uint32_t kSuccessSize = 4;       // the success word
inline constexpr std::uint32_t kStatusBlockSize = 520; // status, identify data, set transfer mode
inline constexpr std::uint32_t kBlockRequestSize = 140;
// The read block request carries the address of the caller's buffer at byte 136: 140 bytes
// on the 32-bit system the drivers are for; a 64-bit build's address takes 8 bytes.
inline constexpr std::uint32_t kReadRequestSize = 136 + sizeof(void*);
inline constexpr std::uint32_t kPciRequestSize = 8;

// The status block: the device's data (identification text at 8..35), ready, kind.
inline constexpr std::size_t kStatusReady = 512;
inline constexpr std::size_t kStatusKind = 516;
inline constexpr std::uint32_t kKindCdrom = 2; // an ATAPI CD-ROM device
// The block requests: flash address at 0, data at 8 (writes), the reader's buffer address at 136.
inline constexpr std::size_t kBlockData = 8;
inline constexpr std::size_t kBlockBufferAddress = 136;
inline constexpr std::size_t kReadBlockSize = 256;
inline constexpr std::size_t kWriteBlockSize = 128;
// Identify data: the success byte after the 512 bytes of the device's answer.
inline constexpr std::size_t kIdentifySuccess = 512;
// Port request width code of a 32-bit access (the only one used).
inline constexpr std::uint32_t kPortWidth32 = 3;

} // namespace mtk

} // namespace ostrel
