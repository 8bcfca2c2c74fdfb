// The standard glyphs of the bitmap-button kinds: small pictures of our own.
#pragma once

#include "vcl/controls.h"

namespace vcl {

// The kind's glyph as a 16x16 icon file: a check mark for OK, Yes and All, a cross for
// Cancel, No and Abort, an exit arrow for Close. Other kinds have none (empty data).
const TPicture& KindGlyph(TBitBtnKind kind);

} // namespace vcl
