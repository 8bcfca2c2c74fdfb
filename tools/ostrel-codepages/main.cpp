// ostrel-codepages: makes the program's Big5 and Shift-JIS tables at build time.
// It reads the program's UTF-8 sources, collects every character beyond ASCII, and writes a
// C++ source with the bytes of each character in Windows code pages 950 and 932 (through the
// build machine's iconv, tools/ostrel-pack/code_page_iconv.cpp). The program converts its texts with these
// tables, so it needs no conversion library at run time; a character the code page lacks is left out of that
// table.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

#include "package/texts.h"

namespace {

// The code points of the UTF-8 text; malformed sequences are skipped.
void Collect(const std::string& text, std::set<char32_t>& found) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (length == 1 || i + length > text.size()) {
            ++i;
            continue;
        }
        char32_t c = lead & (0x3F >> (length - 1));
        for (int k = 1; k < length; ++k) {
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        found.insert(c);
        i += length;
    }
}

std::string Utf8(char32_t c) {
    std::string out;
    if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    out += static_cast<char>(0x80 | (c & 0x3F));
    return out;
}

// The character in the code page, or empty when it has none.
std::string Convert(char32_t c, ostrel::TextLanguage language) {
    try {
        return ostrel::ToCodePage(Utf8(c), language);
    } catch (const std::runtime_error&) {
        return {};
    }
}

void WriteTable(std::ostream& out, const char* name, const std::set<char32_t>& characters,
                ostrel::TextLanguage language) {
    out << "extern const CodePageEntry " << name << "[] = {\n";
    std::size_t count = 0;
    for (char32_t c : characters) {
        const std::string bytes = Convert(c, language);
        if (bytes.empty() || bytes.size() > 2) {
            continue;
        }
        char line[64];
        std::snprintf(line, sizeof line, "    {0x%05X, %zu, {0x%02X, 0x%02X}},\n", static_cast<unsigned>(c),
                      bytes.size(), static_cast<unsigned char>(bytes[0]),
                      bytes.size() > 1 ? static_cast<unsigned char>(bytes[1]) : 0u);
        out << line;
        ++count;
    }
    if (count == 0) {
        out << "    {0, 0, {0, 0}},\n";
    }
    out << "};\n";
    out << "extern const std::size_t " << name << "Size = " << count << ";\n\n";
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: ostrel-codepages OUTPUT.cpp SOURCE...\n";
        return 2;
    }
    try {
        std::set<char32_t> characters;
        for (int i = 2; i < argc; ++i) {
            std::ifstream in(argv[i], std::ios::binary);
            if (!in) {
                std::cerr << "ostrel-codepages: cannot read " << argv[i] << "\n";
                return 1;
            }
            Collect(std::string(std::istreambuf_iterator<char>(in), {}), characters);
        }
        std::ostringstream out;
        out << "// Made by ostrel-codepages from the program's sources; do not edit.\n"
               "#include \"package/code_page.h\"\n\nnamespace ostrel {\n\n";
        WriteTable(out, "Big5Table", characters, ostrel::TextLanguage::Chinese);
        WriteTable(out, "ShiftJisTable", characters, ostrel::TextLanguage::Japanese);
        out << "} // namespace ostrel\n";
        // Written only when changed, so that an unchanged table rebuilds nothing.
        std::ifstream old(argv[1], std::ios::binary);
        if (old && std::string(std::istreambuf_iterator<char>(old), {}) == out.str()) {
            return 0;
        }
        std::ofstream file(argv[1], std::ios::binary);
        file << out.str();
        return file ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << "ostrel-codepages: " << e.what() << "\n";
        return 1;
    }
}
