// The window manager: fonts, device contexts and text metrics.
#include "sim/ui/window_manager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sim/core/machine.h"
#include "sim/ui/operator.h"
#include "sim/ui/window_detail.h"

namespace sim {

using namespace window_detail;

// ---------------------------------------------------------------------------------------
// Fonts, device contexts and text metrics.

win::HFONT WindowManager::CreateFontIndirect(const win::LOGFONTA* font) {
    if (font == nullptr) {
        SetError(win::ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const auto handle = nextFont_;
    nextFont_ += 4;
    fonts_[handle] = *font;
    return Handle<win::HFONT>(handle);
}

win::BOOL WindowManager::DeleteObject(win::HGDIOBJ object) {
    if (object == stockFont_ || fonts_.erase(Key(object)) == 0) {
        return win::FALSE;
    }
    return win::TRUE;
}

win::HDC WindowManager::GetDC(win::HWND window) {
    if (window != nullptr && FindOrFail(window) == nullptr) {
        return nullptr;
    }
    const auto handle = nextDc_;
    nextDc_ += 4;
    dcs_[handle] = DeviceContext{stockFont_};
    return Handle<win::HDC>(handle);
}

int WindowManager::ReleaseDC(win::HWND window, win::HDC dc) {
    (void)window;
    return dcs_.erase(Key(dc)) != 0 ? 1 : 0;
}

win::HGDIOBJ WindowManager::SelectObject(win::HDC dc, win::HGDIOBJ object) {
    auto it = dcs_.find(Key(dc));
    if (it == dcs_.end() || fonts_.count(Key(object)) == 0) {
        SetError(win::ERROR_INVALID_HANDLE);
        return nullptr;
    }
    win::HGDIOBJ previous = it->second.font;
    it->second.font = object;
    return previous;
}

win::COLORREF WindowManager::SetTextColor(win::HDC dc, win::COLORREF color) {
    auto it = dcs_.find(Key(dc));
    if (it == dcs_.end()) {
        SetError(win::ERROR_INVALID_HANDLE);
        return win::CLR_INVALID;
    }
    const win::COLORREF previous = it->second.textColor;
    it->second.textColor = color;
    return previous;
}

// An icon made from one image of an icon file: a 40-byte bitmap header, the colour table,
// the colour rows and the mask rows (one bit per pixel), rows padded to 32 bits; the
// header's height counts both halves. Like the system, it refuses an image whose bytes end
// before what its header describes. The headless screen keeps no pixels; it names the icon
// by its size and a fingerprint of its bytes (FNV-1a), so that the log tells pictures apart.
win::HICON WindowManager::CreateIcon(const win::BYTE* bits, win::DWORD size) {
    constexpr win::DWORD kHeaderSize = 40;
    const auto word = [&](win::DWORD at) { return static_cast<win::DWORD>(bits[at] | bits[at + 1] << 8); };
    const auto dword = [&](win::DWORD at) { return word(at) | word(at + 2) << 16; };
    if (bits == nullptr || size < kHeaderSize || dword(0) != kHeaderSize) {
        SetError(win::ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::uint64_t width = dword(4);
    const std::uint64_t height = dword(8) / 2;
    const std::uint64_t bitCount = word(14);
    const std::uint64_t colours =
        dword(32) != 0 ? dword(32) : (bitCount <= 8 ? std::uint64_t{1} << bitCount : 0);
    const auto rowBytes = [&](std::uint64_t bitsPerPixel) { return (width * bitsPerPixel + 31) / 32 * 4; };
    const std::uint64_t needed = kHeaderSize + 4 * colours + (rowBytes(bitCount) + rowBytes(1)) * height;
    if (width == 0 || height == 0 || width > 256 || height > 256 || bitCount == 0 || bitCount > 32 ||
        size < needed) {
        SetError(win::ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::uint32_t fingerprint = 2166136261u;
    for (win::DWORD i = 0; i < size; ++i) {
        fingerprint = (fingerprint ^ bits[i]) * 16777619u;
    }
    char name[48];
    std::snprintf(name, sizeof name, "%ux%u #%08x", static_cast<unsigned>(dword(4)),
                  static_cast<unsigned>(dword(8) / 2), static_cast<unsigned>(fingerprint));
    const auto handle = nextIcon_;
    nextIcon_ += 4;
    icons_[handle] = name;
    return Handle<win::HICON>(handle);
}

std::string WindowManager::PictureName(win::UINT type, win::LPARAM image) const {
    if (type == win::IMAGE_ICON) {
        auto it = icons_.find(static_cast<std::uintptr_t>(image));
        return it != icons_.end() ? it->second : "unknown icon";
    }
    return "bitmap";
}

// A static or button takes a new picture (STM_SETIMAGE, BM_SETIMAGE) and shows it.
win::LRESULT WindowManager::SetImage(Window& w, win::UINT type, win::LPARAM image) {
    const win::LPARAM previous = w.image;
    w.image = image;
    w.picture = image != 0 ? PictureName(type, image) : std::string();
    if (previous != image) {
        Changed(w, "picture", image != 0 ? EventLog::Fields(w.picture) : EventLog::Fields(false));
    }
    return previous;
}

win::BOOL WindowManager::DestroyIcon(win::HICON icon) {
    if (icons_.erase(Key(icon)) == 0) {
        SetError(win::ERROR_INVALID_HANDLE);
        return win::FALSE;
    }
    return win::TRUE;
}

// A static draws its text in the colour its parent sets on the device context when asked
// with WM_CTLCOLORSTATIC, as the system's static control does when it paints.
win::COLORREF WindowManager::TextColorOf(Window& w) {
    if (w.kind != Kind::Static || !w.Child() || w.parent == nullptr) {
        return 0;
    }
    const win::HDC dc = GetDC(w.handle);
    Call(w.parent, win::WM_CTLCOLORSTATIC, reinterpret_cast<win::WPARAM>(dc),
         reinterpret_cast<win::LPARAM>(w.handle));
    const win::COLORREF color = dcs_[Key(dc)].textColor;
    ReleaseDC(w.handle, dc);
    return color;
}

void WindowManager::LogColorChange(Window& w) {
    const win::COLORREF color = TextColorOf(w);
    if (color == w.loggedColor) {
        return;
    }
    w.loggedColor = color;
    Changed(w, "color", ColorText(color));
}

LogFontMetrics WindowManager::MetricsOf(win::HDC dc) const {
    auto it = dcs_.find(Key(dc));
    win::LOGFONTA font = DefaultFont();
    if (it != dcs_.end()) {
        auto f = fonts_.find(Key(it->second.font));
        if (f != fonts_.end()) {
            font = f->second;
        }
    }
    return MetricsFor(font, AnsiCodePage());
}

win::BOOL WindowManager::GetTextExtentPoint32(win::HDC dc, win::LPCSTR text, int length, win::SIZE* size) {
    if (dcs_.count(Key(dc)) == 0 || size == nullptr || (text == nullptr && length > 0) || length < 0) {
        SetError(win::ERROR_INVALID_PARAMETER);
        return win::FALSE;
    }
    const LogFontMetrics m = MetricsOf(dc);
    size->cx = LineWidth(m, std::string_view(text != nullptr ? text : "", static_cast<std::size_t>(length)),
                         false, false);
    size->cy = m.lineHeight;
    return win::TRUE;
}

win::BOOL WindowManager::GetTextMetrics(win::HDC dc, win::TEXTMETRICA* metrics) {
    if (dcs_.count(Key(dc)) == 0 || metrics == nullptr) {
        SetError(win::ERROR_INVALID_PARAMETER);
        return win::FALSE;
    }
    const LogFontMetrics m = MetricsOf(dc);
    *metrics = win::TEXTMETRICA{};
    metrics->tmHeight = m.lineHeight;
    metrics->tmInternalLeading = m.lineHeight - m.emHeight;
    metrics->tmAscent = m.lineHeight * 4 / 5;
    metrics->tmDescent = m.lineHeight - metrics->tmAscent;
    metrics->tmAveCharWidth = m.charWidth;
    metrics->tmMaxCharWidth = 2 * m.charWidth;
    metrics->tmWeight = m.bold ? win::FW_BOLD : win::FW_NORMAL;
    metrics->tmLastChar = 0xFF;
    metrics->tmBreakChar = ' ';
    metrics->tmDefaultChar = '?';
    return win::TRUE;
}

int WindowManager::DrawText(win::HDC dc, win::LPCSTR text, int length, win::RECT* rect, win::UINT format) {
    if (dcs_.count(Key(dc)) == 0 || rect == nullptr || text == nullptr) {
        SetError(win::ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::size_t n = length < 0 ? std::strlen(text) : static_cast<std::size_t>(length);
    const LogFontMetrics m = MetricsOf(dc);
    const TextExtent extent = MeasureText(m, std::string_view(text, n), format, rect->right - rect->left);
    if ((format & win::DT_CALCRECT) != 0) {
        // As DrawText does: wrapped text of several lines keeps the width it was given
        // (growing only for a word wider than that); one line is measured exactly.
        const bool keepWidth = (format & win::DT_WORDBREAK) != 0 && extent.lines > 1;
        rect->right =
            keepWidth ? std::max(rect->right, rect->left + extent.width) : rect->left + extent.width;
        rect->bottom = rect->top + extent.height;
    }
    return extent.height;
}

// ---------------------------------------------------------------------------------------
// Inspection.

std::vector<win::HWND> WindowManager::TopLevelWindows() const {
    return zOrder_;
}

std::vector<win::HWND> WindowManager::Children(win::HWND window) const {
    const Window* w = Find(window);
    return w != nullptr ? w->children : std::vector<win::HWND>{};
}

std::string WindowManager::ClassOf(win::HWND window) const {
    const Window* w = Find(window);
    return w != nullptr ? w->className : std::string{};
}

std::string WindowManager::RawText(win::HWND window) const {
    const Window* w = Find(window);
    return w != nullptr ? w->text : std::string{};
}

std::string WindowManager::Text(win::HWND window) const {
    const Window* w = Find(window);
    return w != nullptr ? Decode(*w, w->text) : std::string{};
}

win::HWND WindowManager::FindControl(win::HWND topLevel, const std::string& name) {
    std::vector<win::HWND> pending = Children(topLevel);
    for (std::size_t i = 0; i < pending.size(); ++i) {
        if (ControlName(pending[i]) == name) {
            return pending[i];
        }
        const auto more = Children(pending[i]);
        pending.insert(pending.end(), more.begin(), more.end());
    }
    return nullptr;
}

win::RECT WindowManager::Bounds(win::HWND window) const {
    const Window* w = Find(window);
    return w != nullptr ? win::RECT{w->x, w->y, w->x + w->width, w->y + w->height} : win::RECT{};
}

win::DWORD WindowManager::Style(win::HWND window) const {
    const Window* w = Find(window);
    return w != nullptr ? w->style : 0;
}

win::DWORD WindowManager::ExStyle(win::HWND window) const {
    const Window* w = Find(window);
    return w != nullptr ? w->exStyle : 0;
}

win::HWND WindowManager::Owner(win::HWND window) const {
    const Window* w = Find(window);
    return w != nullptr ? w->owner : nullptr;
}

std::vector<std::string> WindowManager::Items(win::HWND comboBox) const {
    const Window* w = Find(comboBox);
    return w != nullptr ? w->items : std::vector<std::string>{};
}

int WindowManager::Selection(win::HWND comboBox) const {
    const Window* w = Find(comboBox);
    return w != nullptr ? w->selection : -1;
}

int WindowManager::Position(win::HWND progressBar) const {
    const Window* w = Find(progressBar);
    return w != nullptr ? w->position : 0;
}

std::vector<win::UINT> WindowManager::SystemMenuItems(win::HWND window) const {
    std::vector<win::UINT> ids;
    if (const Window* w = Find(window)) {
        for (const auto& m : w->menu) {
            ids.push_back(m.id);
        }
    }
    return ids;
}

const win::LOGFONTA* WindowManager::FontOf(win::HWND window) const {
    const Window* w = Find(window);
    if (w == nullptr || w->font == nullptr) {
        return nullptr;
    }
    auto it = fonts_.find(Key(w->font));
    return it != fonts_.end() ? &it->second : nullptr;
}

} // namespace sim
