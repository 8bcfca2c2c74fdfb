// Check sums carried by firmware images and their packages, and the blocks the drive
// takes them in. One definition, used by the updater, the simulated drive and the
// package tool; header-only so that the simulated drive needs none of the package's
// readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace ostrel {

// Sum of all bytes (unsigned), modulo 65536.
inline std::uint16_t AdditiveSum16(std::span<const std::uint8_t> data) {
    std::uint32_t sum = 0;
    for (std::uint8_t b : data) {
        sum += b;
    }
    return static_cast<std::uint16_t>(sum);
}

// The BSD sum utility's checksum: for each byte, rotate the 16-bit value right by one
// bit, then add the byte modulo 65536. Starts at 0.
inline std::uint16_t BsdChecksum16(std::span<const std::uint8_t> data) {
    std::uint16_t sum = 0;
    for (std::uint8_t b : data) {
        sum = static_cast<std::uint16_t>((sum >> 1) | ((sum & 1) << 15));
        sum = static_cast<std::uint16_t>(sum + b);
    }
    return sum;
}

// Sum, modulo 2^32, of the complete 4-byte words of `data` read most significant byte
// first; up to 3 trailing bytes are not summed.
inline std::uint32_t WordSum32(std::span<const std::uint8_t> data) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 4 <= data.size(); i += 4) {
        sum += (std::uint32_t{data[i]} << 24) | (std::uint32_t{data[i + 1]} << 16) |
               (std::uint32_t{data[i + 2]} << 8) | std::uint32_t{data[i + 3]};
    }
    return sum;
}

// The packaged-image layout: a 36-byte head, the body, then the additive sum and the
// BSD checksum of the body, each 16 bits, least significant byte first.
inline constexpr std::size_t kPackageHeadSize = 36;
inline constexpr std::size_t kPackageTrailerSize = 4;
// The drive's vendor write command FA takes an image in blocks of 16384 bytes, at most
// 255 of them since their count travels in one byte. A package's body is whole such
// blocks; the tray-open model's image is cut into them as well.
inline constexpr std::uint32_t kFaBlockSize = 16384;
inline constexpr std::uint32_t kFaMaxBlocks = 255;

} // namespace ostrel
