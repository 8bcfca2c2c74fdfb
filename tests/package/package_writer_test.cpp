#include "package/package_writer.h"

#include <functional>

#include <gtest/gtest.h>

#include "package/scramble.h"
#include "package/test_packages.h"

namespace ostrel {
namespace {

TEST(PackageWriter, BadFieldsAreNamed) {
    struct Case {
        const char* field;
        std::function<void(PackageBuild&)> change;
    } cases[] = {
        {"author_tag", [](PackageBuild& b) { b.AuthorTag = "[SHORT]"; }},
        {"author_tag", [](PackageBuild& b) { b.AuthorTag = "TEST BUILD 00000001]"; }},
        {"window_title", [](PackageBuild& b) { b.WindowTitle = std::string(64, 'T'); }},
        {"contact", [](PackageBuild& b) { b.ContactText = "fifteen chars!!"; }},
        {"drive_name", [](PackageBuild& b) { b.DriveName = std::string(65, 'D'); }},
        {"fw_constraints", [](PackageBuild& b) { b.FwConstraints = "40k"; }},
        {"tray_out_in_no", [](PackageBuild& b) { b.TrayOutInNo = "1"; }},
        {"edition", [](PackageBuild& b) { b.EditionCode = 200; }},
        {"options", [](PackageBuild& b) { b.OptionString = "00100100110011010000000000000x0"; }},
        {"options", [](PackageBuild& b) { b.OptionString = "001"; }},
        {"options.ImageCount", [](PackageBuild& b) { b.OptionString[9] = '5'; }},
        {"options.ImageCount", [](PackageBuild& b) { b.OptionString[9] = '0'; }},
        {"slots", [](PackageBuild& b) { b.OptionString[9] = '2'; }},
        {"slots[0].image", [](PackageBuild& b) { b.Slots[0].Image.clear(); }},
        {"slots[0].start", [](PackageBuild& b) { b.Slots[0].Start = 4194304 - 65535; }},
        {"slots[0].new_revision", [](PackageBuild& b) { b.Slots[0].NewRevision = "ABCDEFGH"; }},
        {"slots[0].drives[0].low", [](PackageBuild& b) { b.Slots[0].Drives[0].RevisionLow = "ABCDEFGH"; }},
        {"slots[0].drives[0].vendor", [](PackageBuild& b) { b.Slots[0].Drives[0].VendorId = "TOOLONGVE"; }},
        {"slots[0].drives[0].product",
         [](PackageBuild& b) { b.Slots[0].Drives[0].ProductId = std::string(17, 'P'); }},
        {"slots[0].drives", [](PackageBuild& b) { b.Slots[0].Drives.resize(9); }},
        {"slots[1].start",
         [](PackageBuild& b) {
             b.OptionString[9] = '2';
             b.Slots.push_back(b.Slots[0]);
             b.Slots[1].Start = 65535; // overlaps slot 1's last byte
         }},
    };
    for (const Case& c : cases) {
        PackageBuild build = test::SmallBuild();
        c.change(build);
        try {
            MakePackage(build);
            ADD_FAILURE() << c.field << " accepted";
        } catch (const BuildError& e) {
            EXPECT_EQ(e.Field(), c.field) << e.what();
            EXPECT_EQ(std::string(e.what()).rfind(c.field, 0), 0u);
        }
    }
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
