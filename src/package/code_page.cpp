// UTF-8 to the language's code page and back through the tables made at build time.
#include <algorithm>
#include <span>
#include <stdexcept>

#include "package/code_page.h"
#include "package/texts.h"
#include "package/utf8.h"

namespace ostrel {

namespace {

std::span<const CodePageEntry> TableOf(TextLanguage language) {
    return language == TextLanguage::Chinese ? std::span(Big5Table, Big5TableSize)
                                             : std::span(ShiftJisTable, ShiftJisTableSize);
}

[[noreturn]] void Unconvertible(std::string_view text) {
    throw std::runtime_error("text cannot be converted to the code page: " + std::string(text));
}

} // namespace

std::string ToCodePage(std::string_view utf8, TextLanguage language) {
    if (language == TextLanguage::English) {
        RequireAscii(utf8);
        return std::string(utf8);
    }
    const auto table = TableOf(language);
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const Utf8Char next = NextUtf8(utf8, i);
        if (next.Length == 0) {
            Unconvertible(utf8);
        }
        const char32_t c = next.CodePoint;
        i += next.Length;
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        const auto it = std::lower_bound(table.begin(), table.end(), c,
                                         [](const CodePageEntry& e, char32_t v) { return e.CodePoint < v; });
        if (it == table.end() || it->CodePoint != c) {
            Unconvertible(utf8);
        }
        out.append(reinterpret_cast<const char*>(it->Bytes), it->Length);
    }
    return out;
}

std::string FromCodePage(std::string_view bytes, TextLanguage language) {
    if (language == TextLanguage::English) {
        RequireAscii(bytes);
        return std::string(bytes);
    }
    const auto table = TableOf(language);
    std::string out;
    for (std::size_t i = 0; i < bytes.size();) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            out += bytes[i++];
            continue;
        }
        const CodePageEntry* found = nullptr;
        for (const CodePageEntry& e : table) {
            if (i + e.Length <= bytes.size() &&
                std::equal(e.Bytes, e.Bytes + e.Length, bytes.begin() + i,
                           [](std::uint8_t a, char b) { return a == static_cast<unsigned char>(b); })) {
                found = &e;
                break;
            }
        }
        if (found == nullptr) {
            throw std::runtime_error("bytes not in the program's code-page table");
        }
        AppendUtf8(out, found->CodePoint);
        i += found->Length;
    }
    return out;
}

} // namespace ostrel
