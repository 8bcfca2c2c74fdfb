// The window manager: system menus and finding windows by class and caption.
#include "sim/ui/window_manager.h"

#include <algorithm>
#include <cstring>

#include "sim/core/machine.h"
#include "sim/ui/operator.h"
#include "sim/ui/window_detail.h"

namespace sim {

using namespace window_detail;

// ---------------------------------------------------------------------------------------
// The system menu: its handle is the window's handle with the lowest bit set.

win::HMENU WindowManager::GetSystemMenu(win::HWND window, win::BOOL revert) {
    // A window without WS_SYSMENU has no system menu, so this returns null. A non-zero revert
    // rebuilds the window's item list from DefaultSystemMenu and returns null instead of a handle.
    Window* w = FindOrFail(window);
    if (w == nullptr || (w->style & win::WS_SYSMENU) == 0) {
        return nullptr;
    }
    if (revert != 0) {
        w->menu = DefaultSystemMenu(*w);
        return nullptr;
    }
    // The menu handle is the window handle's key with bit 0 set. For example, a window keyed
    // 0x1000 gets menu 0x1001. Each menu function below clears that bit to find the window and
    // requires the bit to be set.
    return Handle<win::HMENU>(Key(window) | 1);
}

win::BOOL WindowManager::DeleteMenu(win::HMENU menu, win::UINT position, win::UINT flags) {
    // The bit-0 test that follows rejects any handle that did not come from GetSystemMenu, even if
    // clearing the bit happens to name a live window.
    Window* w = Find(Handle<win::HWND>(Key(menu) & ~std::uintptr_t{1}));
    if (w == nullptr || (Key(menu) & 1) == 0) {
        SetError(kErrorInvalidMenuHandle);
        return win::FALSE;
    }
    // The close-box state is taken before the removal. Deleting SC_CLOSE turns an enabled close
    // box into a disabled one, and the check after the erase detects that.
    const std::string before = CloseBox(*w);
    // With MF_BYPOSITION, position is an index into the item list. Otherwise it is a command id,
    // and the first item with that id is removed.
    if ((flags & win::MF_BYPOSITION) != 0) {
        if (position >= w->menu.size()) {
            SetError(1456); // ERROR_MENU_ITEM_NOT_FOUND
            return win::FALSE;
        }
        w->menu.erase(w->menu.begin() + position);
    } else {
        auto it =
            std::find_if(w->menu.begin(), w->menu.end(), [&](const MenuItem& m) { return m.id == position; });
        if (it == w->menu.end()) {
            SetError(1456);
            return win::FALSE;
        }
        w->menu.erase(it);
    }
    // Only a change the user could see is logged: the close box must differ from before and the
    // window must be visible.
    if (CloseBox(*w) != before && w->Visible()) {
        EventLog::Fields fields{{"window", Key(w->handle)}};
        AddText(fields, "caption", *w, w->text);
        fields["closeBox"] = CloseBox(*w);
        machine_.Log().Add("window-closebox", fields);
    }
    return win::TRUE;
}

win::BOOL WindowManager::EnableMenuItem(win::HMENU menu, win::UINT item, win::UINT flags) {
    Window* w = Find(Handle<win::HWND>(Key(menu) & ~std::uintptr_t{1}));
    if (w == nullptr || (Key(menu) & 1) == 0) {
        SetError(kErrorInvalidMenuHandle);
        // This returns -1 both for a bad handle and for a missing item, but only the bad handle
        // sets an error.
        return -1;
    }
    MenuItem* target = nullptr;
    if ((flags & win::MF_BYPOSITION) != 0) {
        target = item < w->menu.size() ? &w->menu[item] : nullptr;
    } else {
        // The loop does not stop at a match, so when ids repeat, the last item with that id is the
        // one changed.
        for (auto& m : w->menu) {
            if (m.id == item) {
                target = &m;
            }
        }
    }
    if (target == nullptr) {
        return -1;
    }
    // Only the MF_GRAYED and MF_DISABLED bits are replaced, and all other bits of the item are
    // kept. For example, if an item has MF_GRAYED and the call passes MF_BYCOMMAND alone, the bit
    // is cleared and MF_GRAYED is returned.
    const win::UINT previous = target->flags & (win::MF_GRAYED | win::MF_DISABLED);
    target->flags = (target->flags & ~(win::MF_GRAYED | win::MF_DISABLED)) |
                    (flags & (win::MF_GRAYED | win::MF_DISABLED));
    return static_cast<win::BOOL>(previous);
}

int WindowManager::GetMenuItemCount(win::HMENU menu) {
    Window* w = Find(Handle<win::HWND>(Key(menu) & ~std::uintptr_t{1}));
    if (w == nullptr || (Key(menu) & 1) == 0) {
        SetError(kErrorInvalidMenuHandle);
        return -1;
    }
    return static_cast<int>(w->menu.size());
}

win::UINT WindowManager::GetMenuItemID(win::HMENU menu, int position) {
    Window* w = Find(Handle<win::HWND>(Key(menu) & ~std::uintptr_t{1}));
    // An unknown window, a negative position or a position past the end gives 0xFFFFFFFF, and no
    // error is set.
    if (w == nullptr || position < 0 || static_cast<std::size_t>(position) >= w->menu.size()) {
        return 0xFFFFFFFF;
    }
    return w->menu[static_cast<std::size_t>(position)].id;
}

win::HWND WindowManager::FindWindow(win::LPCSTR className, win::LPCSTR windowName) {
    // The search covers top-level windows from the top of the z-order, with no starting window.
    return FindWindowEx(nullptr, nullptr, className, windowName);
}

win::HWND WindowManager::FindWindowEx(win::HWND parent, win::HWND after, win::LPCSTR className,
                                      win::LPCSTR windowName) {
    // Every top-level window on the desktop (the program's and other programs', shown or
    // not) or every child of `parent`, after `after`; class and caption compare without
    // regard to case.
    std::vector<win::HWND> candidates;
    if (parent == nullptr) {
        // The candidates are copied, so the search walks a fixed list of handles even if windows
        // change while it runs.
        candidates = zOrder_;
    } else if (const Window* p = FindOrFail(parent)) {
        candidates = p->children;
    } else {
        return nullptr;
    }
    auto it = candidates.begin();
    // A non-null after must be among the candidates, and the search resumes just past it. Passing
    // the previous result therefore steps through every match in order.
    if (after != nullptr) {
        it = std::find(candidates.begin(), candidates.end(), after);
        if (it == candidates.end()) {
            SetError(kErrorInvalidWindowHandle);
            return nullptr;
        }
        ++it;
    }
    for (; it != candidates.end(); ++it) {
        const Window* w = Find(*it);
        if (w == nullptr || w->destroying) {
            continue;
        }
        if (className != nullptr && Lower(className) != Lower(w->className)) {
            continue;
        }
        // Both texts as the system keeps them (in Unicode on the NT family), so a title is
        // found by the very text the program set, whatever became of its bytes.
        if (windowName != nullptr && Lower(StoredText(w->text)) != Lower(StoredText(windowName))) {
            continue;
        }
        return *it;
    }
    // No match, including an empty candidate list, sets the not-found error and returns null.
    SetError(kErrorFileNotFound);
    return nullptr;
}

win::DWORD WindowManager::GetWindowThreadProcessId(win::HWND window, win::DWORD* process) {
    const Window* w = FindOrFail(window);
    if (w == nullptr) {
        return 0;
    }
    // Windows of other programs report their own recorded process id; every window of the program
    // reports kProgramProcessId.
    if (process != nullptr) {
        *process = w->kind == Kind::Other ? w->process : kProgramProcessId;
    }
    return w->thread;
}

win::HWND WindowManager::AddOtherWindow(const OtherWindow& other) {
    auto w = std::make_unique<Window>();
    w->handle = NewHandle();
    w->kind = Kind::Other;
    w->className = other.className;
    w->text = other.caption;
    // Every window of another program has a caption and a system menu, and so a close box. It is
    // shown only when other.visible is set.
    w->style = win::WS_POPUP | win::WS_CAPTION | win::WS_SYSMENU | (other.visible ? win::WS_VISIBLE : 0u);
    w->exStyle = other.topmost ? win::WS_EX_TOPMOST : 0u;
    w->process = other.process;
    w->x = other.x;
    w->y = other.y;
    w->width = other.width;
    w->height = other.height;
    w->menu = DefaultSystemMenu(*w);
    const win::HWND handle = Keep(std::move(w));
    // A new window starts at the top of its band: above all plain windows, or above the topmost
    // ones when other.topmost is set.
    Restack(handle, win::HWND_TOP);
    return handle;
}

} // namespace sim
