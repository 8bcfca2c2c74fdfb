// The package's layout, option positions and scrambling pinned with numbers written out here,
// not taken from the program's own constants: a wrong offset or position in a shared
// definition would otherwise pass every round trip between writer and reader.
#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "package/options.h"
#include "package/parameter_block.h"
#include "package/scramble.h"
#include "payload/profile_table.h"

namespace ostrel {
namespace {

// A package of zeros with `text` written at `offset`, filling the field but its last byte.
std::vector<std::uint8_t> WithField(std::size_t offset, const std::string& text) {
    std::vector<std::uint8_t> bytes(2092 + 4 * 1024 + 4194304, 0);
    std::memcpy(&bytes[offset], text.data(), text.size());
    // Neighbours that a field one byte too long or too early would take in.
    if (offset > 0) {
        bytes[offset - 1] = '<';
    }
    return bytes;
}

TEST(PinnedLayout, TextFieldsAreReadAtTheirOffsetsAndLengths) {
    struct Case {
        const char* field;
        std::size_t offset;
        std::size_t size; // whole field including its terminator
        std::string (Package::*read)() const;
    } cases[] = {
        {"AuthorTag", 0, 21, &Package::AuthorTag},
        {"ToolVersion", 21, 13, &Package::ToolVersion},
        {"ContactText", 34, 15, &Package::ContactText},
        {"WindowTitle", 49, 64, &Package::WindowTitle},
        {"BuildDate", 113, 12, &Package::BuildDate},
        {"BuildMachineId", 125, 32, &Package::BuildMachineId},
        {"DriveName", 157, 65, &Package::DriveName},
        {"FW_CONSTRAINTS", 238, 18, &Package::FwConstraintsText},
        {"TRAY_OUT_IN_NO", 271, 3, &Package::TrayOutInNoText},
        {"OptionString", 1820, 32, &Package::OptionString},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        // Digits, so that the numeric fields read them too; the last byte stays NUL.
        std::string text;
        for (std::size_t i = 0; i + 1 < c.size; ++i) {
            text += static_cast<char>('1' + i % 9);
        }
        auto bytes = WithField(c.offset, text);
        bytes[c.offset + c.size] = '>'; // the first byte after the field
        Package package(bytes);
        EXPECT_EQ((package.*c.read)(), text);
    }
}

TEST(PinnedLayout, NumbersAndSlotEntries) {
    auto bytes = WithField(238, "4096");
    std::memcpy(&bytes[271], "07", 2);
    bytes[1819] = 0xF6; // -10 as a signed byte
    // Slot n's entries: BIN_START at 1852 + 22 (n-1), BIN_SIZE at 1940 + 22 (n-1), NEW_FW at
    // 2028 + 16 (n-1); values after the 11- or 8-character keys.
    for (int n = 1; n <= 4; ++n) {
        const std::string start = "000000000" + std::to_string(n);
        const std::string size = "00000" + std::to_string(n) + "0000";
        std::memcpy(&bytes[1852 + 22 * (n - 1) + 11], start.data(), 10);
        std::memcpy(&bytes[1940 + 22 * (n - 1) + 11], size.data(), 10);
        bytes[1940 + 22 * (n - 1) + 9] = static_cast<std::uint8_t>('A' + n); // the slot marker
        const std::string revision = "RV" + std::to_string(n) + "XYZW";      // 7 characters
        std::memcpy(&bytes[2028 + 16 * (n - 1) + 8], revision.data(), 7);
    }
    Package package(bytes);
    EXPECT_EQ(package.FwConstraints(), 4096u);
    EXPECT_EQ(package.TrayOutInNo(), 7u);
    EXPECT_EQ(package.EditionCode(), -10);
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(package.BinStart(n), static_cast<std::uint64_t>(n));
        EXPECT_EQ(package.BinSize(n), static_cast<std::uint64_t>(n) * 10000);
        EXPECT_EQ(package.SlotMarker(n), static_cast<char>('A' + n));
        EXPECT_EQ(package.NewFw(n), "RV" + std::to_string(n) + "XYZW");
        EXPECT_EQ(package.NewFwSum(n), 'R' + 'V' + '0' + n + 'X');
    }
}

TEST(PinnedLayout, DriveTableRowsAndPackageParts) {
    auto bytes = WithField(0, "");
    // Group 2, row 5: 274 + 384 * 2 + 48 * 5.
    const std::size_t row = 274 + 384 * 2 + 48 * 5;
    std::memcpy(&bytes[row + 0], "LOW1234", 7);
    std::memcpy(&bytes[row + 8], "HIGH567", 7);
    std::memcpy(&bytes[row + 16], "VENDORID", 8);
    std::memcpy(&bytes[row + 28], "PRODUCT ID 16 CH", 16);
    bytes[2092] = 0x11;               // ImageKeyTable 1
    bytes[2092 + 3 * 1024] = 0x44;    // ImageKeyTable 4
    bytes[6188] = 0xA5;               // ImageArea
    bytes[6188 + 4194304 - 1] = 0x5A; // its last byte
    Package package(bytes);
    DriveTableEntry entry = package.DriveTable(2, 5);
    EXPECT_EQ(entry.RevisionLow(), "LOW1234");
    EXPECT_EQ(entry.RevisionHigh(), "HIGH567");
    EXPECT_EQ(entry.VendorId(), "VENDORID");
    EXPECT_EQ(entry.ProductId(), "PRODUCT ID 16 CH");
    EXPECT_EQ(package.ImageKeyTable(1)[0], 0x11);
    EXPECT_EQ(package.ImageKeyTable(4)[0], 0x44);
    EXPECT_EQ(package.ImageArea().size(), 4194304u);
    EXPECT_EQ(package.ImageArea().front(), 0xA5);
    EXPECT_EQ(package.ImageArea().back(), 0x5A);
}

// Every interpreted option position with the variable it sets, as the option table of the
// build documentation lists them.
TEST(PinnedLayout, OptionPositionsSetTheirVariables) {
    struct Case {
        int position;
        int Options::*integer;
        bool Options::*flag;
    } cases[] = {
        {1, &Options::Language, nullptr},
        {3, nullptr, &Options::WarnNewer},
        {4, nullptr, &Options::CheckDisc},
        {5, nullptr, &Options::IncludeBootArea},
        {6, nullptr, &Options::RestartAfterUpdate},
        {7, nullptr, &Options::AutoUpdateAll},
        {8, nullptr, &Options::QuitWhenDone},
        {9, &Options::NoticeLevel, nullptr},
        {10, &Options::ImageCount, nullptr},
        {11, nullptr, &Options::UseMtkDriver},
        {12, nullptr, &Options::ListMatchedOnly},
        {13, nullptr, &Options::ShowSuccessMessage},
        {14, nullptr, &Options::AskBeforeRestart},
        {16, nullptr, &Options::WarnSame},
        {17, nullptr, &Options::SkipSameRevision},
        {18, nullptr, &Options::VerifyAfterWrite},
        {19, nullptr, &Options::CheckBatteryPower},
        {20, nullptr, &Options::UsePortIo},
        {21, nullptr, &Options::OemSignatureCheck},
        {22, nullptr, &Options::SkipAdminCheck},
        {23, nullptr, &Options::CheckRevisionAfterWrite},
        {25, nullptr, &Options::AutoCloseMessages},
        {26, nullptr, &Options::AutoCloseAnswer},
        {27, nullptr, &Options::MessagesInSilentMode},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("position " + std::to_string(c.position));
        std::string text(31, '0');
        text[9] = '1'; // one image, so that decoding is accepted
        text[c.position - 1] = '3';
        auto bytes = WithField(1820, text);
        const Options o = DecodeOptions(Package(bytes));
        if (c.integer != nullptr) {
            EXPECT_EQ(o.*c.integer, 3);
        } else {
            EXPECT_TRUE(o.*c.flag);
        }
        // No other variable of the table moved.
        for (const Case& other : cases) {
            if (&other == &c) {
                continue;
            }
            if (other.integer != nullptr) {
                EXPECT_EQ(o.*other.integer, other.position == 10 ? 1 : 0) << "position " << other.position;
            } else {
                EXPECT_FALSE(o.*other.flag) << "position " << other.position;
            }
        }
    }
}

// Worked by hand from the descrambling rule with mask 0x3F, period 9 and hits 2 and 7: a
// 64 KiB image (stride 64), keys zero but T[0] = 0x45, T[1] = 0x83, T[6] = 0x3F; revision
// sum 0x1234 (low byte 0x34).
TEST(PinnedLayout, DescramblingKnownAnswer) {
    std::vector<std::uint8_t> key(1024, 0);
    key[0] = 0x45;
    key[1] = 0x83;
    key[6] = 0x3F;
    std::vector<std::uint8_t> image(65536, 0);
    Descramble(image, key, 0x1234);
    struct Byte {
        std::size_t position;
        std::uint8_t value;
    } expected[] = {
        {5, 0x45},     // i 0: 0 + (0x45 & 0x3F), (0+1) mod 9 = 1, not a hit: XOR the key
        {67, 0x34},    // i 1: 64 + 3, 2 mod 9 = 2, a hit: XOR the sum
        {447, 0x34},   // i 6: 384 + 63, 7 is a hit
        {640, 0x34},   // i 10: 11 mod 9 = 2, key 0 at offset 0
        {960, 0x34},   // i 15: 16 mod 9 = 7
        {0, 0x00},     // i 0's key moved it away from offset 0
        {512, 0x00},   // i 8: 9 mod 9 = 0, key 0: unchanged
        {65472, 0x34}, // i 1023: 1024 mod 9 = 7, a hit
    };
    for (const Byte& b : expected) {
        EXPECT_EQ(image[b.position], b.value) << "position " << b.position;
    }
    // 228 hits (i + 1 = 2, 7 mod 9 for i < 1024) and the key at i 0.
    std::size_t changed = 0;
    for (std::uint8_t b : image) {
        changed += b != 0;
    }
    EXPECT_EQ(changed, 229u);
}

TEST(PinnedLayout, ProfileTableShape) {
    // 96 rows of six bytes, 24 groups whose bodies add up to 57360 bytes; identification
    // byte 3 is 0 in every row, byte 1 a flash maker's code in every row but the first.
    const std::uint8_t makers[] = {0xBF, 0xC2, 0xEF, 0x9D, 0x1C, 0x01, 0x20, 0x8C};
    std::size_t bodies = 0;
    std::set<std::size_t> groups;
    for (std::size_t row = 0; row < 96; ++row) {
        SCOPED_TRACE(row);
        const ProfileRow& r = ProfileTable[row];
        EXPECT_EQ(r[2], 0x00);
        if (row > 0) {
            EXPECT_NE(std::find(std::begin(makers), std::end(makers), r[0]), std::end(makers));
        }
        if (groups.insert(ProfileGroup(row)).second) {
            bodies += (r[4] << 8) | r[5];
        }
    }
    EXPECT_EQ(groups.size(), 24u);
    EXPECT_EQ(*groups.rbegin(), 23u);
    EXPECT_EQ(bodies, 57360u);
}

} // namespace
} // namespace ostrel
