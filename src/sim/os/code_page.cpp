#include "sim/os/code_page.h"

#include <algorithm>
#include <array>
#include <optional>

#include <iconv.h>

namespace sim {

namespace {

bool DoubleByte(int codePage) {
    return codePage == 932 || codePage == 950;
}

bool IsLead(int codePage, unsigned char b) {
    if (codePage == 932) {
        return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    }
    return codePage == 950 && b >= 0x81 && b <= 0xFE;
}

// The trail bytes a code page accepts after a lead byte, and a trail's place among them.
std::optional<int> TrailIndex(int codePage, unsigned char t) {
    if (t >= 0x40 && t <= 0x7E) {
        return t - 0x40;
    }
    if (codePage == 932 && t >= 0x80 && t <= 0xFC) {
        return 63 + (t - 0x80);
    }
    if (codePage == 950 && t >= 0xA1 && t <= 0xFE) {
        return 63 + (t - 0xA1);
    }
    return std::nullopt;
}

int TrailCount(int codePage) {
    return codePage == 932 ? 188 : 157;
}

// The user-defined ranges and the private use code points the system gives them, in this
// order: 932 F040..F9FC from U+E000; 950 FA40..FEFE from U+E000, 8E40..A0FE from U+E311,
// 8140..8DFE from U+EEB8 and C6A1..C8FE from U+F6B1. A range runs lead by lead, each lead
// with every trail byte (the first lead from `firstTrail` on).
struct UserRange {
    int codePage;
    unsigned char firstLead;
    unsigned char lastLead;
    unsigned char firstTrail;
    char16_t first;
};
constexpr std::array<UserRange, 5> kUserRanges{{{932, 0xF0, 0xF9, 0x40, 0xE000},
                                                {950, 0xFA, 0xFE, 0x40, 0xE000},
                                                {950, 0x8E, 0xA0, 0x40, 0xE311},
                                                {950, 0x81, 0x8D, 0x40, 0xEEB8},
                                                {950, 0xC6, 0xC8, 0xA1, 0xF6B1}}};

// The trail byte at place `index` among a code page's trail bytes.
unsigned char TrailByte(int codePage, int index) {
    return static_cast<unsigned char>(index < 63 ? 0x40 + index
                                                 : (codePage == 932 ? 0x80 : 0xA1) + index - 63);
}

std::optional<char16_t> UserDefinedUnit(int codePage, unsigned char lead, unsigned char trail) {
    const auto trailIndex = TrailIndex(codePage, trail);
    for (const UserRange& r : kUserRanges) {
        if (r.codePage == codePage && trailIndex && lead >= r.firstLead && lead <= r.lastLead) {
            const int offset = (lead - r.firstLead) * TrailCount(codePage) + *trailIndex -
                               *TrailIndex(codePage, r.firstTrail);
            if (offset >= 0) {
                return static_cast<char16_t>(r.first + offset);
            }
        }
    }
    return std::nullopt;
}

// Single bytes a double-byte code page gives no character of its own but keeps, through
// code points of the private use area (0x80 through U+0080).
struct KeptByte {
    int codePage;
    unsigned char byte;
    char16_t unit;
};
constexpr std::array<KeptByte, 7> kKeptBytes{{{932, 0x80, 0x0080},
                                              {932, 0xA0, 0xF8F0},
                                              {932, 0xFD, 0xF8F1},
                                              {932, 0xFE, 0xF8F2},
                                              {932, 0xFF, 0xF8F3},
                                              {950, 0x80, 0x0080},
                                              {950, 0xFF, 0xF8F8}}};

// The five bytes 1252 assigns no character keep their value as C1 control characters.
bool Unassigned1252(unsigned char b) {
    return b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
}

class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (Usable()) {
            iconv_close(cd_);
        }
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool Usable() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    // The whole input converted, or nothing when any of it does not convert.
    std::optional<std::string> Convert(std::string_view input) {
        if (!Usable()) {
            return std::nullopt;
        }
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(input.data());
        std::size_t inLeft = input.size();
        std::array<char, 16> buffer{};
        char* out = buffer.data();
        std::size_t outLeft = buffer.size();
        if (iconv(cd_, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0) {
            return std::nullopt;
        }
        return std::string(buffer.data(), static_cast<std::size_t>(out - buffer.data()));
    }

private:
    iconv_t cd_;
};

std::string PageName(int codePage) {
    return "CP" + std::to_string(codePage);
}

// A user-defined character back to its pair (the private use area, as AnsiToUnicode gives it).
std::optional<std::string> UserDefinedPair(int codePage, char16_t c) {
    for (const UserRange& r : kUserRanges) {
        const int skipped = r.codePage == codePage ? *TrailIndex(codePage, r.firstTrail) : 0;
        const int size = (r.lastLead - r.firstLead + 1) * TrailCount(codePage) - skipped;
        const int offset = c - r.first;
        if (r.codePage == codePage && offset >= 0 && offset < size) {
            const int place = offset + skipped;
            return std::string{static_cast<char>(r.firstLead + place / TrailCount(codePage)),
                               static_cast<char>(TrailByte(codePage, place % TrailCount(codePage)))};
        }
    }
    return std::nullopt;
}

} // namespace

std::u16string AnsiToUnicode(std::string_view bytes, int codePage) {
    Converter decode("UTF-16LE", PageName(codePage).c_str());
    const auto unit = [&](std::string_view piece) -> std::optional<char16_t> {
        const auto utf16 = decode.Convert(piece);
        if (!utf16 || utf16->size() != 2) {
            return std::nullopt;
        }
        return static_cast<char16_t>(static_cast<unsigned char>((*utf16)[0]) |
                                     (static_cast<unsigned char>((*utf16)[1]) << 8));
    };
    std::u16string out;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            out += static_cast<char16_t>(b);
            ++i;
            continue;
        }
        if (DoubleByte(codePage) && IsLead(codePage, b)) {
            const auto trail = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
            const auto trailIndex = TrailIndex(codePage, trail);
            if (!trailIndex) {
                out += u'?'; // a lead byte without its trail byte; the next byte stands alone
                ++i;
                continue;
            }
            if (auto c = unit(bytes.substr(i, 2))) {
                out += *c;
            } else if (auto user = UserDefinedUnit(codePage, b, trail)) {
                out += *user;
            } else {
                out += u'?';
            }
            i += 2;
            continue;
        }
        if (auto c = unit(bytes.substr(i, 1))) {
            out += *c;
        } else {
            char16_t kept = codePage == 1252 && Unassigned1252(b) ? static_cast<char16_t>(b) : u'?';
            for (const auto& k : kKeptBytes) {
                if (k.codePage == codePage && k.byte == b) {
                    kept = k.unit;
                }
            }
            out += kept;
        }
        ++i;
    }
    return out;
}

std::string UnicodeToAnsi(std::u16string_view text, int codePage) {
    Converter encode(PageName(codePage).c_str(), "UTF-16LE");
    std::string out;
    for (const char16_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        if (codePage == 1252 && c < 0x100 && Unassigned1252(static_cast<unsigned char>(c))) {
            out += static_cast<char>(c);
            continue;
        }
        const auto kept = std::find_if(kKeptBytes.begin(), kKeptBytes.end(), [&](const KeptByte& k) {
            return k.codePage == codePage && k.unit == c;
        });
        if (kept != kKeptBytes.end()) {
            out += static_cast<char>(kept->byte);
            continue;
        }
        if (auto pair = UserDefinedPair(codePage, c)) {
            out += *pair;
            continue;
        }
        const char units[2] = {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
        const auto bytes = encode.Convert(std::string_view(units, 2));
        out += bytes ? *bytes : std::string("?");
    }
    return out;
}

std::string AnsiRoundTrip(std::string_view bytes, int codePage) {
    if (std::all_of(bytes.begin(), bytes.end(),
                    [](char b) { return static_cast<unsigned char>(b) < 0x80; })) {
        return std::string(bytes);
    }
    return UnicodeToAnsi(AnsiToUnicode(bytes, codePage), codePage);
}

} // namespace sim
