// kernel32's text conversion of the simulated PC: 8-bit text in the system's ANSI code page
// (or a code page named) to UTF-16 and back, over sim/os/code_page.
#include <algorithm>
#include <cstring>

#include "sim/core/machine.h"
#include "sim/os/code_page.h"

namespace sim {

namespace {

// The code pages the machine knows: the system's own (CP_ACP or its number), 1252, 932, 950.
int Known(win::UINT codePage, int ansiCodePage) {
    if (codePage == win::CP_ACP) {
        return ansiCodePage;
    }
    return codePage == 1252 || codePage == 932 || codePage == 950 ? static_cast<int>(codePage) : 0;
}

} // namespace

int Machine::MultiByteToWideChar(win::UINT codePage, win::DWORD flags, win::LPCSTR text, int length,
                                 win::LPWSTR wide, int wideLength) {
    const int page = Known(codePage, facts_.ansiCodePage);
    if (page == 0 || flags != 0 || text == nullptr || length == 0 || length < -1 || wideLength < 0 ||
        (wideLength > 0 && wide == nullptr)) {
        SetLastError(win::ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Length -1: up to and including the terminating zero.
    const std::size_t size = length == -1 ? std::strlen(text) + 1 : static_cast<std::size_t>(length);
    const std::u16string units = AnsiToUnicode(std::string_view(text, size), page);
    const auto needed = static_cast<int>(units.size());
    if (wideLength == 0) {
        return needed;
    }
    if (wideLength < needed) {
        SetLastError(win::ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    for (std::size_t i = 0; i < units.size(); ++i) {
        wide[i] = static_cast<win::WCHAR>(units[i]);
    }
    return needed;
}

int Machine::WideCharToMultiByte(win::UINT codePage, win::DWORD flags, win::LPCWSTR wide, int wideLength,
                                 win::LPSTR text, int length, win::LPCSTR defaultChar,
                                 win::BOOL* usedDefault) {
    const int page = Known(codePage, facts_.ansiCodePage);
    if (page == 0 || flags != 0 || wide == nullptr || wideLength == 0 || wideLength < -1 || length < 0 ||
        (length > 0 && text == nullptr) || defaultChar != nullptr) {
        // A default character of the caller's own is not offered: nothing in the program asks for one.
        SetLastError(win::ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string units;
    for (int i = 0; wideLength == -1 ? true : i < wideLength; ++i) {
        units += static_cast<char16_t>(wide[i]);
        if (wideLength == -1 && wide[i] == 0) {
            break;
        }
    }
    const std::string bytes = UnicodeToAnsi(units, page);
    if (usedDefault != nullptr) {
        // A '?' that did not come from a question mark stands for a character without bytes.
        std::size_t questionMarks = 0;
        for (const char16_t c : units) {
            questionMarks += c == u'?' ? 1 : 0;
        }
        const auto given = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '?'));
        *usedDefault = given > questionMarks ? win::TRUE : win::FALSE;
    }
    const auto needed = static_cast<int>(bytes.size());
    if (length == 0) {
        return needed;
    }
    if (length < needed) {
        SetLastError(win::ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(text, bytes.data(), bytes.size());
    return needed;
}

} // namespace sim
