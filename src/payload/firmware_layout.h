// Where a firmware image keeps what the drive reports about itself: a copy of the
// drive's standard INQUIRY answer (the template), found by its first eight bytes at a
// 16-byte boundary. A drive reports the revision of the template in its flash.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ostrel {

inline constexpr std::array<std::uint8_t, 8> kInquiryTemplateHeader{0x05, 0x80, 0x00, 0x32, 0x5B, 0x00, 0x00, 0x00};
inline constexpr std::size_t kInquiryTemplateAlign = 16;
inline constexpr std::size_t kInquiryTemplateSize = 96;
inline constexpr std::size_t kInquiryTemplateVendor = 8;    // 8 characters
inline constexpr std::size_t kInquiryTemplateProduct = 16;  // 16 characters
inline constexpr std::size_t kInquiryTemplateRevision = 32; // 4 characters

} // namespace ostrel
