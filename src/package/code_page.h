// The program's Big5 and Shift-JIS tables: one entry per character its texts use, made at
// build time from the UTF-8 sources (tools/ostrel-codepages), sorted by code point.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ostrel {

struct CodePageEntry {
    std::uint32_t CodePoint;
    std::uint8_t Length; // 1 or 2 bytes
    std::uint8_t Bytes[2];
};

extern const CodePageEntry Big5Table[];
extern const std::size_t Big5TableSize;
extern const CodePageEntry ShiftJisTable[];
extern const std::size_t ShiftJisTableSize;

} // namespace ostrel
