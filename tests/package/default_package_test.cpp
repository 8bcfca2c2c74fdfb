/*
 * Tests the package embedded in this build. Package is built over a vector copy of
 * EmbeddedPackage, and its fields are checked against fixed values. Slot 1's image is descrambled
 * with that slot's key table and NewFwSum, and its contents are checked. EmbeddedPackageRecord
 * must hold a marker followed directly by the PackageSize package bytes.
 */
#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include "package/embedded_package.h"
#include "package/executable_package.h"
#include "package/options.h"
#include "package/parameter_block.h"
#include "package/scramble.h"

namespace ostrel {
namespace {

TEST(DefaultPackage, CarriesThisBuildsValues) {
    // Raw offsets below, such as 2028, index this same copy, so they check the bytes Package
    // reads.
    std::vector<std::uint8_t> copy(EmbeddedPackage().begin(), EmbeddedPackage().end());
    Package package(copy);
    EXPECT_EQ(package.OptionString(), "0010010011001101000000000000000");
    EXPECT_EQ(package.EditionCode(), 0);
    EXPECT_EQ(package.FwConstraintsText(), "4096");
    EXPECT_EQ(package.TrayOutInNoText(), "00");
    EXPECT_EQ(package.AuthorTag().size(), 20u);
    EXPECT_EQ(package.AuthorTag().back(), ']');
    EXPECT_FALSE(package.HandshakeAfterWrite());
    EXPECT_EQ(package.DriveName(), "NIMBRA DVD-RW ND-5480S");
    EXPECT_EQ(package.BinStart(1), 0u);
    EXPECT_EQ(package.BinSize(1), 2097152u);
    EXPECT_EQ(package.SlotMarker(1), 'B');
    // Building the std::string with an explicit length of 16 keeps the four trailing NULs, which
    // the plain literal constructor would drop.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&copy[2028]), 16),
              std::string("NEW_FW1=NB1D\0\0\0\0", 16));
    // Slots 2 to 4 are unused: zero start and size, a blank marker and the "N/A    " revision
    // text.
    for (int slot = 2; slot <= 4; ++slot) {
        EXPECT_EQ(package.BinStart(slot), 0u);
        EXPECT_EQ(package.BinSize(slot), 0u);
        EXPECT_EQ(package.SlotMarker(slot), ' ');
        EXPECT_EQ(package.NewFw(slot), "N/A    ");
    }
    // Group 0: two real rows with the same identification; the second accepts NB1*.
    EXPECT_EQ(package.DriveTable(0, 0).RevisionLow(), "NB1A");
    // Row 0's upper bound is slot 1's new revision, so the row spans NB1A up to NB1D.
    EXPECT_EQ(package.DriveTable(0, 0).RevisionHigh(), package.NewFw(1));
    EXPECT_EQ(package.DriveTable(0, 1).RevisionLow(), "NB1!");
    EXPECT_EQ(package.DriveTable(0, 1).RevisionHigh(), "NB1~");
    for (int row : {0, 1}) {
        EXPECT_EQ(package.DriveTable(0, row).VendorId(), "NIMBRA  ");
        EXPECT_EQ(package.DriveTable(0, row).ProductId(), "DVD-RW ND-5480S ");
    }
    EXPECT_EQ(package.DriveTable(0, 2).RevisionLow(), "#FLSH13");
    EXPECT_FALSE(package.PrepareDriveTable());
    Options options = DecodeOptions(package);
    EXPECT_EQ(options.ImageCount, 1);
    EXPECT_EQ(options.TrayCycles, 0);
    // The rest of the ImageArea is zero.
    auto area = package.ImageArea();
    // Slot 1 starts at 0 and is 2097152 bytes long, so everything past that offset must be zero.
    EXPECT_TRUE(std::all_of(area.begin() + 2097152, area.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(DefaultPackage, SlotOneRestoresToATestImageWithTheNewRevision) {
    std::vector<std::uint8_t> copy(EmbeddedPackage().begin(), EmbeddedPackage().end());
    Package package(copy);
    // Descramble works in place, so it gets its own copy of the slot image.
    std::vector<std::uint8_t> image(package.SlotImage(1).begin(), package.SlotImage(1).end());
    const std::uint8_t header[] = {0x05, 0x80, 0x00, 0x32, 0x5B, 0x00, 0x00, 0x00};
    const std::string identity = "NIMBRA  DVD-RW ND-5480S NB1D";
    Descramble(image, package.ImageKeyTable(1), package.NewFwSum(1));
    EXPECT_EQ(0, std::memcmp(&image[0x10100], header, sizeof header));
    // The 28 bytes are an 8-byte vendor, a 16-byte product and the 4-byte revision NB1D.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&image[0x10108]), 28), identity);
    // Only one template in the image: no other 05 80 00 32 anywhere.
    auto first = std::search(image.begin(), image.end(), header, header + 4);
    EXPECT_EQ(first - image.begin(), 0x10100);
    // The search restarts one byte after the first match, so any second occurrence would be found.
    EXPECT_EQ(std::search(first + 1, image.end(), header, header + 4), image.end());
}

TEST(DefaultPackage, ArrayStartsWithTheMarker) {
    const auto marker = EmbeddedMarker();
    EXPECT_EQ(0, std::memcmp(EmbeddedPackageRecord, marker.data(), EmbeddedMarkerSize));
    // EmbeddedPackage is the PackageSize bytes right after the marker.
    EXPECT_EQ(EmbeddedPackage().data(), EmbeddedPackageRecord + EmbeddedMarkerSize);
    EXPECT_EQ(EmbeddedPackage().size(), PackageSize);
}

} // namespace
} // namespace ostrel
