// The bytes a text must have in the program's code pages, converted by iconv independently
// of the program's own tables: ASCII for English (0), Windows code page 950 for Chinese (1),
// 932 for Japanese (2).
#pragma once

#include <iconv.h>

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

} // namespace test_oracle
