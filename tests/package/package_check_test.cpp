#include "package/package_check.h"

#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "package/firmware_image.h"
#include "package/package_writer.h"
#include "package/test_packages.h"

namespace ostrel {
namespace {

std::vector<std::uint8_t> Packaged(std::size_t bodySize) {
    std::vector<std::uint8_t> body(bodySize);
    for (std::size_t i = 0; i < body.size(); ++i) {
        body[i] = static_cast<std::uint8_t>(i * 13 + 1);
    }
    return WrapPackaged(body);
}

// Runs `check`; an empty `mentions` means it must pass, otherwise it must refuse
// naming `field` and mentioning `mentions`.
void ExpectVerdict(const std::function<void()>& check, const std::string& field, const std::string& mentions,
                   const std::string& label) {
    try {
        check();
        EXPECT_TRUE(mentions.empty()) << label << ": accepted";
    } catch (const BuildError& e) {
        EXPECT_FALSE(mentions.empty()) << label << ": " << e.what();
        EXPECT_EQ(e.Field(), field) << label << ": " << e.what();
        EXPECT_NE(std::string(e.what()).find(mentions), std::string::npos) << label << ": " << e.what();
    }
}

TEST(CheckPackagedImage, WholeBlocksTheirCountAndBothSums) {
    struct Case {
        const char* label;
        std::function<std::vector<std::uint8_t>()> image;
        const char* mentions; // empty: accepted
    } cases[] = {
        {"one block", [] { return Packaged(16384); }, ""},
        {"255 blocks", [] { return Packaged(255 * 16384); }, ""},
        // The head belongs to the firmware's maker and is neither sent nor tested.
        {"another head",
         [] {
             auto p = Packaged(16384);
             std::memset(p.data(), 'H', 36);
             return p;
         },
         ""},
        {"no block", [] { return Packaged(0); }, "of 40 bytes"},
        {"a partial block", [] { return Packaged(16384 + 100); }, "of 16524 bytes"},
        {"256 blocks", [] { return Packaged(256 * 16384); }, "holds 256 blocks"},
        {"a body byte changed",
         [] {
             auto p = Packaged(16384);
             p[36 + 5000] ^= 0x01;
             return p;
         },
         "carries the sums"},
        // Same additive sum, another BSD checksum: each sum is compared on its own.
        {"two body bytes swapped",
         [] {
             auto p = Packaged(16384);
             std::swap(p[36], p[37]);
             return p;
         },
         "carries the sums"},
        {"a trailer byte changed",
         [] {
             auto p = Packaged(16384);
             p.back() ^= 0x80;
             return p;
         },
         "carries the sums"},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> image = c.image();
        ExpectVerdict([&] { CheckPackagedImage(image, "slots[1].image"); }, "slots[1].image", c.mentions,
                      c.label);
    }
}

// Slot 1 scrambled at 0 (65536 bytes), slot 2 a packaged image of one block right after.
std::vector<std::uint8_t> TwoSlotPackage() {
    PackageBuild build = test::SmallBuild();
    build.OptionString[9] = '2';
    SlotBuild second = build.Slots[0];
    second.Marker = '5';
    second.Image = Packaged(16384);
    build.Slots.push_back(second);
    return MakePackage(build);
}

void Write(std::vector<std::uint8_t>& bytes, std::size_t at, std::string_view text) {
    std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

TEST(CheckPackage, DamagedPackagesAreRefusedNamingFieldAndValue) {
    const std::size_t options = block::OptionString;
    const std::size_t start1 = block::BinStart + block::BinKeySize;
    const std::size_t start2 = start1 + block::BinStartEntrySize;
    const std::size_t size1 = block::BinSize + block::BinKeySize;
    const std::size_t row0 = block::DriveTable;
    struct Case {
        const char* field;
        const char* mentions;
        std::function<void(std::vector<std::uint8_t>&)> damage;
    } cases[] = {
        {"options", "'00x", [&](auto& b) { Write(b, options + 2, "x"); }},
        {"options", "is not 31", [&](auto& b) { Write(b, options + 30, std::string(1, '\0')); }},
        {"options.ImageCount", "0 is not 1..4", [&](auto& b) { Write(b, options + 9, "0"); }},
        {"options.ImageCount", "5 is not 1..4", [&](auto& b) { Write(b, options + 9, "5"); }},
        {"fw_constraints", "'0'", [](auto& b) { Write(b, block::FwConstraints, std::string("0\0\0\0", 4)); }},
        {"tray_out_in_no", "'1'", [](auto& b) { Write(b, block::TrayOutInNo, std::string("1\0", 2)); }},
        {"author_tag", "'(TEST", [](auto& b) { Write(b, block::AuthorTag, "("); }},
        {"slots[0].image", "'00000x5536'", [&](auto& b) { Write(b, size1, "00000x5536"); }},
        {"slots[0].image", "is empty", [&](auto& b) { Write(b, size1, "0000000000"); }},
        {"slots[0].start", "65536 bytes at 4190000", [&](auto& b) { Write(b, start1, "0004190000"); }},
        {"slots[1].start", "65535..81959 overlaps", [&](auto& b) { Write(b, start2, "0000065535"); }},
        // A later slot that starts before an earlier one and reaches into it.
        {"slots[1].start", "90000..106424 overlaps an earlier slot's image at 100000..165536",
         [&](auto& b) {
             Write(b, start1, "0000100000");
             Write(b, start2, "0000090000");
         }},
        {"slots[1].marker", "'='",
         [](auto& b) { Write(b, block::BinSize + block::BinSizeEntrySize + 9, "="); }},
        {"slots[1].image", "carries the sums",
         [](auto& b) { b[ImageAreaOffset + 65536 + 36 + 100] ^= 0x10; }},
        {"slots[0].new_revision", "is empty",
         [](auto& b) { Write(b, block::NewFw + block::NewFwKeySize, std::string(8, '\0')); }},
        {"slots[0].drives[0].vendor", "'AC\\x00E",
         [&](auto& b) { Write(b, row0 + block::VendorId + 2, std::string(1, '\0')); }},
        // A row marked empty with a blank vendor would match every vendor.
        {"slots[0].drives[1].vendor", "'\\x00' starts a row marked empty",
         [&](auto& b) { Write(b, row0 + block::DriveTableRowSize + block::VendorId, std::string(1, '\0')); }},
        {"slots[0].drives[0].high", "'AB1D\\x01'",
         [&](auto& b) { Write(b, row0 + block::RevisionHigh + 4, "\x01"); }},
    };
    const std::vector<std::uint8_t> good = TwoSlotPackage();
    ASSERT_NO_THROW(CheckPackage(good));
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = good;
        c.damage(bytes);
        ExpectVerdict([&] { CheckPackage(bytes); }, c.field, c.mentions, c.field);
    }
}

} // namespace
} // namespace ostrel
