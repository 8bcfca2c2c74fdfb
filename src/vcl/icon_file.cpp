#include "vcl/icon_file.h"

#include "win/api.h"

namespace vcl {

namespace {

void Put16(std::vector<std::uint8_t>& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

constexpr std::size_t kDirectorySize = 6;
constexpr std::size_t kEntrySize = 16;
constexpr std::uint32_t kHeaderSize = 40; // BITMAPINFOHEADER
constexpr std::uint32_t kPaletteSize = 8; // two colours

int RowBytes(int size) {
    return ((size + 31) / 32) * 4; // rows are padded to 32 bits
}

std::uint32_t ImageBytes(int width, int height) {
    return kHeaderSize + kPaletteSize + 2 * static_cast<std::uint32_t>(RowBytes(width) * height);
}

int HeightOf(const IconImage& image) {
    return image.Height > 0 ? image.Height : image.Size;
}

} // namespace

// An icon file is a directory (reserved 0, type 1, count), one 16-byte entry per image (size,
// colours, planes, bits, length, offset), then the images: a bitmap header whose height
// counts the colour and the mask halves, the palette, the colour bits and the transparency
// mask, bottom row first. Colour index 1 is the ink; the ground is colour 0 (black) under
// mask 1, which leaves what is behind the icon as it is.
std::vector<std::uint8_t> MakeIconFile(const std::vector<IconImage>& images) {
    std::vector<std::uint8_t> out;
    Put16(out, 0);
    Put16(out, 1);
    Put16(out, static_cast<unsigned>(images.size()));
    std::uint32_t offset = static_cast<std::uint32_t>(kDirectorySize + kEntrySize * images.size());
    for (const auto& image : images) {
        out.push_back(static_cast<std::uint8_t>(image.Size));
        out.push_back(static_cast<std::uint8_t>(HeightOf(image)));
        out.push_back(2); // colours
        out.push_back(0);
        Put16(out, 1); // planes
        Put16(out, 1); // bits per pixel
        Put32(out, ImageBytes(image.Size, HeightOf(image)));
        Put32(out, offset);
        offset += ImageBytes(image.Size, HeightOf(image));
    }
    for (const auto& image : images) {
        const int width = image.Size;
        const int height = HeightOf(image);
        const int rowBytes = RowBytes(width);
        Put32(out, kHeaderSize);
        Put32(out, static_cast<std::uint32_t>(width));
        Put32(out, static_cast<std::uint32_t>(2 * height));
        Put16(out, 1);
        Put16(out, 1);
        Put32(out, 0);
        Put32(out, 2 * static_cast<std::uint32_t>(rowBytes * height));
        Put32(out, 0);
        Put32(out, 0);
        Put32(out, 2);
        Put32(out, 0);
        Put32(out, 0x00000000);
        Put32(out, image.Ink & 0x00FFFFFF);
        // Each pixel is asked once: its colour bit is set where it is inked, its mask bit
        // where it is not (the rows' padding stays clear in both).
        const std::size_t bits = static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(height);
        const std::size_t colour = out.size();
        const std::size_t mask = colour + bits;
        out.resize(mask + bits, 0);
        for (int y = height - 1; y >= 0; --y) {
            const std::size_t row = static_cast<std::size_t>(height - 1 - y) * static_cast<std::size_t>(rowBytes);
            for (int x = 0; x < width; ++x) {
                const std::size_t at = row + static_cast<std::size_t>(x / 8);
                const auto bit = static_cast<std::uint8_t>(0x80 >> (x % 8));
                out[(image.Inked(x, y) ? colour : mask) + at] |= bit;
            }
        }
    }
    return out;
}

bool OnStroke(int x, int y, int x0, int y0, int x1, int y1, double halfWidth) {
    const double dx = x1 - x0;
    const double dy = y1 - y0;
    const double length2 = dx * dx + dy * dy;
    double t = length2 == 0 ? 0 : ((x - x0) * dx + (y - y0) * dy) / length2;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    const double ex = x0 + t * dx - x;
    const double ey = y0 + t * dy - y;
    return ex * ex + ey * ey <= halfWidth * halfWidth;
}

win::HICON CreateIconFromFile(const std::vector<std::uint8_t>& file, std::size_t index) {
    const auto word = [&](std::size_t at) {
        return static_cast<std::uint32_t>(file[at] | file[at + 1] << 8);
    };
    const auto dword = [&](std::size_t at) { return word(at) | word(at + 2) << 16; };
    if (file.size() < kDirectorySize || word(2) != 1 || index >= word(4) ||
        file.size() < kDirectorySize + kEntrySize * (index + 1)) {
        return nullptr;
    }
    const std::size_t entry = kDirectorySize + kEntrySize * index;
    const std::uint32_t length = dword(entry + 8);
    const std::uint32_t offset = dword(entry + 12);
    if (offset > file.size() || length > file.size() - offset) {
        return nullptr;
    }
    const int width = file[entry] == 0 ? 256 : file[entry];
    const int height = file[entry + 1] == 0 ? 256 : file[entry + 1];
    constexpr win::DWORD kIconFormat = 0x00030000; // the format of icon files since Windows 3
    return win::CreateIconFromResourceEx(file.data() + offset, length, win::TRUE, kIconFormat, width, height,
                                         0);
}

} // namespace vcl
