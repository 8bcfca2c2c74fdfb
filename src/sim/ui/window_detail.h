// Small helpers shared by the window manager's sources.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "win/types.h"

namespace sim::window_detail {

inline constexpr win::DWORD kErrorFileNotFound = 2;
inline constexpr win::DWORD kErrorInvalidWindowHandle = 1400;
inline constexpr win::DWORD kErrorInvalidMenuHandle = 1401;
inline constexpr win::DWORD kErrorCannotFindClass = 1407;
inline constexpr win::DWORD kErrorClassAlreadyExists = 1410;
inline constexpr int kScreenWidth = 1024;
inline constexpr int kScreenHeight = 768;
inline constexpr int kCaptionHeight = 19;
inline constexpr std::size_t kNameLength = 64;

// A colour as the log names it: "#RRGGBB".
inline std::string ColorText(win::COLORREF color) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", static_cast<unsigned>(color & 0xFF),
                  static_cast<unsigned>((color >> 8) & 0xFF), static_cast<unsigned>((color >> 16) & 0xFF));
    return text;
}

inline std::string Lower(std::string s) {
    for (auto& c : s) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return s;
}

inline std::uintptr_t Key(const void* handle) {
    return reinterpret_cast<std::uintptr_t>(handle);
}

template <class H> H Handle(std::uintptr_t value) {
    return reinterpret_cast<H>(value);
}

inline win::LOGFONTA DefaultFont() {
    win::LOGFONTA font{};
    font.lfHeight = -11;
    font.lfWeight = win::FW_NORMAL;
    font.lfCharSet = win::DEFAULT_CHARSET;
    std::strcpy(font.lfFaceName, "MS Sans Serif");
    return font;
}

} // namespace sim::window_detail
