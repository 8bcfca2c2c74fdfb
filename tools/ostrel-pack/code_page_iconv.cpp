// The build machine's conversion between UTF-8 and the Windows code pages, through iconv:
// for ostrel-pack, which takes any text a build description gives, and for the generator of
// the program's own tables (tools/ostrel-codepages). The program itself uses those tables.
#include <iconv.h>

#include <stdexcept>

#include "package/texts.h"

namespace ostrel {

namespace {

// glibc's names for the Windows code pages: CP950 is Big5 with Microsoft's extensions,
// CP932 is Microsoft's Shift-JIS (both map U+3000 to the full-width space).
const char* CharsetName(TextLanguage language) {
    return language == TextLanguage::Chinese ? "CP950" : "CP932";
}

std::string Convert(std::string_view input, const char* to, const char* from) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        throw std::runtime_error(std::string("no conversion from ") + from + " to " + to);
    }
    std::string output(input.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    char* out = output.data();
    std::size_t outLeft = output.size();
    std::size_t result = iconv(cd, &in, &inLeft, &out, &outLeft);
    iconv_close(cd);
    if (result == static_cast<std::size_t>(-1) || inLeft != 0) {
        throw std::runtime_error(std::string("text cannot be converted to ") + to + ": " +
                                 std::string(input));
    }
    output.resize(output.size() - outLeft);
    return output;
}

} // namespace

std::string ToCodePage(std::string_view utf8, TextLanguage language) {
    if (language == TextLanguage::English) {
        RequireAscii(utf8);
        return std::string(utf8);
    }
    return Convert(utf8, CharsetName(language), "UTF-8");
}

std::string FromCodePage(std::string_view bytes, TextLanguage language) {
    if (language == TextLanguage::English) {
        RequireAscii(bytes);
        return std::string(bytes);
    }
    return Convert(bytes, "UTF-8", CharsetName(language));
}

} // namespace ostrel
