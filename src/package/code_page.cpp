// UTF-8 to the language's code page and back through the tables made at build time.
#include <algorithm>
#include <span>
#include <stdexcept>

#include "package/code_page.h"
#include "package/texts.h"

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
        return std::string(utf8);
    }
    const auto table = TableOf(language);
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (length == 0 || i + length > utf8.size()) {
            Unconvertible(utf8);
        }
        char32_t c = lead & (0x3F >> (length - 1));
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0) != 0x80) {
                Unconvertible(utf8);
            }
            c = (c << 6) | (next & 0x3F);
        }
        const auto it = std::lower_bound(table.begin(), table.end(), c,
                                         [](const CodePageEntry& e, char32_t v) { return e.CodePoint < v; });
        if (it == table.end() || it->CodePoint != c) {
            Unconvertible(utf8);
        }
        out.append(reinterpret_cast<const char*>(it->Bytes), it->Length);
        i += length;
    }
    return out;
}

std::string FromCodePage(std::string_view bytes, TextLanguage language) {
    if (language == TextLanguage::English) {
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
        const char32_t c = found->CodePoint;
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
        i += found->Length;
    }
    return out;
}

} // namespace ostrel
