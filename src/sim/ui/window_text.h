// Text in the simulated window manager: decoding the program's 8-bit texts for reading,
// and the deterministic text metrics that stand in for real fonts.
//
// The metric rule (docs/operator.md, "Text metrics"): a font of character height e pixels
// (e = -lfHeight for a negative height, lfHeight * 5 / 6 for a positive cell height, 11 for
// 0) has line height e + e / 5 and an average character width of (9e + 10) / 20, one more
// when bold (weight 600 or more). Every single-byte character is that wide; a double-byte
// character (a lead byte of the font's code page and its trail byte) is twice as wide.
#pragma once

#include <string>
#include <string_view>

#include "win/types.h"

namespace sim {

// The code page of a font's character set: 128 Shift-JIS (932), 136 Big5 (950), ANSI and
// symbol 1252, DEFAULT_CHARSET and anything else the machine's ANSI code page.
int CodePageOf(int charset, int ansiCodePage);
bool IsLeadByte(int codePage, unsigned char byte);
// The bytes decoded to UTF-8 (iconv); a byte that does not decode becomes U+FFFD.
std::string DecodeText(const std::string& bytes, int codePage);
std::string HexBytes(const std::string& bytes);
bool IsAscii(const std::string& bytes);

struct LogFontMetrics {
    int lineHeight = 13;
    int charWidth = 5; // single-byte characters
    int codePage = 1252;
    int emHeight = 11;
    bool bold = false;
};
LogFontMetrics MetricsFor(const win::LOGFONTA& font, int ansiCodePage);

// Width of one line, without line breaks. With `prefix`, "&x" shows as "x" and "&&" as "&".
int LineWidth(const LogFontMetrics& metrics, std::string_view text, bool prefix, bool expandTabs);

struct TextExtent {
    int width = 0;
    int height = 0;
    int lines = 0;
};
// DrawText's measurement: lines split at CR, LF and CR LF (unless single-line); with
// `wrapWidth` > 0 lines break at blanks and before double-byte characters so that they
// fit; a word wider than the width stays whole. Width is the widest line.
TextExtent MeasureText(const LogFontMetrics& metrics, std::string_view text, win::UINT format, int wrapWidth);

} // namespace sim
