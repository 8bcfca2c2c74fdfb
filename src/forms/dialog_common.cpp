#include "forms/dialog_common.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "package/texts.h"
#include "win/types.h"

namespace ostrel {

namespace {

void Put16(std::vector<std::uint8_t>& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// Whether pixel (x, y) of a size x size picture is drawn: a ring (the disc) with an
// exclamation mark in its middle.
bool Inked(int x, int y, int size) {
    const int c2 = size - 1; // twice the centre, so that the centre may fall between pixels
    const int dx = 2 * x - c2;
    const int dy = 2 * y - c2;
    const int r2 = dx * dx + dy * dy;
    const int outer = size * size; // (2 * size / 2)^2
    const int inner = (size - 4) * (size - 4);
    const bool ring = r2 <= outer && r2 >= inner;
    const bool bar = std::abs(dx) <= size / 8 &&
                     ((y >= size / 4 && y < size * 5 / 8) || (y >= size * 11 / 16 && y < size * 3 / 4));
    return ring || bar;
}

// A one-bit icon file: black ink on a transparent ground.
std::vector<std::uint8_t> MakeIconFile(int size) {
    const int rowBytes = ((size + 31) / 32) * 4;
    const std::uint32_t maskBytes = static_cast<std::uint32_t>(rowBytes * size);
    const std::uint32_t imageBytes = 40 + 8 + 2 * maskBytes;
    std::vector<std::uint8_t> out;
    // ICONDIR and its one entry.
    Put16(out, 0);
    Put16(out, 1);
    Put16(out, 1);
    out.push_back(static_cast<std::uint8_t>(size));
    out.push_back(static_cast<std::uint8_t>(size));
    out.push_back(2); // colours
    out.push_back(0);
    Put16(out, 1); // planes
    Put16(out, 1); // bits per pixel
    Put32(out, imageBytes);
    Put32(out, 6 + 16);
    // BITMAPINFOHEADER: the height counts the colour and the mask halves.
    Put32(out, 40);
    Put32(out, static_cast<std::uint32_t>(size));
    Put32(out, static_cast<std::uint32_t>(2 * size));
    Put16(out, 1);
    Put16(out, 1);
    Put32(out, 0);
    Put32(out, 2 * maskBytes);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 2);
    Put32(out, 0);
    Put32(out, 0x00000000); // black
    Put32(out, 0x00FFFFFF); // white
    // Colour bits then the transparency mask, bottom row first. Ink is black (0) and
    // opaque (mask 0); the ground is transparent (colour 0, mask 1).
    for (int pass = 0; pass < 2; ++pass) {
        for (int y = size - 1; y >= 0; --y) {
            std::vector<std::uint8_t> row(static_cast<std::size_t>(rowBytes), 0);
            for (int x = 0; x < size; ++x) {
                if (pass == 1 && !Inked(x, y, size)) {
                    row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
                }
            }
            out.insert(out.end(), row.begin(), row.end());
        }
    }
    return out;
}

} // namespace

const vcl::TPicture& CommonPicture() {
    static const vcl::TPicture picture{"OSTREL_DIALOG", MakeIconFile(32)};
    return picture;
}

const vcl::TPicture& CommonWindowIcon() {
    static const vcl::TPicture icon{"OSTREL_WINDOW", MakeIconFile(16)};
    return icon;
}

vcl::TLabel* MakeLabel(vcl::TWinControl* parent, const LabelDesign& design, const std::string& caption) {
    auto* label = new vcl::TLabel(parent);
    label->SetName(design.Name);
    label->Font().SetName(design.FontName);
    label->Font().SetSize(design.Points);
    label->Font().SetStyle(design.Style);
    label->Font().SetColor(design.Color);
    label->SetAutoSize(!design.FixedSize);
    label->SetBounds(design.Left, design.Top, design.Width, design.Height);
    label->SetWordWrap(design.WordWrap);
    label->SetCaption(caption);
    label->SetParent(parent);
    return label;
}

vcl::TImage* MakeImage(vcl::TWinControl* parent, int left, int top, int width, int height, bool autoSize) {
    auto* image = new vcl::TImage(parent);
    image->SetName("Image1");
    image->Picture() = CommonPicture();
    image->AutoSize = autoSize;
    image->SetBounds(left, top, width, height);
    image->SetParent(parent);
    return image;
}

std::string Big5(std::string_view utf8) {
    return ToCodePage(utf8, TextLanguage::Chinese);
}

std::string ShiftJis(std::string_view utf8) {
    return ToCodePage(utf8, TextLanguage::Japanese);
}

void UseJapaneseFont(vcl::TControl& control, int points) {
    control.Font().SetName("MS Gothic");
    control.Font().SetStyle(0);
    control.Font().SetCharset(win::SHIFTJIS_CHARSET);
    control.Font().SetSize(points);
}

std::string OwnerCaption(vcl::TComponent* owner) {
    auto* control = dynamic_cast<vcl::TControl*>(owner);
    return control != nullptr ? control->Caption() : std::string();
}

} // namespace ostrel
