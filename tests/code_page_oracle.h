// The bytes a text must have in the program's code pages, converted by iconv independently
// of the program's own tables: ASCII for English (0), Windows code page 950 for Chinese (1),
// 932 for Japanese (2). And the way back: what iconv reads in bytes of a code page.
#pragma once

#include <iconv.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace test_oracle {

inline std::string Encoded(const std::string& utf8, int language) {
    if (language != 1 && language != 2) {
        return utf8;
    }
    iconv_t cd = iconv_open(language == 1 ? "CP950" : "CP932", "UTF-8");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::string in = utf8;
    std::string out(in.size() * 2 + 4, '\0');
    char* inPtr = in.data();
    char* outPtr = out.data();
    std::size_t inLeft = in.size();
    std::size_t outLeft = out.size();
    const std::size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    EXPECT_NE(done, static_cast<std::size_t>(-1)) << utf8;
    out.resize(out.size() - outLeft);
    return out;
}

// `bytes` of code page `codePage` (932, 950, 1252) as UTF-16; nullopt when iconv has no
// character for some of them.
inline std::optional<std::u16string> Decoded(const std::string& bytes, int codePage) {
    iconv_t cd = iconv_open("UTF-16LE", ("CP" + std::to_string(codePage)).c_str());
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::string in = bytes;
    std::string out(in.size() * 4 + 4, '\0');
    char* inPtr = in.data();
    char* outPtr = out.data();
    std::size_t inLeft = in.size();
    std::size_t outLeft = out.size();
    const std::size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (done == static_cast<std::size_t>(-1) || inLeft != 0) {
        return std::nullopt;
    }
    std::u16string text;
    for (const char* p = out.data(); p + 1 < outPtr; p += 2) {
        text +=
            static_cast<char16_t>(static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[1]) << 8);
    }
    return text;
}

} // namespace test_oracle
