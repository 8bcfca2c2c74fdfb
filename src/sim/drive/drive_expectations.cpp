/*
 * Gives the drive's own view of what an update must contain. A fixed table of 96 profile rows maps
 * a four-byte identification to a body length and a group, and rows of one group share one body.
 * ExpectedBodyOffset places a group's body after the bodies of all lower groups. The remaining
 * functions compute the handshake answer and the three image checksums that the flash code
 * compares with what the host sends.
 */
#include "sim/drive/drive_expectations.h"

#include <algorithm>

#include "payload/vendor_values.h"

namespace sim {

namespace {

// Every profile row, in the order the drive's firmware searches them.
constexpr std::array<ExpectedProfileRow, 96> kRows{{
    {{0x6A, 0xBF, 0x00, 0x09}, 2050, 0},  // row 0
    {{0xBF, 0x43, 0x00, 0x09}, 2050, 0},  // row 1
    {{0x9D, 0x7D, 0x00, 0x09}, 2050, 0},  // row 2
    {{0xC2, 0x11, 0x00, 0x09}, 2050, 0},  // row 3
    {{0xEF, 0x31, 0x00, 0x09}, 2050, 0},  // row 4
    {{0xBF, 0x44, 0x00, 0x07}, 1926, 1},  // row 5
    {{0xEF, 0x32, 0x00, 0x07}, 1926, 1},  // row 6
    {{0x9D, 0x7E, 0x00, 0x07}, 1926, 1},  // row 7
    {{0xC2, 0x20, 0x00, 0x07}, 1926, 1},  // row 8
    {{0xC2, 0x12, 0x00, 0x07}, 1926, 1},  // row 9
    {{0xBF, 0x49, 0x00, 0x0C}, 1658, 2},  // row 10
    {{0x9D, 0x7C, 0x00, 0x0C}, 1658, 2},  // row 11
    {{0xC2, 0x10, 0x00, 0x0C}, 1658, 2},  // row 12
    {{0xBF, 0x44, 0x00, 0x0F}, 1734, 3},  // row 13
    {{0xC2, 0x20, 0x00, 0x0F}, 1734, 3},  // row 14
    {{0xC2, 0x12, 0x00, 0x0F}, 1734, 3},  // row 15
    {{0x9D, 0x7E, 0x00, 0x0F}, 1734, 3},  // row 16
    {{0xBF, 0x44, 0x00, 0x11}, 1818, 4},  // row 17
    {{0xC2, 0x12, 0x00, 0x11}, 1818, 4},  // row 18
    {{0x9D, 0x7E, 0x00, 0x11}, 1818, 4},  // row 19
    {{0xEF, 0x32, 0x00, 0x11}, 1818, 4},  // row 20
    {{0xEF, 0x12, 0x00, 0x11}, 1818, 4},  // row 21
    {{0xBF, 0x44, 0x00, 0x10}, 1790, 5},  // row 22
    {{0xC2, 0x12, 0x00, 0x10}, 1790, 5},  // row 23
    {{0x9D, 0x7E, 0x00, 0x10}, 1790, 5},  // row 24
    {{0xEF, 0x12, 0x00, 0x10}, 1790, 5},  // row 25
    {{0x9D, 0x7C, 0x00, 0x12}, 1706, 6},  // row 26
    {{0xC2, 0x10, 0x00, 0x12}, 1706, 6},  // row 27
    {{0xBF, 0x49, 0x00, 0x12}, 1706, 6},  // row 28
    {{0xBF, 0x44, 0x00, 0x19}, 1974, 7},  // row 29
    {{0x9D, 0x7E, 0x00, 0x19}, 1974, 7},  // row 30
    {{0xC2, 0x12, 0x00, 0x19}, 1974, 7},  // row 31
    {{0xBF, 0x8D, 0x00, 0x19}, 1974, 7},  // row 32
    {{0xEF, 0x12, 0x00, 0x19}, 1974, 7},  // row 33
    {{0xEF, 0x32, 0x00, 0x19}, 1974, 7},  // row 34
    {{0x1C, 0x12, 0x00, 0x19}, 1974, 7},  // row 35
    {{0xBF, 0x40, 0x00, 0x0B}, 2430, 8},  // row 36
    {{0xBF, 0x80, 0x00, 0x0B}, 2430, 8},  // row 37
    {{0xC2, 0x13, 0x00, 0x0B}, 2430, 8},  // row 38
    {{0xBF, 0x80, 0x00, 0x0D}, 2166, 9},  // row 39
    {{0xBF, 0x40, 0x00, 0x0D}, 2166, 9},  // row 40
    {{0xEF, 0x14, 0x00, 0x0D}, 2266, 10}, // row 41
    {{0xBF, 0x41, 0x00, 0x0D}, 2266, 10}, // row 42
    {{0xC2, 0x14, 0x00, 0x0D}, 2266, 10}, // row 43
    {{0x01, 0x14, 0x00, 0x0D}, 2266, 10}, // row 44
    {{0xEF, 0x14, 0x00, 0x0E}, 2702, 11}, // row 45
    {{0xC2, 0x14, 0x00, 0x0E}, 2702, 11}, // row 46
    {{0x01, 0x14, 0x00, 0x0E}, 2702, 11}, // row 47
    {{0xBF, 0x41, 0x00, 0x0E}, 2702, 11}, // row 48
    {{0x20, 0x15, 0x00, 0x0E}, 2702, 11}, // row 49
    {{0x1C, 0x14, 0x00, 0x0E}, 2702, 11}, // row 50
    {{0x8C, 0x14, 0x00, 0x0E}, 2702, 11}, // row 51
    {{0xEF, 0x14, 0x00, 0x13}, 2506, 12}, // row 52
    {{0xC2, 0x14, 0x00, 0x13}, 2506, 12}, // row 53
    {{0xBF, 0x41, 0x00, 0x13}, 2506, 12}, // row 54
    {{0x01, 0x14, 0x00, 0x13}, 2506, 12}, // row 55
    {{0x20, 0x15, 0x00, 0x13}, 2506, 12}, // row 56
    {{0xEF, 0x14, 0x00, 0x16}, 2278, 13}, // row 57
    {{0xC2, 0x14, 0x00, 0x16}, 2278, 13}, // row 58
    {{0xBF, 0x41, 0x00, 0x16}, 2278, 13}, // row 59
    {{0x01, 0x14, 0x00, 0x16}, 2278, 13}, // row 60
    {{0x1C, 0x14, 0x00, 0x16}, 2278, 13}, // row 61
    {{0xEF, 0x14, 0x00, 0x18}, 2298, 14}, // row 62
    {{0xC2, 0x14, 0x00, 0x18}, 2298, 14}, // row 63
    {{0xBF, 0x41, 0x00, 0x18}, 2298, 14}, // row 64
    {{0x01, 0x14, 0x00, 0x18}, 2298, 14}, // row 65
    {{0xEF, 0x14, 0x00, 0x15}, 2450, 15}, // row 66
    {{0xC2, 0x14, 0x00, 0x15}, 2450, 15}, // row 67
    {{0xBF, 0x41, 0x00, 0x15}, 2450, 15}, // row 68
    {{0x01, 0x14, 0x00, 0x15}, 2450, 15}, // row 69
    {{0xBF, 0xC8, 0x00, 0x1A}, 2366, 16}, // row 70
    {{0x20, 0x15, 0x00, 0x17}, 4082, 17}, // row 71
    {{0xBF, 0x41, 0x00, 0x17}, 4082, 17}, // row 72
    {{0xEF, 0x15, 0x00, 0x17}, 4082, 17}, // row 73
    {{0xBF, 0x41, 0x00, 0x1B}, 2534, 18}, // row 74
    {{0xEF, 0x14, 0x00, 0x1B}, 2534, 18}, // row 75
    {{0xC2, 0x14, 0x00, 0x1B}, 2534, 18}, // row 76
    {{0x1C, 0x14, 0x00, 0x1B}, 2534, 18}, // row 77
    {{0x8C, 0x14, 0x00, 0x1B}, 2534, 18}, // row 78
    {{0x01, 0x14, 0x00, 0x1C}, 2646, 19}, // row 79
    {{0x1C, 0x14, 0x00, 0x1C}, 2646, 19}, // row 80
    {{0xBF, 0x41, 0x00, 0x1C}, 2646, 19}, // row 81
    {{0xC2, 0x14, 0x00, 0x1C}, 2646, 19}, // row 82
    {{0xEF, 0x14, 0x00, 0x1C}, 2646, 19}, // row 83
    {{0xBF, 0x41, 0x00, 0x1D}, 4098, 20}, // row 84
    {{0xEF, 0x30, 0x00, 0x1D}, 4098, 20}, // row 85
    {{0xEF, 0x13, 0x00, 0x1D}, 4098, 20}, // row 86
    {{0x1C, 0x31, 0x00, 0x1D}, 4098, 20}, // row 87
    {{0x1C, 0x13, 0x00, 0x1D}, 4098, 20}, // row 88
    {{0xC2, 0x20, 0x00, 0x1D}, 4098, 20}, // row 89
    {{0xC2, 0x13, 0x00, 0x1D}, 4098, 20}, // row 90
    {{0xEF, 0x14, 0x00, 0x1E}, 2166, 21}, // row 91
    {{0x1C, 0x14, 0x00, 0x1F}, 2950, 22}, // row 92
    {{0xC2, 0x14, 0x00, 0x1F}, 2950, 22}, // row 93
    {{0xEF, 0x14, 0x00, 0x1F}, 2950, 22}, // row 94
    {{0xC2, 0x14, 0x00, 0x21}, 2766, 23}, // row 95
}};

} // namespace

// A linear search in table order, so the first row whose four bytes equal id is returned.
const ExpectedProfileRow* ExpectedProfile(std::span<const std::uint8_t, 4> id) {
    const auto* row = std::find_if(kRows.begin(), kRows.end(), [&](const ExpectedProfileRow& r) {
        return std::equal(r.id.begin(), r.id.end(), id.begin());
    });
    return row == kRows.end() ? nullptr : row;
}

// Sums the body lengths of every group below the row's group. Example: a row of group 2 starts at
// 2050 + 1926 = 3976.
std::size_t ExpectedBodyOffset(const ExpectedProfileRow& row) {
    // The bodies follow one another by group; each group's length counted once.
    std::size_t offset = 0;
    int counted = -1;
    for (const ExpectedProfileRow& r : kRows) {
        // counted holds only the last group added. Each group is still counted once, because the
        // table lists each group's rows together and in ascending group order.
        if (r.group < row.group && r.group != counted) {
            offset += r.bodyLength;
            counted = r.group;
        }
    }
    // Rows of group 0 get offset 0.
    return offset;
}

std::uint16_t ExpectedHandshakeAnswer(const std::array<std::uint16_t, 6>& seed, std::uint8_t challenge0,
                                      std::uint8_t challenge1) {
    std::array<unsigned, 6> word{};
    // Zero seed words become 1, and each step below also turns a zero result into 1, so the
    // divisor in the division step is never 0.
    std::transform(seed.begin(), seed.end(), word.begin(), [](std::uint16_t s) { return s == 0 ? 1u : s; });
    // A 16-bit value with challenge0 as the high byte, each byte first XORed with its own mask.
    const unsigned unmasked =
        (unsigned{static_cast<std::uint8_t>(challenge0 ^ ostrel::kHandshakeMasks[0])} << 8) |
        static_cast<std::uint8_t>(challenge1 ^ ostrel::kHandshakeMasks[1]);
    // Each step combines word[step] with word[step + 1] and stores the result in word[step + 1],
    // so the chain ends in word[4]. Example: an unmasked value of 0x1230 selects subtract,
    // multiply, divide and add, in that order.
    for (unsigned step = 0; step < 4; ++step) {
        // Selectors from the top nibble of the unmasked pair down.
        const unsigned selector = (unmasked >> (12 - 4 * step)) & 0x3;
        const unsigned left = word[step];
        const unsigned right = word[step + 1];
        unsigned value = 0;
        if (selector == 0) {
            value = left + right;
        } else if (selector == 1) {
            // Adding 0x10000 keeps the difference from going below zero before the mask. Example:
            // 3 and 5 give 0xFFFE.
            value = left + 0x10000 - right;
        } else if (selector == 2) {
            value = (left * right) & 0xFFFF;
        } else {
            // Integer division, rounding down.
            value = left / right;
        }
        value &= 0xFFFF;
        word[step + 1] = value != 0 ? value : 1;
    }
    // The final word is split into bytes, and each byte is XORed with its own mask before the
    // bytes are joined again, high byte first.
    const unsigned high = (word[4] >> 8) ^ ostrel::kHandshakeMasks[2];
    const unsigned low = (word[4] & 0xFF) ^ ostrel::kHandshakeMasks[3];
    return static_cast<std::uint16_t>((high << 8) | low);
}

// Each byte is added and the total kept modulo 65536.
std::uint16_t ExpectedAdditiveSum(std::span<const std::uint8_t> body) {
    unsigned sum = 0;
    for (std::uint8_t byte : body) {
        sum = (sum + byte) & 0xFFFF;
    }
    return static_cast<std::uint16_t>(sum);
}

// Example: bytes 01 02 give 1 after the first byte, then a rotation to 0x8000 plus 2, so 0x8002.
std::uint16_t ExpectedBsdSum(std::span<const std::uint8_t> body) {
    unsigned checksum = 0;
    for (std::uint8_t byte : body) {
        checksum = ((checksum & 1) != 0 ? 0x8000 : 0) + (checksum >> 1); // rotate right by one bit
        checksum = (checksum + byte) & 0xFFFF;
    }
    return static_cast<std::uint16_t>(checksum);
}

// Reads the image as big-endian 32-bit words and adds them modulo 2^32. Bytes past the last whole
// word are ignored. Example: 00 00 01 02 gives 0x102.
std::uint32_t ExpectedWordSum(std::span<const std::uint8_t> image) {
    std::uint32_t sum = 0;
    for (std::size_t word = 0; word < image.size() / 4; ++word) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            value = value * 256 + image[word * 4 + i];
        }
        sum += value;
    }
    return sum;
}

} // namespace sim
