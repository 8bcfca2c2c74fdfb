/*
 * Builds the standard bitmap-button glyphs, each a TPicture holding an icon file of one 16x16
 * image with a single ink colour and a pixel predicate. Check, Cross and Exit are those
 * predicates, each built from OnStroke calls on fixed endpoints. KindGlyph builds each picture
 * once, on its first call, and maps several kinds to one shared picture.
 */
#include "vcl/button_glyphs.h"

#include "vcl/icon_file.h"

namespace vcl {

namespace {

constexpr int kSize = 16;
constexpr double kPen = 1.0; // half the stroke width

TPicture Glyph(const char* name, std::uint32_t ink, std::function<bool(int, int)> inked) {
    return TPicture{name, MakeIconFile({IconImage{kSize, ink, std::move(inked)}})};
}

bool Check(int x, int y) {
    // Two strokes that meet at (6,11): a short one down from the left and a long one up to the
    // right.
    return OnStroke(x, y, 3, 8, 6, 11, kPen) || OnStroke(x, y, 6, 11, 12, 4, kPen);
}

bool Cross(int x, int y) {
    return OnStroke(x, y, 4, 4, 11, 11, kPen) || OnStroke(x, y, 11, 4, 4, 11, kPen);
}

// A door frame open on the right with an arrow leaving through it.
bool Exit(int x, int y) {
    const bool frame = OnStroke(x, y, 2, 2, 8, 2, 0.5) || OnStroke(x, y, 2, 2, 2, 13, 0.5) ||
                       OnStroke(x, y, 2, 13, 8, 13, 0.5);
    // The shaft runs from (5,8) to the tip at (13,8), and two barbs go back from the tip to (10,5)
    // and (10,11).
    const bool arrow = OnStroke(x, y, 5, 8, 13, 8, 0.5) || OnStroke(x, y, 13, 8, 10, 5, 0.5) ||
                       OnStroke(x, y, 13, 8, 10, 11, 0.5);
    return frame || arrow;
}

constexpr std::uint32_t kGreen = 0x008000;
constexpr std::uint32_t kRed = 0xC00000;
constexpr std::uint32_t kDark = 0x202020;

} // namespace

const TPicture& KindGlyph(TBitBtnKind kind) {
    // Returned by reference, so every picture is static and outlives the call; this default one is
    // returned for kinds without a glyph.
    static const TPicture none;
    static const TPicture check = Glyph("BBOK", kGreen, Check);
    static const TPicture cross = Glyph("BBCANCEL", kRed, Cross);
    static const TPicture exit = Glyph("BBCLOSE", kDark, Exit);
    switch (kind) {
    case bkOK:
    case bkYes:
    case bkAll:
        return check;
    case bkCancel:
    case bkNo:
    case bkAbort:
        return cross;
    case bkClose:
        return exit;
    default:
        return none;
    }
}

} // namespace vcl
