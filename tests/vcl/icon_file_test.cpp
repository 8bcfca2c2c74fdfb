// Icon files made by the library, and the reading of them: every image that is there becomes
// an icon, and a file that is short or not an icon file gives none instead of a read past
// its end.
#include <gtest/gtest.h>

#include "sim/core/machine.h"
#include "vcl/icon_file.h"
#include "win/api.h"

namespace {

TEST(IconFile, EachImageThatIsThereBecomesAnIcon) {
    sim::Machine machine;
    machine.PowerOn();
    const auto dot = [](int x, int y) { return x == y; };
    const std::vector<std::uint8_t> file = vcl::MakeIconFile({{16, 0x000080, dot}, {32, 0x808080, dot}});
    std::vector<std::uint8_t> notIcons = file;
    notIcons[2] = 2; // a cursor file
    const std::vector<std::uint8_t> cut(file.begin(), file.end() - 1);
    const std::vector<std::uint8_t> directoryOnly(file.begin(), file.begin() + 6 + 16);
    struct Case {
        const char* what;
        const std::vector<std::uint8_t>& file;
        std::size_t index;
        bool icon;
    } cases[] = {
        {"first image", file, 0, true},
        {"second image", file, 1, true},
        {"no third image", file, 2, false},
        {"not an icon file", notIcons, 0, false},
        {"second image cut short", cut, 1, false},
        {"first image of a cut file", cut, 0, true},
        {"entries without images", directoryOnly, 0, false},
        {"second entry missing", directoryOnly, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        win::HICON icon = vcl::CreateIconFromFile(c.file, c.index);
        EXPECT_EQ(icon != nullptr, c.icon);
        if (icon != nullptr) {
            EXPECT_TRUE(win::DestroyIcon(icon));
        }
    }
    EXPECT_EQ(vcl::CreateIconFromFile({}, 0), nullptr);
}

// The bits of an image: colour rows then mask rows, each bottom row first and padded to 32
// bits; the colour bit is set where the pixel is inked, the mask bit where it is not, and the
// padding is clear in both.
TEST(IconFile, ColourAndMaskRowsRunBottomUpWithClearPadding) {
    const std::vector<std::uint8_t> file = vcl::MakeIconFile(
        {{3, 0x123456, [](int x, int y) { return (x == 0 && y == 0) || (x == 2 && y == 1); }, 2}});
    constexpr std::size_t kBits = 6 + 16 + 40 + 8; // directory, entry, header, palette
    const std::vector<std::uint8_t> bits(file.begin() + kBits, file.end());
    const std::vector<std::uint8_t> expected{
        0x20, 0, 0, 0, 0x80, 0, 0, 0, // colour: row 1 (x = 2), row 0 (x = 0)
        0xC0, 0, 0, 0, 0x60, 0, 0, 0, // mask: row 1 (x = 0, 1), row 0 (x = 1, 2)
    };
    EXPECT_EQ(bits, expected);
    EXPECT_EQ(file[kBits - 4], 0x56); // the ink, blue first
    EXPECT_EQ(file[kBits - 2], 0x12);
}

} // namespace

namespace {

// The system's side: an image whose bytes end before what its header describes, or given
// in a format it does not read, makes no icon.
TEST(IconFile, TheSystemRefusesAShortImageOrAnUnknownFormat) {
    sim::Machine machine;
    machine.PowerOn();
    const std::vector<std::uint8_t> file = vcl::MakeIconFile({{16, 0, [](int x, int y) { return x == y; }}});
    const std::uint8_t* image = file.data() + 6 + 16;
    const auto length = static_cast<win::DWORD>(file.size() - (6 + 16));
    std::vector<std::uint8_t> flat(image, image + length);
    flat[8] = 0; // height 0
    flat[9] = 0;
    struct Case {
        const char* what;
        const std::uint8_t* bits;
        win::DWORD size;
        win::DWORD version;
        bool icon;
    } cases[] = {
        {"whole image", image, length, 0x00030000, true},
        {"Windows 2 format", image, length, 0x00020000, true},
        {"last mask byte missing", image, length - 1, 0x00030000, false},
        {"header only", image, 40, 0x00030000, false},
        {"unknown format", image, length, 0x00010000, false},
        {"no rows", flat.data(), length, 0x00030000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        win::HICON icon = win::CreateIconFromResourceEx(c.bits, c.size, win::TRUE, c.version, 16, 16, 0);
        EXPECT_EQ(icon != nullptr, c.icon);
        if (icon != nullptr) {
            EXPECT_TRUE(win::DestroyIcon(icon));
        } else {
            EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_PARAMETER);
        }
    }
}

} // namespace
