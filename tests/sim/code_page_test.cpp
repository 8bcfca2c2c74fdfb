// The double-byte code pages at the edges of their ranges: the first and last lead bytes of
// each lead range with the first and last trail bytes of each trail range, and the single
// bytes beside them. Each decodes as the system decodes it and comes back unchanged from a
// window text. iconv reads the same bytes independently of the simulator's rules.
#include <cstdio>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "code_page_oracle.h"
#include "sim/os/code_page.h"

namespace {

struct Edge {
    int codePage;
    const char* bytes;
    // What the system reads where it differs from iconv (with the reason); nullopt: as iconv.
    std::optional<std::u16string> system = std::nullopt;
};

const Edge kEdges[] = {
    // 932: leads 81..9F and E0..FC, trails 40..7E and 80..FC; 9F is a lead, A0 is not.
    {932, "\x81\x40"},
    {932, "\x81\x7E"},
    {932, "\x81\x80"},
    {932, "\x81\xFC"},
    {932, "\x9F\x40"},
    {932, "\x9F\x7E"},
    {932, "\x9F\x80"},
    {932, "\x9F\xFC"},
    {932, "\xE0\x40"},
    {932, "\xE0\xFC"},
    {932, "\xFC\x40"},
    {932, "\xFC\x4B"}, // the last assigned pair
    {932, "\xF0\x40"}, // the user-defined range F040..F9FC, from U+E000
    {932, "\xF9\xFC"},
    {932, "\xA1\x40"}, // half-width katakana A1..DF are single bytes: the next byte stands alone
    {932, "\xDF\x40"},
    // Single bytes iconv has no character for; the system keeps each through a code point
    // of its own, so they survive a window text.
    {932, "\x80\x40", u"\u0080@"},
    {932, "\xA0\x40", u"\uF8F0@"},
    {932, "\xFD", u"\uF8F1"},
    {932, "\xFE", u"\uF8F2"},
    {932, "\xFF", u"\uF8F3"},
    // 950: leads 81..FE, trails 40..7E and A1..FE.
    {950, "\xA1\x40"},
    {950, "\xA1\x7E"},
    {950, "\xA1\xA1"},
    {950, "\xA1\xFE"},
    {950, "\xA3\xE1"}, // the euro sign
    {950, "\xC6\x7E"},
    {950, "\xC6\xA1"}, // the user-defined range C6A1..C8FE, from U+F6B1
    {950, "\xC8\xFE"},
    {950, "\xF9\x40"},
    {950, "\xF9\xFE"},
    {950, "\x80\x40"},
    // The other user-defined ranges: iconv leaves them undefined, the system maps them to
    // the private use area in the order FA40..FEFE, 8E40..A0FE, 8140..8DFE.
    {950, "\xFA\x40", u"\uE000"},
    {950, "\xFE\xFE", u"\uE310"},
    {950, "\x8E\x40", u"\uE311"},
    {950, "\xA0\xFE", u"\uEEB7"},
    {950, "\x81\x40", u"\uEEB8"},
    {950, "\x8D\xFE", u"\uF6B0"},
    // A single byte iconv has no character for, kept as in 932.
    {950, "\xFF", u"\uF8F8"},
};

std::string Hex(const std::string& bytes) {
    std::string text;
    for (const char b : bytes) {
        char part[4];
        std::snprintf(part, sizeof part, "%02X ", static_cast<unsigned char>(b));
        text += part;
    }
    return text;
}

TEST(CodePage, DoubleByteEdgesDecodeAsTheSystemAndSurviveAWindowText) {
    for (const Edge& e : kEdges) {
        const std::string bytes = e.bytes;
        SCOPED_TRACE(std::to_string(e.codePage) + ": " + Hex(bytes));
        const std::optional<std::u16string> iconv = test_oracle::Decoded(bytes, e.codePage);
        // An exception is one only where iconv reads the bytes otherwise.
        ASSERT_NE(iconv, e.system);
        const std::u16string expected = e.system ? *e.system : *iconv;
        EXPECT_EQ(sim::AnsiToUnicode(bytes, e.codePage), expected);
        EXPECT_EQ(sim::UnicodeToAnsi(expected, e.codePage), bytes);
        EXPECT_EQ(sim::AnsiRoundTrip(bytes, e.codePage), bytes);
    }
}

} // namespace
