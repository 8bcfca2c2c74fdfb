// What the message and restart dialogs share: the common picture and window icon, and
// small helpers that place controls and switch them to a language's texts and fonts.
#pragma once

#include <string>
#include <string_view>

#include "vcl/forms.h"

namespace ostrel {

// The 32x32 picture every dialog's Image1 shows and the window icon some dialogs carry:
// icon files of our own, drawn here (a disc with a warning mark).
const vcl::TPicture& CommonPicture();
const vcl::TPicture& CommonWindowIcon();
// The main window's Update button's two-state glyph: enabled, then disabled.
const vcl::TPicture& UpdateGlyph();

// A label at its designed place: fixed size (automatic sizing off) or sized to its text.
struct LabelDesign {
    const char* Name;
    int Left, Top, Width, Height;
    bool FixedSize;
    bool WordWrap;
    const char* FontName;
    int Points;
    vcl::TFontStyles Style;
    vcl::TColor Color;
};
vcl::TLabel* MakeLabel(vcl::TWinControl* parent, const LabelDesign& design, const std::string& caption);

// Image1 at its place, showing the common picture.
vcl::TImage* MakeImage(vcl::TWinControl* parent, int left, int top, int width, int height,
                       bool autoSize = false);

// A button at its place with its font ("Tahoma" unless given) and tab order.
template <class Button>
Button* MakeButton(vcl::TWinControl* parent, const char* name, int left, int top, int width, int height,
                   int tabOrder, vcl::TFontStyles style, const char* fontName = "Tahoma") {
    auto* button = new Button(parent);
    button->SetName(name);
    button->Font().SetName(fontName);
    button->Font().SetSize(8);
    button->Font().SetStyle(style);
    button->SetBounds(left, top, width, height);
    button->SetTabOrder(tabOrder);
    button->SetParent(parent);
    return button;
}

// Texts kept in UTF-8 here, in the code page the window functions take.
std::string Big5(std::string_view utf8);
std::string ShiftJis(std::string_view utf8);

// The Japanese font of the dialogs: "MS Gothic", regular, Shift-JIS, at the given size.
void UseJapaneseFont(vcl::TControl& control, int points);

// The caption of the owner's window (empty when the owner is no control).
std::string OwnerCaption(vcl::TComponent* owner);

} // namespace ostrel
