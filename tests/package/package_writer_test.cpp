#include "package/package_writer.h"

#include <functional>

#include <gtest/gtest.h>

#include "package/package_check.h"
#include "package/scramble.h"
#include "package/test_packages.h"

namespace ostrel {
namespace {

// What the build tool makes: the layout, then the rules of package/package_check.h.
std::vector<std::uint8_t> MakeChecked(const PackageBuild& build) {
    std::vector<std::uint8_t> bytes = MakePackage(build);
    CheckPackage(bytes);
    return bytes;
}

TEST(PackageWriter, BadFieldsAreNamedWithTheirValues) {
    struct Case {
        const char* field;
        const char* mentions;
        std::function<void(PackageBuild&)> change;
    } cases[] = {
        {"author_tag", "'[SHORT]'", [](PackageBuild& b) { b.AuthorTag = "[SHORT]"; }},
        {"author_tag", "'TEST BUILD", [](PackageBuild& b) { b.AuthorTag = "TEST BUILD 00000001]"; }},
        {"author_tag", "'[TEST\\x09", [](PackageBuild& b) { b.AuthorTag = "[TEST\tBUILD 0000001]"; }},
        {"window_title", "'TTTT", [](PackageBuild& b) { b.WindowTitle = std::string(64, 'T'); }},
        {"contact", "'fifteen chars!!'", [](PackageBuild& b) { b.ContactText = "fifteen chars!!"; }},
        {"drive_name", "'DDDD", [](PackageBuild& b) { b.DriveName = std::string(65, 'D'); }},
        {"fw_constraints", "'40k'", [](PackageBuild& b) { b.FwConstraints = "40k"; }},
        {"fw_constraints", "'0'", [](PackageBuild& b) { b.FwConstraints = "0"; }},
        {"fw_constraints", "'65537'", [](PackageBuild& b) { b.FwConstraints = "65537"; }},
        {"tray_out_in_no", "'1'", [](PackageBuild& b) { b.TrayOutInNo = "1"; }},
        {"edition", "200", [](PackageBuild& b) { b.EditionCode = 200; }},
        {"options", "x0'", [](PackageBuild& b) { b.OptionString = "00100100110011010000000000000x0"; }},
        {"options", "'001'", [](PackageBuild& b) { b.OptionString = "001"; }},
        {"options.ImageCount", "5", [](PackageBuild& b) { b.OptionString[9] = '5'; }},
        {"options.ImageCount", "0", [](PackageBuild& b) { b.OptionString[9] = '0'; }},
        {"slots", "1 slots described, ImageCount is 2", [](PackageBuild& b) { b.OptionString[9] = '2'; }},
        {"slots[0].image", "is empty", [](PackageBuild& b) { b.Slots[0].Image.clear(); }},
        {"slots[0].image", "65536 bytes", [](PackageBuild& b) { b.Slots[0].Marker = '4'; }},
        {"slots[0].marker", "'='", [](PackageBuild& b) { b.Slots[0].Marker = '='; }},
        {"slots[0].start", "65536 bytes at 4128769",
         [](PackageBuild& b) { b.Slots[0].Start = 4194304 - 65535; }},
        {"slots[0].new_revision", "'ABCDEFGH'", [](PackageBuild& b) { b.Slots[0].NewRevision = "ABCDEFGH"; }},
        {"slots[0].new_revision", "is empty", [](PackageBuild& b) { b.Slots[0].NewRevision = ""; }},
        {"slots[0].new_revision", "'AB\\x0A'", [](PackageBuild& b) { b.Slots[0].NewRevision = "AB\n"; }},
        {"slots[0].drives[0].low", "'ABCDEFGH'",
         [](PackageBuild& b) { b.Slots[0].Drives[0].RevisionLow = "ABCDEFGH"; }},
        {"slots[0].drives[0].high", "'AB\\x7F'",
         [](PackageBuild& b) { b.Slots[0].Drives[0].RevisionHigh = "AB\x7F"; }},
        {"slots[0].drives[0].vendor", "'TOOLONGVE'",
         [](PackageBuild& b) { b.Slots[0].Drives[0].VendorId = "TOOLONGVE"; }},
        {"slots[0].drives[0].vendor", "'AC\\x00E",
         [](PackageBuild& b) { b.Slots[0].Drives[0].VendorId = std::string("AC\0E", 4); }},
        {"slots[0].drives[0].product", "'PPPP",
         [](PackageBuild& b) { b.Slots[0].Drives[0].ProductId = std::string(17, 'P'); }},
        {"slots[0].drives[0].product", "'DVD-RW \xC3\x84",
         [](PackageBuild& b) { b.Slots[0].Drives[0].ProductId = "DVD-RW \xC3\x84"; }},
        {"slots[0].drives[0].empty", "'#FLX1'",
         [](PackageBuild& b) { b.Slots[0].Drives[0].EmptyMark = "#FLX1"; }},
        {"slots[0].drives", "9 rows", [](PackageBuild& b) { b.Slots[0].Drives.resize(9); }},
        {"slots[1].start", "65535..131071 overlaps an earlier slot's image at 0..65536",
         [](PackageBuild& b) {
             b.OptionString[9] = '2';
             b.Slots.push_back(b.Slots[0]);
             b.Slots[1].Start = 65535; // overlaps slot 1's last byte
         }},
    };
    ASSERT_NO_THROW(MakeChecked(test::SmallBuild()));
    for (const Case& c : cases) {
        PackageBuild build = test::SmallBuild();
        c.change(build);
        try {
            MakeChecked(build);
            ADD_FAILURE() << c.field << " accepted";
        } catch (const BuildError& e) {
            EXPECT_EQ(e.Field(), c.field) << e.what();
            EXPECT_EQ(std::string(e.what()).rfind(c.field, 0), 0u);
            EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
        }
    }
}

TEST(PackageWriter, EmptyRowsKeepTheirMarkAndTheRowsAfterThem) {
    PackageBuild build = test::SmallBuild();
    DriveRowBuild empty;
    empty.EmptyMark = "#FLSH12";
    build.Slots[0].Drives = {build.Slots[0].Drives[0], empty, build.Slots[0].Drives[0]};
    auto bytes = MakeChecked(build);
    Package package(bytes);
    EXPECT_TRUE(package.DriveTable(0, 1).IsEmpty());
    EXPECT_EQ(package.DriveTable(0, 1).RevisionLow(), "#FLSH12");
    EXPECT_EQ(package.DriveTable(0, 1).VendorId(), "#");
    EXPECT_EQ(package.DriveTable(0, 2).VendorId(), "ACME    ");
    EXPECT_EQ(package.DriveTable(0, 3).RevisionLow(), "#FLSH14"); // fresh rows follow
}

TEST(PackageWriter, SlotsFollowEachOtherAndOnlyMarkerBIsScrambled) {
    PackageBuild build = test::SmallBuild();
    build.OptionString[9] = '2';
    build.Slots.push_back(build.Slots[0]);
    build.Slots[1].Marker = '4';
    build.Slots[1].NewRevision = "AB2A";
    auto bytes = MakePackage(build);
    Package package(bytes);
    EXPECT_EQ(package.BinStart(2), 65536u);
    EXPECT_EQ(package.SlotMarker(2), '4');
    auto plain = package.SlotImage(2);
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), build.Slots[1].Image.begin()));
    std::vector<std::uint8_t> scrambled(package.SlotImage(1).begin(), package.SlotImage(1).end());
    EXPECT_NE(scrambled, build.Slots[0].Image);
    Descramble(scrambled, package.ImageKeyTable(1), package.NewFwSum(1));
    EXPECT_EQ(scrambled, build.Slots[0].Image);
}

TEST(PackageWriter, KeyTablesGivenOrFromTheSeed) {
    PackageBuild build = test::SmallBuild();
    build.KeySeed = 99;
    auto bytes = MakePackage(build);
    Package package(bytes);
    auto generated = GenerateKeyTable(99, 1);
    EXPECT_TRUE(std::equal(generated.begin(), generated.end(), package.ImageKeyTable(1).begin()));
    auto unused = package.ImageKeyTable(3);
    EXPECT_TRUE(std::all_of(unused.begin(), unused.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_NE(GenerateKeyTable(99, 1), GenerateKeyTable(99, 2));
    std::array<std::uint8_t, 1024> given{};
    given.fill(0x11);
    build.Slots[0].KeyTable = given;
    auto withGiven = MakePackage(build);
    EXPECT_TRUE(std::equal(given.begin(), given.end(), Package(withGiven).ImageKeyTable(1).begin()));
}

} // namespace
} // namespace ostrel
