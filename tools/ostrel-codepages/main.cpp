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
#include "package/utf8.h"

namespace {

// The code points of the UTF-8 text beyond ASCII; malformed sequences are skipped.
void Collect(const std::string& text, std::set<char32_t>& found) {
    for (std::size_t i = 0; i < text.size();) {
        const ostrel::Utf8Char next = ostrel::NextUtf8(text, i);
        if (next.Length == 0) {
            ++i;
            continue;
        }
        if (next.CodePoint >= 0x80) {
            found.insert(next.CodePoint);
        }
        i += next.Length;
    }
}

std::string Utf8(char32_t c) {
    std::string out;
    ostrel::AppendUtf8(out, c);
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
