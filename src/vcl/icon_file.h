// Pictures in the platform's icon-file format: made from drawn shapes, and turned into icons
// the system can show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "win/types.h"

namespace vcl {

// One image of an icon file: ink of one colour on a transparent ground.
struct IconImage {
    int Size;                                // width (and height, unless given) in pixels, 1..255
    std::uint32_t Ink;                       // the ink's colour as 0x00RRGGBB
    std::function<bool(int x, int y)> Inked; // whether pixel (x, y) is drawn; (0, 0) is top left
    int Height = 0;                          // 1..255 for an image that is not square
};

// An icon file holding the images in order, each with one bit per pixel.
std::vector<std::uint8_t> MakeIconFile(const std::vector<IconImage>& images);

// Whether (x, y) lies within `halfWidth` of the segment from (x0, y0) to (x1, y1): strokes
// for drawing with IconImage::Inked.
bool OnStroke(int x, int y, int x0, int y0, int x1, int y1, double halfWidth);

// An icon of image `index` of an icon file; null when the file has no such image or the
// system refuses it. The caller destroys it with DestroyIcon.
win::HICON CreateIconFromFile(const std::vector<std::uint8_t>& file, std::size_t index);

} // namespace vcl
