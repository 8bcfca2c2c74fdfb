// The chip table the serial-flash core identifies parts by, pinned row by row against a copy of
// its own: ids, interface type and, for the serial parts and the last row, size and sector size.
// A wrong row would have the core erase or program a part with another part's geometry.
#include <array>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "flash/serial_flash_core.h"

namespace {

// One row as the test expects it. The loop below compares it field by field with the core's byte
// row at the same index, so the order of kRows is pinned too.
struct Expected {
    // Checked against byte 0 of the core's row; device is checked against byte 1. Both must match
    // exactly.
    std::uint8_t maker;
    std::uint8_t device;
    std::uint8_t type;       // 2 serial, 1 parallel, 0 parallel page-write
    std::uint32_t sizeKiB;   // 0: not pinned (the parallel rows)
    std::uint32_t sectorKiB; // likewise
};

// The trailing index comments give positions and are not data. Row i here is checked against row i
// of the core, so inserting or moving a row shifts every row after it. Only the first 120 rows of
// the core are read, so any rows past those go unchecked.
constexpr std::array<Expected, 120> kRows{{
    {0x9D, 0x7C, 2, 128, 64},  // 0
    {0xBF, 0x49, 2, 128, 4},   // 1
    {0x10, 0x10, 2, 128, 32},  // 2
    {0x11, 0x11, 2, 256, 64},  // 3
    {0x1F, 0x63, 2, 256, 64},  // 4
    {0x6A, 0xBF, 2, 256, 4},   // 5
    {0xBF, 0x43, 2, 256, 4},   // 6
    {0x9D, 0x7D, 2, 256, 64},  // 7
    {0xC2, 0x11, 2, 256, 4},   // 8
    {0xEF, 0x31, 2, 256, 4},   // 9
    {0x00, 0x01, 2, 512, 4},   // 10
    {0x00, 0x02, 2, 512, 64},  // 11
    {0xBF, 0x44, 2, 512, 4},   // 12
    {0x12, 0x12, 2, 512, 64},  // 13
    {0x62, 0x07, 2, 512, 64},  // 14
    {0x9D, 0x7E, 2, 512, 64},  // 15
    {0x1F, 0x64, 2, 512, 64},  // 16
    {0x1F, 0x44, 2, 512, 4},   // 17
    {0xC2, 0x20, 2, 512, 4},   // 18
    {0xC2, 0x12, 2, 512, 4},   // 19
    {0x20, 0x13, 2, 512, 64},  // 20
    {0xEF, 0x52, 2, 512, 64},  // 21
    {0xBF, 0x8D, 2, 512, 4},   // 22
    {0x13, 0x13, 2, 1024, 64}, // 23
    {0xBF, 0x40, 2, 1024, 4},  // 24
    {0xBF, 0x80, 2, 1024, 4},  // 25
    {0xC2, 0x13, 2, 1024, 4},  // 26
    {0xBF, 0x8E, 2, 1024, 4},  // 27
    {0x01, 0x14, 2, 2048, 64}, // 28
    {0xBF, 0x41, 2, 2048, 64}, // 29
    {0x00, 0xFF, 2, 2048, 64}, // 30
    {0xEF, 0x14, 2, 2048, 64}, // 31
    {0xC2, 0x14, 2, 2048, 64}, // 32
    {0xEF, 0x32, 2, 512, 4},   // 33
    {0xEF, 0x42, 2, 512, 64},  // 34
    {0xBF, 0xD8, 1, 0, 0},     // 35
    {0xC2, 0x38, 1, 0, 0},     // 36
    {0xC2, 0x3E, 1, 0, 0},     // 37
    {0xC2, 0x37, 1, 0, 0},     // 38
    {0x01, 0x3E, 1, 0, 0},     // 39
    {0x01, 0x37, 1, 0, 0},     // 40
    {0x04, 0x5B, 1, 0, 0},     // 41
    {0xAD, 0xA4, 1, 0, 0},     // 42
    {0x37, 0x34, 1, 0, 0},     // 43
    {0x37, 0xB5, 1, 0, 0},     // 44
    {0x37, 0x86, 1, 0, 0},     // 45
    {0x1F, 0x13, 1, 0, 0},     // 46
    {0x1F, 0x12, 1, 0, 0},     // 47
    {0x1C, 0x04, 1, 0, 0},     // 48
    {0x7F, 0xAE, 1, 0, 0},     // 49
    {0x7F, 0xAF, 1, 0, 0},     // 50
    {0x8C, 0x4F, 1, 0, 0},     // 51
    {0xC2, 0xB6, 1, 0, 0},     // 52
    {0xC2, 0xB5, 1, 0, 0},     // 53
    {0xC2, 0x4F, 1, 0, 0},     // 54
    {0xC2, 0xA4, 1, 0, 0},     // 55
    {0xC2, 0x46, 1, 0, 0},     // 56
    {0xC2, 0xB9, 1, 0, 0},     // 57
    {0xC2, 0xBA, 1, 0, 0},     // 58
    {0xBF, 0xD7, 1, 0, 0},     // 59
    {0xBF, 0xB7, 1, 0, 0},     // 60
    {0xBF, 0x87, 1, 0, 0},     // 61
    {0x20, 0xEF, 1, 0, 0},     // 62
    {0x9D, 0x3E, 1, 0, 0},     // 63
    {0xDA, 0x46, 0, 0, 0},     // 64
    {0x37, 0x8C, 1, 0, 0},     // 65
    {0x37, 0x0D, 1, 0, 0},     // 66
    {0x1F, 0x07, 1, 0, 0},     // 67
    {0x1F, 0x08, 1, 0, 0},     // 68
    {0x8C, 0x00, 1, 0, 0},     // 69
    {0x1C, 0x92, 1, 0, 0},     // 70
    {0x1C, 0x97, 1, 0, 0},     // 71
    {0xAD, 0xB0, 1, 0, 0},     // 72
    {0x7F, 0xA1, 1, 0, 0},     // 73
    {0x7F, 0xA2, 1, 0, 0},     // 74
    {0x7F, 0xAF, 1, 0, 0},     // 75
    {0x40, 0x02, 1, 0, 0},     // 76
    {0x40, 0xA2, 1, 0, 0},     // 77
    {0xC2, 0xB0, 1, 0, 0},     // 78
    {0xC2, 0x34, 1, 0, 0},     // 79
    {0x9D, 0x1D, 1, 0, 0},     // 80
    {0xBF, 0xB6, 1, 0, 0},     // 81
    {0xBF, 0xD6, 1, 0, 0},     // 82
    {0xDA, 0x0B, 1, 0, 0},     // 83
    {0xDA, 0x45, 0, 0, 0},     // 84
    {0xDA, 0xB5, 1, 0, 0},     // 85
    {0x01, 0x34, 1, 0, 0},     // 86
    {0x01, 0x6E, 1, 0, 0},     // 87
    {0x01, 0x20, 1, 0, 0},     // 88
    {0x01, 0xED, 1, 0, 0},     // 89
    {0x01, 0x6D, 1, 0, 0},     // 90
    {0x9D, 0x1C, 1, 0, 0},     // 91
    {0x37, 0xA1, 1, 0, 0},     // 92
    {0x37, 0x4C, 1, 0, 0},     // 93
    {0x1F, 0xD5, 0, 0, 0},     // 94
    {0x1F, 0x05, 1, 0, 0},     // 95
    {0x1F, 0x04, 1, 0, 0},     // 96
    {0x40, 0x01, 1, 0, 0},     // 97
    {0x40, 0xA1, 1, 0, 0},     // 98
    {0xC2, 0x18, 1, 0, 0},     // 99
    {0xC2, 0x19, 1, 0, 0},     // 100
    {0xBF, 0x01, 1, 0, 0},     // 101
    {0xBF, 0x07, 0, 0, 0},     // 102
    {0xBF, 0xD5, 1, 0, 0},     // 103
    {0xBF, 0xB5, 1, 0, 0},     // 104
    {0x7F, 0xA0, 1, 0, 0},     // 105
    {0x7F, 0xA3, 1, 0, 0},     // 106
    {0xDA, 0xC1, 0, 0, 0},     // 107
    {0xDA, 0x06, 0, 0, 0},     // 108
    {0xDA, 0xA1, 1, 0, 0},     // 109
    {0x20, 0x20, 1, 0, 0},     // 110
    {0x1F, 0x03, 1, 0, 0},     // 111
    {0x1F, 0x5D, 0, 0, 0},     // 112
    {0x1F, 0x3D, 0, 0, 0},     // 113
    {0xC2, 0x17, 1, 0, 0},     // 114
    {0xBF, 0x5D, 0, 0, 0},     // 115
    {0xBF, 0xB4, 1, 0, 0},     // 116
    {0xBF, 0xD4, 1, 0, 0},     // 117
    {0xDA, 0xC8, 0, 0, 0},     // 118
    {0xFF, 0xFF, 0, 512, 0},   // 119
}};

// Reads four bytes as a little-endian 32-bit value; for example 00 00 02 00 gives 0x20000 =
// 131072, the 128 KiB of row 0. The top byte is widened to uint32_t before its 24-bit shift, so a
// byte of 0x80 or more is not shifted into the sign bit of an int.
std::uint32_t Le32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24);
}

TEST(ChipTable, EveryRowHasItsPartsIdsTypeAndGeometry) {
    const auto& rows = ostrel::ChipRows();
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        // Tags every failure in this iteration with its row index, so one broken row is named
        // rather than shown as bare byte mismatches.
        SCOPED_TRACE("row " + std::to_string(i));
        const Expected& want = kRows[i];
        // The core row is read as bytes: 0 maker, 1 device, 2 type, 3 required to be zero, 4..7
        // total size and 8..11 sector size, both sizes as little-endian byte counts.
        const auto& row = rows[i];
        EXPECT_EQ(row[0], want.maker);
        EXPECT_EQ(row[1], want.device);
        EXPECT_EQ(row[2], want.type);
        EXPECT_EQ(row[3], 0);
        // A non-zero sizeKiB pins both sizes exactly, in bytes. Row 0 expects 128 * 1024 = 131072
        // and 64 * 1024 = 65536. Row 119 also takes this branch, so its sector size is pinned at
        // 0.
        if (want.sizeKiB != 0) {
            EXPECT_EQ(Le32(&row[4]), want.sizeKiB * 1024);
            EXPECT_EQ(Le32(&row[8]), want.sectorKiB * 1024);
        } else {
            // The parallel parts range from 64 KiB to 1 MiB.
            EXPECT_GE(Le32(&row[4]), 64u * 1024);
            // Parallel rows get only a bounds check on the size, 65536 to 1048576 bytes inclusive;
            // their sector bytes 8..11 are not checked.
            EXPECT_LE(Le32(&row[4]), 1024u * 1024);
        }
    }
}

} // namespace
