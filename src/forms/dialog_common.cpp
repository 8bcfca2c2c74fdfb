#include "forms/dialog_common.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "package/texts.h"
#include "vcl/icon_file.h"
#include "win/types.h"

namespace ostrel {

namespace {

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

// The disc with its warning mark as a size x size picture in black.
vcl::TPicture DiscPicture(const char* name, int size) {
    return {name, vcl::MakeIconFile({{size, 0, [size](int x, int y) { return Inked(x, y, size); }}})};
}

// The Update button's two glyphs: an arrow writing down onto a chip, in blue while the
// button can be pressed and in grey while it cannot.
bool WriteArrow(int x, int y) {
    const bool shaft = vcl::OnStroke(x, y, 8, 1, 8, 9, 1.0);
    const bool head = vcl::OnStroke(x, y, 4, 6, 8, 10, 1.0) || vcl::OnStroke(x, y, 12, 6, 8, 10, 1.0);
    const bool chip = y >= 12 && y <= 14 && x >= 2 && x <= 13;
    return shaft || head || chip;
}

} // namespace

const vcl::TPicture& CommonPicture() {
    static const vcl::TPicture picture = DiscPicture("OSTREL_DIALOG", 32);
    return picture;
}

const vcl::TPicture& CommonWindowIcon() {
    static const vcl::TPicture icon = DiscPicture("OSTREL_WINDOW", 16);
    return icon;
}

const vcl::TPicture& UpdateGlyph() {
    static const vcl::TPicture glyph{
        "OSTREL_UPDATE", vcl::MakeIconFile({{16, 0x000080, WriteArrow}, {16, 0x808080, WriteArrow}})};
    return glyph;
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
