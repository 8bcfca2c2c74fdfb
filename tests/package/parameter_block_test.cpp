#include "package/parameter_block.h"

#include <cstring>

#include <gtest/gtest.h>

#include "package/test_packages.h"

namespace ostrel {
namespace {

std::span<const std::uint8_t> Bytes(const char* text) {
    return {reinterpret_cast<const std::uint8_t*>(text), std::strlen(text) + 1};
}

std::string At(const std::vector<std::uint8_t>& bytes, std::size_t offset, std::size_t size) {
    return std::string(bytes.begin() + offset, bytes.begin() + offset + size);
}

TEST(Conversions, DecimalValueTakesLeadingDigits) {
    struct Case {
        const char* text;
        std::uint64_t value;
    } cases[] = {{"4096", 4096}, {"0002097152", 2097152},      {"00", 0}, {"", 0}, {"x12", 0}, {"12x4", 12},
                 {" 12", 0},     {"9999999999", 9999999999ull}};
    for (const Case& c : cases) {
        EXPECT_EQ(DecimalValue(Bytes(c.text)), c.value) << c.text;
    }
}

TEST(Conversions, FieldTextStopsAtNulOrLength) {
    const std::uint8_t field[] = {'N', 'B', '1', 0, 'X', 'Y'};
    EXPECT_EQ(FieldText(field, 8), "NB1");
    EXPECT_EQ(FieldText(field, 2), "NB");
    const std::uint8_t full[] = {'A', 'B', 'C', 'D'};
    EXPECT_EQ(FieldText(full, 8), "ABCD"); // no terminator: never reads past the field
    EXPECT_EQ(TrimBlanks("  AB C "), "AB C");
}

TEST(Layout, MadePackagePutsKeysAndValuesAtTheirOffsets) {
    auto bytes = MakePackage(test::SmallBuild());
    ASSERT_EQ(bytes.size(), 4200492u);
    EXPECT_EQ(At(bytes, 0, 21), std::string("[TEST BUILD 0000001]\0", 21));
    EXPECT_EQ(At(bytes, 222, 16), std::string("FW_CONSTRAINTS=\0", 16));
    EXPECT_EQ(At(bytes, 238, 5), std::string("4096\0", 5));
    EXPECT_EQ(At(bytes, 256, 18), std::string("TRAY_OUT_IN_NO=00\0", 18));
    EXPECT_EQ(At(bytes, 1810, 9), "PARA_OPT=");
    EXPECT_EQ(At(bytes, 1820, 32), std::string("0010010011001101000000000000000\0", 32));
    EXPECT_EQ(At(bytes, 1852, 22), std::string("BIN_START1=0000000000\0", 22));
    EXPECT_EQ(At(bytes, 1940, 22), std::string("BIN_SIZE1B=0000065536\0", 22));
    EXPECT_EQ(At(bytes, 1962, 22), std::string("BIN_SIZE2 =0000000000\0", 22));
    EXPECT_EQ(At(bytes, 2028, 16), std::string("NEW_FW1=AB1D\0\0\0\0", 16));
    EXPECT_EQ(At(bytes, 2044, 16), std::string("NEW_FW2=N/A    \0", 16));
    // Group 0: the real row, then empty rows numbered from "#FLSH12"; group 1 from "#FLSH21".
    EXPECT_EQ(At(bytes, 274, 48),
              std::string("AB1A\0\0\0\0AB1D\0\0\0\0ACME    \0\0\0\0DVD-RW X1       \0\0\0\0", 48));
    EXPECT_EQ(At(bytes, 274 + 48, 24), std::string("#FLSH12\0#\0\0\0\0\0\0\0#\0\0\0\0\0\0\0", 24));
    EXPECT_EQ(At(bytes, 274 + 384, 8), std::string("#FLSH21\0", 8));
    EXPECT_EQ(At(bytes, 274 + 3 * 384 + 7 * 48, 8), std::string("#FLSH48\0", 8));
}

TEST(Layout, ReadersDecodeTheFields) {
    auto build = test::SmallBuild();
    build.EditionCode = -3;
    build.TrayOutInNo = "02";
    build.AuthorTag = "[TEST BUILD 0000001*";
    auto bytes = MakePackage(build);
    Package package(bytes);
    EXPECT_EQ(package.WindowTitle(), "Test Updater");
    EXPECT_EQ(package.DriveName(), "ACME DVD-RW X1");
    EXPECT_EQ(package.FwConstraints(), 4096u);
    EXPECT_EQ(package.TrayOutInNo(), 2u);
    EXPECT_EQ(package.EditionCode(), -3);
    EXPECT_TRUE(package.HandshakeAfterWrite());
    EXPECT_EQ(package.BinStart(1), 0u);
    EXPECT_EQ(package.BinSize(1), 65536u);
    EXPECT_EQ(package.SlotMarker(1), 'B');
    EXPECT_EQ(package.SlotMarker(2), ' ');
    EXPECT_EQ(package.NewFw(1), "AB1D");
    EXPECT_EQ(package.NewFw(4), "N/A    ");
    EXPECT_EQ(package.DriveTable(0, 0).VendorId(), "ACME    ");
    EXPECT_EQ(package.DriveTable(0, 0).ProductId(16), "DVD-RW X1       ");
    EXPECT_FALSE(package.DriveTable(0, 0).IsEmpty());
    EXPECT_TRUE(package.DriveTable(0, 1).IsEmpty());
    EXPECT_THROW(package.BinSize(5), std::out_of_range);
    EXPECT_THROW(package.DriveTable(4, 0), std::out_of_range);
}

TEST(Layout, EditionCodeAndRevisionSumAreSignedBytes) {
    auto bytes = MakePackage(test::SmallBuild());
    Package package(bytes);
    bytes[1819] = 0xF6;
    EXPECT_EQ(package.EditionCode(), -10);
    // NEW_FW1 "AB1D": 65 + 66 + 49 + 68.
    EXPECT_EQ(package.NewFwSum(1), 248);
    bytes[2036] = 0x80; // first character as a signed byte: -128
    bytes[2037] = 0xFF; // -1
    EXPECT_EQ(package.NewFwSum(1), -128 - 1 + 49 + 68);
    // Only the first four characters count, NUL or not.
    EXPECT_EQ(package.NewFwSum(2), 'N' + '/' + 'A' + ' ');
}

TEST(Layout, ShortSpanIsRefused) {
    std::vector<std::uint8_t> bytes(PackageSize - 1);
    EXPECT_THROW(Package{bytes}, std::invalid_argument);
}

TEST(Layout, SlotImageNeverReachesBeyondTheImageArea) {
    auto bytes = MakePackage(test::SmallBuild());
    Package package(bytes);
    std::memcpy(&bytes[1852 + 11], "0004190000", 10);
    EXPECT_EQ(package.SlotImage(1).size(), 4194304u - 4190000u);
    EXPECT_EQ(package.SlotImage(1).data(), package.ImageArea().data() + 4190000);
    std::memcpy(&bytes[1852 + 11], "9999999999", 10);
    EXPECT_TRUE(package.SlotImage(1).empty());
    EXPECT_EQ(package.SlotImage(1).data(), package.ImageArea().data() + package.ImageArea().size());
}

TEST(LongRevisions, SwitchedOnByARevisionLowOfFiveOrMoreCharacters) {
    struct Case {
        std::string low;
        bool expected;
    } cases[] = {{"AB1A", false},    {"AB1AX", true},    {" AB1 ", false},
                 {"#FLSH13", false}, {"X#FLSAB", false}, {"1234567", true}};
    for (const Case& c : cases) {
        auto build = test::SmallBuild();
        build.Slots[0].Drives[0].RevisionLow = c.low;
        auto bytes = MakePackage(build);
        Package package(bytes);
        EXPECT_EQ(package.PrepareDriveTable(), c.expected) << c.low;
    }
}

TEST(LongRevisions, PreparationCutsRevisionsAtSevenCharacters) {
    auto bytes = MakePackage(test::SmallBuild());
    Package package(bytes);
    // A bound without its terminator: the preparation supplies it at byte 7.
    std::memcpy(&bytes[274], "ABCDEFGH", 8);
    std::memcpy(&bytes[274 + 8], "STUVWXYZ", 8);
    EXPECT_TRUE(package.PrepareDriveTable());
    EXPECT_EQ(package.DriveTable(0, 0).RevisionLow(), "ABCDEFG");
    EXPECT_EQ(package.DriveTable(0, 0).RevisionHigh(), "STUVWXY");

    std::memcpy(&bytes[2036], "AB1DEFGH", 8);
    EXPECT_EQ(package.NewFw(1), "AB1DEFGH");
    package.CutNewFw(1);
    EXPECT_EQ(package.NewFw(1), "AB1DEFG");
}

TEST(ExternalImage, RewritesSizeRevisionAndDriveTable) {
    auto bytes = MakePackage(test::SmallBuild());
    Package package(bytes);
    package.SetExternalImageSize(1048676);
    EXPECT_EQ(At(bytes, 1940, 22), std::string("BIN_SIZE1B=0001048676\0", 22));
    const std::uint8_t revision[4] = {'Z', 'Z', '9', '9'};
    package.SetNewFwPrefix(revision);
    EXPECT_EQ(package.NewFw(1), "ZZ99");
    package.ClearDriveTable();
    EXPECT_EQ(package.DriveTable(0, 0).RevisionLow(), "#FLSH00");
    EXPECT_EQ(package.DriveTable(0, 0).VendorId(), "#");
    // Rows already empty keep their numbers.
    EXPECT_EQ(package.DriveTable(0, 1).RevisionLow(), "#FLSH12");
    EXPECT_EQ(package.DriveTable(3, 7).RevisionLow(), "#FLSH48");
}

} // namespace
} // namespace ostrel
