/*
 * Maps a font's character set to a code page, decodes 8-bit program text to UTF-8 through iconv,
 * and measures text with fixed per-character widths in place of real fonts. MetricsFor turns a
 * LOGFONTA into LogFontMetrics. MeasureText splits text into source lines, then either sums each
 * line's glyph widths or, when word breaking, builds glyphs that Wrap counts and measures.
 * VisitGlyphs alone decides what one character is, so LineWidth and MeasureText agree on widths.
 */
#include "sim/ui/window_text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include <iconv.h>

namespace sim {

int CodePageOf(int charset, int ansiCodePage) {
    switch (charset) {
    case win::SHIFTJIS_CHARSET:
        return 932;
    case win::CHINESEBIG5_CHARSET:
        return 950;
    case win::ANSI_CHARSET:
    case 2: // symbol
        return 1252;
    default:
        return ansiCodePage;
    }
}

// Only 932, 950, 936 and 949 have lead bytes; on any other code page each byte is measured as one
// character.
bool IsLeadByte(int codePage, unsigned char byte) {
    switch (codePage) {
    case 932:
        return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    case 950:
    case 936:
    case 949:
        return byte >= 0x81 && byte <= 0xFE;
    default:
        return false;
    }
}

bool IsAscii(const std::string& bytes) {
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Each byte becomes two uppercase hex digits, so bytes 0x82 0xA0 give "82A0"; digits holds two
// digits and the terminator.
std::string HexBytes(const std::string& bytes) {
    std::string hex;
    char digits[3];
    for (char c : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned char>(c));
        hex += digits;
    }
    return hex;
}

std::string DecodeText(const std::string& bytes, int codePage) {
    // ASCII bytes are already valid UTF-8, so iconv is skipped.
    if (IsAscii(bytes)) {
        return bytes;
    }
    const std::string from = "CP" + std::to_string(codePage);
    iconv_t cd = iconv_open("UTF-8", from.c_str());
    // A code page that iconv does not know falls back to CP1252.
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        cd = iconv_open("UTF-8", "CP1252");
    }
    std::string out;
    // Each pass appends whatever was converted and resumes at the first unconverted byte, so a
    // full buffer only costs another pass.
    std::vector<char> buffer(bytes.size() * 4 + 16);
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        char* in = const_cast<char*>(bytes.data()) + offset;
        std::size_t inLeft = bytes.size() - offset;
        char* outPtr = buffer.data();
        std::size_t outLeft = buffer.size();
        const std::size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer.data(), static_cast<std::size_t>(outPtr - buffer.data()));
        offset = bytes.size() - inLeft;
        // An undefined or incomplete sequence costs one byte, which becomes U+FFFD. The conversion
        // state is reset so the next pass starts clean.
        if (result == static_cast<std::size_t>(-1) && (errno == EILSEQ || errno == EINVAL)) {
            out += "\xEF\xBF\xBD"; // U+FFFD for a byte the code page does not define
            ++offset;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return out;
}

LogFontMetrics MetricsFor(const win::LOGFONTA& font, int ansiCodePage) {
    LogFontMetrics m;
    int em = 11;
    // lfHeight -12 gives em 12, line height 14 and width (108+10)/20 = 5. lfHeight 18 gives em 15,
    // line height 18 and width 145/20 = 7, or 8 when bold.
    if (font.lfHeight < 0) {
        em = -font.lfHeight;
    } else if (font.lfHeight > 0) {
        em = std::max<int>(1, font.lfHeight * 5 / 6);
    }
    m.emHeight = em;
    // A positive height is a cell height, so it is used as the line height itself.
    m.lineHeight = font.lfHeight > 0 ? font.lfHeight : em + em / 5;
    m.bold = font.lfWeight >= 600;
    m.charWidth = std::max(1, (9 * em + 10) / 20) + (m.bold ? 1 : 0);
    m.codePage = CodePageOf(font.lfCharSet, ansiCodePage);
    return m;
}

namespace {

// Characters of one line with their widths; prefix ampersands already removed.
struct Glyph {
    std::size_t start;
    std::size_t length;
    int width;
    bool blank;
    bool dbcs;
};

// Calls `visit` with each character of one line as a glyph; prefix ampersands are left out.
template <typename Visit>
void VisitGlyphs(const LogFontMetrics& m, std::string_view text, bool prefix, bool expandTabs, Visit visit) {
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // "&&" is one glyph of one character width spanning two bytes. A lone "&" is dropped, even
        // when it is the last byte.
        if (prefix && byte == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&') {
                visit(Glyph{i, 2, m.charWidth, false, false});
                i += 2;
            } else {
                ++i; // the accelerator marker itself is not drawn
            }
            continue;
        }
        // A lead byte in the last position has no trail byte, so it is measured as a single-byte
        // character.
        if (IsLeadByte(m.codePage, byte) && i + 1 < text.size()) {
            visit(Glyph{i, 2, 2 * m.charWidth, false, true});
            i += 2;
            continue;
        }
        // Space and tab are the blanks that Wrap may break at.
        const int width = (byte == '\t' && expandTabs) ? 8 * m.charWidth : m.charWidth;
        visit(Glyph{i, 1, width, byte == ' ' || byte == '\t', false});
        ++i;
    }
}

std::vector<Glyph> Glyphs(const LogFontMetrics& m, std::string_view text, bool prefix, bool expandTabs) {
    std::vector<Glyph> glyphs;
    // Each glyph consumes at least one byte, so text.size() bounds the count.
    glyphs.reserve(text.size());
    VisitGlyphs(m, text, prefix, expandTabs, [&](const Glyph& g) { glyphs.push_back(g); });
    return glyphs;
}

// The width of one line that is not wrapped: no list of its glyphs is needed.
int UnwrappedWidth(const LogFontMetrics& m, std::string_view text, bool prefix, bool expandTabs) {
    int width = 0;
    VisitGlyphs(m, text, prefix, expandTabs, [&](const Glyph& g) { width += g.width; });
    return width;
}

int Sum(const std::vector<Glyph>& glyphs, std::size_t from, std::size_t to) {
    int width = 0;
    for (std::size_t i = from; i < to; ++i) {
        width += glyphs[i].width;
    }
    return width;
}

// Number of wrapped lines and the widest of them for one source line. A line may end
// before a blank, before a double-byte character or after one.
void Wrap(const std::vector<Glyph>& glyphs, int wrapWidth, int& lines, int& widest) {
    const std::size_t n = glyphs.size();
    // An empty source line still takes one line.
    if (n == 0) {
        ++lines;
        return;
    }
    // A break at i means a line may end just before glyph i. The index i is always at least 1
    // here, so glyphs[i - 1] exists.
    const auto breakable = [&](std::size_t i) {
        return i == n || glyphs[i].blank || glyphs[i].dbcs || glyphs[i - 1].dbcs;
    };
    std::size_t start = 0;
    while (start < n) {
        std::size_t i = start;
        std::size_t lastBreak = 0;
        int width = 0;
        // The first glyph always goes on the line, even if it is wider than wrapWidth, so each
        // pass advances. With width 10 and charWidth 5, "ab cd" fits "ab", stops at the blank with
        // lastBreak 2, and gives two lines of width 10.
        while (i < n && (i == start || width + glyphs[i].width <= wrapWidth)) {
            width += glyphs[i].width;
            ++i;
            if (breakable(i)) {
                lastBreak = i;
            }
        }
        std::size_t end = i;
        if (i < n) {
            if (lastBreak > start) {
                end = lastBreak;
            } else {
                // No break point fits: the word stays whole.
                while (end < n && !breakable(end)) {
                    ++end;
                }
            }
        }
        // Trailing blanks add no width, and the loop below skips the next line's leading blanks.
        std::size_t visibleEnd = end;
        while (visibleEnd > start && glyphs[visibleEnd - 1].blank) {
            --visibleEnd;
        }
        widest = std::max(widest, Sum(glyphs, start, visibleEnd));
        ++lines;
        start = end;
        while (start < n && glyphs[start].blank) {
            ++start;
        }
    }
}

} // namespace

int LineWidth(const LogFontMetrics& metrics, std::string_view text, bool prefix, bool expandTabs) {
    return UnwrappedWidth(metrics, text, prefix, expandTabs);
}

TextExtent MeasureText(const LogFontMetrics& metrics, std::string_view text, win::UINT format,
                       int wrapWidth) {
    // Ampersand prefixes are processed unless DT_NOPREFIX is set.
    const bool prefix = (format & win::DT_NOPREFIX) == 0;
    const bool tabs = (format & win::DT_EXPANDTABS) != 0;
    std::vector<std::string_view> sourceLines;
    if ((format & win::DT_SINGLELINE) != 0) {
        sourceLines.push_back(text);
    } else {
        std::size_t start = 0;
        // The loop runs to text.size() inclusive so the last piece is pushed. "a\n" thus yields
        // two lines, the second empty, and CR LF counts as one break.
        for (std::size_t i = 0; i <= text.size(); ++i) {
            if (i == text.size() || text[i] == '\r' || text[i] == '\n') {
                sourceLines.push_back(text.substr(start, i - start));
                if (i < text.size() && text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                    ++i;
                }
                start = i + 1;
            }
        }
    }
    int lines = 0;
    int widest = 0;
    // A wrapWidth of zero or less disables wrapping even when DT_WORDBREAK is set.
    const bool wrap = (format & win::DT_WORDBREAK) != 0 && wrapWidth > 0;
    for (auto line : sourceLines) {
        if (wrap) {
            Wrap(Glyphs(metrics, line, prefix, tabs), wrapWidth, lines, widest);
        } else {
            widest = std::max(widest, UnwrappedWidth(metrics, line, prefix, tabs));
            ++lines;
        }
    }
    return {widest, lines * metrics.lineHeight, lines};
}

} // namespace sim
