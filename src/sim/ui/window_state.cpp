// The window manager: what a window shows, its visible state, and what the log records of it.
#include "sim/ui/window_manager.h"

#include <algorithm>
#include <cstring>

#include "sim/core/machine.h"
#include "sim/os/code_page.h"
#include "sim/ui/operator.h"
#include "sim/ui/window_detail.h"

namespace sim {

using namespace window_detail;

// ---------------------------------------------------------------------------------------
// State, text and the log.

int WindowManager::CodePageOf(const Window& w) const {
    // The NT family turns an ANSI text into Unicode with the system's ANSI code page when it
    // is stored, whatever the font; on the 9x family the bytes reach the font, whose
    // character set decides how they are drawn.
    const bool ntFamily = machine_.Facts().platformId == win::VER_PLATFORM_WIN32_NT;
    // On the 9x family, a child with a font takes the code page of that font's lfCharSet. A child
    // without a font, and every top-level window, uses the system ANSI code page.
    if (w.Child() && !ntFamily) {
        if (const win::LOGFONTA* font = FontOf(w.handle)) {
            return sim::CodePageOf(font->lfCharSet, AnsiCodePage());
        }
    }
    // Captions and message texts are drawn in the system's own font and code page.
    return AnsiCodePage();
}

void WindowManager::SetAnsiCodePage(int codePage) {
    // Every later StoredText, Decode and logged text reads this value, so texts already stored are
    // interpreted anew from then on.
    machine_.Facts().ansiCodePage = codePage;
}

int WindowManager::AnsiCodePage() const {
    return machine_.Facts().ansiCodePage;
}

std::string WindowManager::StoredText(const std::string& bytes) const {
    // The NT family keeps window texts in Unicode: what an 8-bit function sets comes back
    // through the system's ANSI code page, and text of another code page may not survive.
    // The 9x family keeps the bytes as they were set.
    if (machine_.Facts().platformId != win::VER_PLATFORM_WIN32_NT) {
        return bytes;
    }
    // On the NT family the bytes pass through Unicode and back, so FindWindowEx compares titles as
    // the system would hold them rather than as raw bytes.
    return AnsiRoundTrip(bytes, AnsiCodePage());
}

std::string WindowManager::Decode(const Window& w, const std::string& bytes) const {
    return DecodeText(bytes, CodePageOf(w));
}

void WindowManager::AddText(EventLog::Fields& fields, const char* key, const Window& w,
                            const std::string& bytes) const {
    AddTextIn(fields, key, bytes, CodePageOf(w));
}

void WindowManager::AddTextIn(EventLog::Fields& fields, const char* key, const std::string& bytes,
                              int codePage) {
    fields[key] = DecodeText(bytes, codePage);
    // ASCII text is logged only decoded. Any other text also gets a key_hex field with its raw
    // bytes, so a decoding can be checked against them.
    if (!IsAscii(bytes)) {
        fields[std::string(key) + "_hex"] = HexBytes(bytes);
    }
}

void WindowManager::StoreText(Window& w, const std::string& text) {
    // Setting the same text again counts no change and logs nothing.
    if (w.text == text) {
        return;
    }
    w.text = text;
    // A top-level caption is logged at once, but only while the window is visible. A hidden
    // window's new caption is stored without an event and appears in the snapshot logged when the
    // window is shown.
    if (!w.Child()) {
        if (w.Visible()) {
            EventLog::Fields fields{{"window", Key(w.handle)}, {"class", w.className}};
            AddText(fields, "caption", w, text);
            machine_.Log().Add("window-text", fields);
            w.lastChange = ++changes_;
            unansweredSince_.reset();
        }
        return;
    }
    // The most frequent change (a label that shows progress): its event is put together
    // only when the log is read.
    LogControlChange(w, false, [text, codePage = CodePageOf(w)](EventLog::Fields& fields) {
        AddTextIn(fields, "text", text, codePage);
    });
}

void WindowManager::Changed(Window& w, const char* what, const EventLog::Fields& value) {
    // A null what with a non-object value counts as a change with no event. A null what with an
    // object merges the object's members into the event. A name logs the value under that name.
    if (what == nullptr && !value.is_object()) {
        LogControlChange(w, false, nullptr); // counted as a change, not logged
        return;
    }
    // A change of visibility is passed on even when the control is no longer shown to the user, so
    // hiding a control still gets an event.
    const bool visibility = what != nullptr && std::strcmp(what, "visible") == 0;
    LogControlChange(w, visibility,
                     [name = std::string(what != nullptr ? what : ""), value](EventLog::Fields& fields) {
                         if (!name.empty()) {
                             fields[name] = value;
                             return;
                         }
                         for (const auto& [k, v] : value.items()) {
                             fields[k] = v;
                         }
                     });
}

void WindowManager::LogControlChange(Window& w, bool visibility, ChangeFields add) {
    Window* top = TopLevelOf(w.handle);
    // Nothing counts unless the control is shown to the user, or the change is of its visibility.
    // Its top-level window must also be visible.
    if (top == nullptr || (!ShownToUser(w) && !visibility)) {
        return;
    }
    if (!top->Visible()) {
        return;
    }
    // changes_ numbers every counted change, and the top-level window keeps the number of its
    // latest one. Only a change in an enabled window clears unansweredSince_.
    top->lastChange = ++changes_;
    if (top->Enabled()) {
        unansweredSince_.reset();
    }
    // A null add comes from Changed for a change that is counted but not logged.
    if (!add) {
        return;
    }
    // Everything the event shows is taken now, by value: the window and control change later.
    machine_.Log().AddLater("control", [window = top->text, windowCodePage = CodePageOf(*top),
                                        control = ControlName(w.handle), className = w.className,
                                        add = std::move(add)](EventLog::Fields& fields) {
        AddTextIn(fields, "window", window, windowCodePage);
        fields["control"] = control;
        fields["class"] = className;
        add(fields);
    });
}

std::string WindowManager::ControlName(win::HWND window) {
    Window* w = Find(window);
    if (w == nullptr) {
        return {};
    }
    if (!w->builtInName.empty()) {
        return w->builtInName;
    }
    // The name is looked up in this order: builtInName, then the control's own WM_GETCONTROLNAME
    // for a registered class, then its parent's, and otherwise empty. wParam carries the control's
    // handle so a parent can tell which child is asked. A result above 0 means the zeroed buffer
    // was filled.
    char name[kNameLength] = {};
    const auto asked = reinterpret_cast<win::WPARAM>(window);
    const auto buffer = reinterpret_cast<win::LPARAM>(name);
    if (w->kind == Kind::Registered && Call(window, win::WM_GETCONTROLNAME, asked, buffer) > 0) {
        return name;
    }
    if (w->Child() && Call(w->parent, win::WM_GETCONTROLNAME, asked, buffer) > 0) {
        return name;
    }
    return {};
}

EventLog::Fields WindowManager::ControlFields(Window& c) {
    EventLog::Fields f = EventLog::Fields::object();
    f["name"] = ControlName(c.handle);
    f["class"] = c.className;
    // A combo box with a selection logs the selected item as its text; with no selection (a
    // negative value) it logs its window text.
    AddText(f, "text", c,
            c.kind == Kind::ComboBox && c.selection >= 0 ? c.items[static_cast<std::size_t>(c.selection)]
                                                         : c.text);
    if (!c.Enabled()) {
        f["disabled"] = true;
    }
    if (c.image != 0) {
        f["picture"] = c.picture;
    }
    // A static's text colour, when it is not the default black.
    c.loggedColor = TextColorOf(c);
    if (c.loggedColor != 0) {
        f["color"] = ColorText(c.loggedColor);
    }
    if (c.kind == Kind::ComboBox) {
        auto items = EventLog::Fields::array();
        for (const auto& item : c.items) {
            items.push_back(Decode(c, item));
        }
        f["items"] = items;
        f["selection"] = c.selection;
    }
    if (c.kind == Kind::Progress) {
        f["position"] = c.position;
        // The range is logged only when it differs from 0 to 100.
        if (c.low != 0 || c.high != 100) {
            f["range"] = {c.low, c.high};
        }
    }
    return f;
}

EventLog::Fields WindowManager::Snapshot(Window& w) {
    EventLog::Fields f{{"window", Key(w.handle)}, {"class", w.className}};
    AddText(f, "caption", w, w.text);
    f["owner"] = w.owner != nullptr ? nlohmann::ordered_json(Key(w.owner)) : nlohmann::ordered_json(nullptr);
    f["topmost"] = (w.exStyle & win::WS_EX_TOPMOST) != 0;
    f["closeBox"] = CloseBox(w);
    auto controls = EventLog::Fields::array();
    // This walks the descendants breadth-first. A hidden control is skipped together with
    // everything below it, so the list shows only what is on screen.
    std::vector<win::HWND> pending(w.children.begin(), w.children.end());
    for (std::size_t i = 0; i < pending.size(); ++i) {
        Window* c = Find(pending[i]);
        if (c == nullptr || !c->Visible()) {
            continue;
        }
        controls.push_back(ControlFields(*c));
        pending.insert(pending.end(), c->children.begin(), c->children.end());
    }
    f["controls"] = controls;
    return f;
}

std::string WindowManager::CloseBox(const Window& w) const {
    if ((w.style & win::WS_SYSMENU) == 0) {
        return "none";
    }
    // With WS_SYSMENU, the close box follows the SC_CLOSE item: disabled when MF_GRAYED or
    // MF_DISABLED is set, enabled otherwise.
    for (const auto& item : w.menu) {
        if (item.id == win::SC_CLOSE) {
            return (item.flags & (win::MF_GRAYED | win::MF_DISABLED)) != 0 ? "disabled" : "enabled";
        }
    }
    return "disabled"; // a system menu without its Close command greys the close box
}

void WindowManager::SetVisible(Window& w, bool visible) {
    // Showing a shown window or hiding a hidden one sends no message and logs nothing.
    if (w.Visible() == visible) {
        return;
    }
    w.style = visible ? (w.style | win::WS_VISIBLE) : (w.style & ~win::WS_VISIBLE);
    const win::HWND handle = w.handle;
    // The style changes before WM_SHOWWINDOW is sent, and the window procedure may destroy the
    // window, so the window is looked up again.
    Call(handle, win::WM_SHOWWINDOW, visible ? 1 : 0, 0);
    Window* self = Find(handle);
    if (self == nullptr) {
        return;
    }
    // Children are logged as a control's "visible" change; top-level windows get window-show and
    // window-hide events.
    if (self->Child()) {
        Changed(*self, "visible", visible);
        return;
    }
    self->lastChange = ++changes_;
    unansweredSince_.reset();
    if (visible) {
        self->needsPaint = true;
        // Shown windows come to the top of their band (topmost windows above the rest).
        Restack(handle, win::HWND_TOP);
        machine_.Log().Add("window-show", Snapshot(*self));
    } else {
        EventLog::Fields fields{{"window", Key(handle)}, {"class", self->className}};
        AddText(fields, "caption", *self, self->text);
        fields["destroyed"] = false;
        machine_.Log().Add("window-hide", fields);
        // Hiding the active window hands activation on; hiding any other window leaves activation
        // unchanged.
        PassActivation(handle);
    }
}

// ---------------------------------------------------------------------------------------
// Activation.

bool WindowManager::CanTakeActivation(const Window& w, win::HWND leaving) const {
    // The leaving window is excluded so that a window being hidden or destroyed is never picked
    // again.
    return w.handle != leaving && !w.Child() && w.Visible() && w.Enabled() && !w.destroying;
}

void WindowManager::Activate(win::HWND window) {
    // Activating the active window again logs nothing and does not restack it.
    if (window == active_) {
        return;
    }
    // Null is allowed and means no window is active; it is logged with a null window.
    active_ = window;
    EventLog::Fields fields{{"window", window != nullptr ? nlohmann::ordered_json(Key(window))
                                                         : nlohmann::ordered_json(nullptr)}};
    if (Window* w = Find(window)) {
        fields["class"] = w->className;
        AddText(fields, "caption", *w, w->text);
        if (w->kind == Kind::Other) {
            fields["program"] = "another";
        }
        // The window the user now works with comes to the top of its band.
        Restack(window, win::HWND_TOP);
    }
    machine_.Log().Add("activate", fields);
}

void WindowManager::PassActivation(win::HWND leaving) {
    if (active_ != leaving) {
        return;
    }
    // The owner comes first if it can take activation. After that comes the highest window in
    // zOrder_ that can, even one of another program.
    const Window* w = Find(leaving);
    if (w != nullptr && w->owner != nullptr) {
        const Window* owner = Find(w->owner);
        if (owner != nullptr && CanTakeActivation(*owner, leaving)) {
            Activate(owner->handle);
            return;
        }
    }
    // The owner cannot take it (hidden, disabled, gone): the highest window that can, of
    // whichever program, or none.
    for (auto h : zOrder_) {
        const Window* next = Find(h);
        if (next != nullptr && CanTakeActivation(*next, leaving)) {
            Activate(h);
            return;
        }
    }
    Activate(nullptr);
}

win::HWND WindowManager::GetActiveWindow() const {
    const Window* w = Find(active_);
    // The active window is returned only to its own thread and only if it is the program's. When
    // another program's window is active, the program sees null.
    return w != nullptr && w->kind != Kind::Other && w->thread == CurrentThread() ? active_ : nullptr;
}

win::HWND WindowManager::SetActiveWindow(win::HWND window) {
    Window* w = FindOrFail(window);
    if (w == nullptr) {
        return nullptr;
    }
    // Only a shown, enabled top-level window of the calling thread.
    if (w->Child() || w->kind == Kind::Other || w->thread != CurrentThread() || !w->Visible() ||
        !w->Enabled()) {
        SetError(win::ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The value returned is the previous active window as the calling thread sees it, so it may be
    // null while another program's window was active.
    const win::HWND previous = GetActiveWindow();
    Activate(window);
    return previous;
}

// ---------------------------------------------------------------------------------------
// The z-order: topmost windows above the rest, owned windows above their owner.

void WindowManager::Restack(win::HWND window, win::HWND insertAfter) {
    Window* w = Find(window);
    if (w == nullptr || w->Child()) {
        return;
    }
    // The window is removed first, so the band limits and the position of insertAfter are computed
    // without it.
    std::erase(zOrder_, window);
    // firstPlain is the index of the first non-topmost window, since zOrder_ keeps topmost windows
    // ahead of the rest. For example, [T1, T2, P1, P2] gives 2.
    const auto firstPlain = static_cast<std::size_t>(
        std::find_if(zOrder_.begin(), zOrder_.end(), [&](win::HWND h) { return !Topmost(*Find(h)); }) -
        zOrder_.begin());
    const bool topmost = Topmost(*w);
    // A topmost window is placed in [0, firstPlain], and any other window in [firstPlain, size].
    const std::size_t low = topmost ? 0 : firstPlain;
    const std::size_t high = topmost ? firstPlain : zOrder_.size();
    std::size_t at = low;
    // HWND_TOP, HWND_TOPMOST and HWND_NOTOPMOST place the window at the top of its band, and
    // HWND_BOTTOM at its bottom. A window handle places it just below that window, clamped into
    // the band. An unknown handle leaves it at the top.
    if (insertAfter == win::HWND_BOTTOM) {
        at = high;
    } else if (insertAfter != win::HWND_TOP && insertAfter != win::HWND_TOPMOST &&
               insertAfter != win::HWND_NOTOPMOST) {
        auto after = std::find(zOrder_.begin(), zOrder_.end(), insertAfter);
        if (after != zOrder_.end()) {
            at = std::clamp(static_cast<std::size_t>(after - zOrder_.begin()) + 1, low, high);
        }
    }
    zOrder_.insert(zOrder_.begin() + static_cast<std::ptrdiff_t>(at), window);
    // Windows it owns (and theirs) that fell below it come back just above it.
    const auto ownedBy = [&](win::HWND h) {
        for (const Window* o = Find(h); o != nullptr && o->owner != nullptr; o = Find(o->owner)) {
            if (o->owner == window) {
                return true;
            }
        }
        return false;
    };
    std::vector<win::HWND> below;
    // For example, with [C, B] and B owned by A, Restack(A, HWND_TOP) gives [A, C, B]. B is then
    // found below A and moved, giving [B, A, C].
    for (std::size_t i = at + 1; i < zOrder_.size(); ++i) {
        if (ownedBy(zOrder_[i])) {
            below.push_back(zOrder_[i]);
        }
    }
    for (auto h : below) {
        std::erase(zOrder_, h);
    }
    // Owned windows are inserted just ahead of their owner, keeping their relative order, so they
    // sit directly above it.
    zOrder_.insert(std::find(zOrder_.begin(), zOrder_.end(), window), below.begin(), below.end());
}

void WindowManager::SetTopmost(Window& w, bool topmost) {
    // Owned windows follow their owner into and out of the topmost band.
    std::vector<win::HWND> pending{w.handle};
    for (std::size_t i = 0; i < pending.size(); ++i) {
        Window* cur = Find(pending[i]);
        if (cur == nullptr) {
            continue;
        }
        if (Topmost(*cur) != topmost) {
            cur->exStyle =
                topmost ? (cur->exStyle | win::WS_EX_TOPMOST) : (cur->exStyle & ~win::WS_EX_TOPMOST);
            if (cur->Visible()) {
                EventLog::Fields fields{{"window", Key(cur->handle)}};
                AddText(fields, "caption", *cur, cur->text);
                fields["topmost"] = topmost;
                machine_.Log().Add("window-topmost", fields);
            }
            // w itself is not restacked here; SetWindowPos places it with its own Restack right
            // after.
            if (cur != &w) {
                Restack(cur->handle, win::HWND_TOP);
            }
        }
        for (auto h : zOrder_) {
            const Window* o = Find(h);
            if (o != nullptr && o->owner == cur->handle) {
                pending.push_back(h);
            }
        }
    }
}

std::string WindowManager::CoveringWindow(const Window& w) const {
    // What is left of the window once every higher visible window is taken away.
    std::vector<win::RECT> left{{w.x, w.y, w.x + w.width, w.y + w.height}};
    std::string first;
    for (auto h : zOrder_) {
        if (h == w.handle) {
            break;
        }
        const Window* above = Find(h);
        if (above == nullptr || !above->Visible() || above->destroying) {
            continue;
        }
        const win::RECT cut{above->x, above->y, above->x + above->width, above->y + above->height};
        std::vector<win::RECT> rest;
        bool overlapped = false;
        for (const auto& r : left) {
            // A rectangle that the cut does not touch is kept whole. Otherwise it splits into up
            // to four pieces: full-width strips above and below, and side strips limited to the
            // overlapping rows. For example, r (0,0,100,100) cut by (20,30,60,70) leaves
            // (0,0,100,30), (0,70,100,100), (0,30,20,70) and (60,30,100,70).
            if (cut.left >= r.right || cut.right <= r.left || cut.top >= r.bottom || cut.bottom <= r.top) {
                rest.push_back(r);
                continue;
            }
            overlapped = true;
            const int top = std::max(r.top, cut.top);
            const int bottom = std::min(r.bottom, cut.bottom);
            if (r.top < cut.top) {
                rest.push_back({r.left, r.top, r.right, cut.top});
            }
            if (cut.bottom < r.bottom) {
                rest.push_back({r.left, cut.bottom, r.right, r.bottom});
            }
            if (r.left < cut.left) {
                rest.push_back({r.left, top, cut.left, bottom});
            }
            if (cut.right < r.right) {
                rest.push_back({cut.right, top, r.right, bottom});
            }
        }
        // The highest window that overlaps gives the name, even when lower windows finish covering
        // the rest.
        if (overlapped && first.empty()) {
            first = Decode(*above, above->text);
        }
        left = std::move(rest);
        if (left.empty()) {
            return first.empty() ? std::string("(untitled)") : first;
        }
    }
    return {};
}

// ---------------------------------------------------------------------------------------
// Window state functions.

win::BOOL WindowManager::IsWindow(win::HWND window) const {
    return Find(window) != nullptr ? win::TRUE : win::FALSE;
}

win::BOOL WindowManager::IsWindowVisible(win::HWND window) const {
    const Window* w = Find(window);
    // Visibility here is ShownToUser, not only the window's own WS_VISIBLE bit.
    return w != nullptr && ShownToUser(*w) ? win::TRUE : win::FALSE;
}

win::BOOL WindowManager::IsWindowEnabled(win::HWND window) const {
    const Window* w = Find(window);
    return w != nullptr && w->Enabled() ? win::TRUE : win::FALSE;
}

win::BOOL WindowManager::ShowWindow(win::HWND window, int command) {
    Window* w = FindOrFail(window);
    if (w == nullptr) {
        return win::FALSE;
    }
    const bool wasVisible = w->Visible();
    // Every command except SW_HIDE shows the window. The return value is whether it was visible
    // before.
    SetVisible(*w, command != win::SW_HIDE);
    // The window is activated unless the command is SW_SHOWNA or SW_SHOWNOACTIVATE, or the window
    // is a child or disabled.
    if (command != win::SW_HIDE && command != win::SW_SHOWNA && command != win::SW_SHOWNOACTIVATE) {
        if (Window* shown = Find(window); shown != nullptr && !shown->Child() && shown->Enabled()) {
            Activate(window);
        }
    }
    return wasVisible ? win::TRUE : win::FALSE;
}

win::BOOL WindowManager::EnableWindow(win::HWND window, win::BOOL enable) {
    Window* w = FindOrFail(window);
    if (w == nullptr) {
        return win::FALSE;
    }
    const bool wasDisabled = !w->Enabled();
    // When the state already matches, no WM_ENABLE is sent. Either way, the result is TRUE when
    // the window was disabled before.
    if (wasDisabled == (enable == win::FALSE)) {
        return wasDisabled ? win::TRUE : win::FALSE;
    }
    w->style = enable != 0 ? (w->style & ~win::WS_DISABLED) : (w->style | win::WS_DISABLED);
    // The handler of WM_ENABLE may destroy the window, so the window is looked up again.
    Call(window, win::WM_ENABLE, enable != 0 ? 1 : 0, 0);
    if (Window* self = Find(window)) {
        if (self->Child()) {
            Changed(*self, "enabled", enable != 0);
        } else {
            self->lastChange = ++changes_;
        }
    }
    return wasDisabled ? win::TRUE : win::FALSE;
}

win::BOOL WindowManager::SetWindowText(win::HWND window, win::LPCSTR text) {
    if (FindOrFail(window) == nullptr) {
        return win::FALSE;
    }
    // The text is set through WM_SETTEXT, so the window's procedure decides what is stored. Any
    // non-zero result counts as success.
    return SendMessage(window, win::WM_SETTEXT, 0, reinterpret_cast<win::LPARAM>(text)) != 0 ? win::TRUE
                                                                                             : win::FALSE;
}

int WindowManager::GetWindowText(win::HWND window, win::LPSTR buffer, int size) {
    // A null buffer or a size of 0 or less returns 0 without sending WM_GETTEXT.
    if (FindOrFail(window) == nullptr || buffer == nullptr || size <= 0) {
        return 0;
    }
    return static_cast<int>(SendMessage(window, win::WM_GETTEXT, static_cast<win::WPARAM>(size),
                                        reinterpret_cast<win::LPARAM>(buffer)));
}

int WindowManager::GetWindowTextLength(win::HWND window) {
    if (FindOrFail(window) == nullptr) {
        return 0;
    }
    return static_cast<int>(SendMessage(window, win::WM_GETTEXTLENGTH, 0, 0));
}

win::BOOL WindowManager::SetWindowPos(win::HWND window, win::HWND insertAfter, int x, int y, int width,
                                      int height, win::UINT flags) {
    Window* w = FindOrFail(window);
    if (w == nullptr) {
        return win::FALSE;
    }
    if ((flags & win::SWP_NOMOVE) == 0) {
        w->x = x;
        w->y = y;
    }
    if ((flags & win::SWP_NOSIZE) == 0) {
        w->width = width;
        w->height = height;
    }
    // Children have no place in zOrder_, so any insertAfter given for them is ignored.
    if ((flags & win::SWP_NOZORDER) == 0 && !w->Child()) {
        if (insertAfter == win::HWND_TOPMOST) {
            SetTopmost(*w, true);
        } else if (insertAfter == win::HWND_NOTOPMOST || insertAfter == win::HWND_BOTTOM) {
            // SetTopmost moves the window's owned windows with it; the Restack that follows places
            // the window itself.
            SetTopmost(*w, false); // the bottom is below every topmost window
        }
        Restack(window, insertAfter);
    }
    if ((flags & win::SWP_SHOWWINDOW) != 0) {
        SetVisible(*w, true);
    } else if ((flags & win::SWP_HIDEWINDOW) != 0) {
        SetVisible(*w, false);
    }
    // A window this call shows becomes active, unless told not to.
    if ((flags & win::SWP_SHOWWINDOW) != 0 && (flags & win::SWP_NOACTIVATE) == 0) {
        if (Window* shown = Find(window); shown != nullptr && !shown->Child() && shown->Enabled()) {
            Activate(window);
        }
    }
    return win::TRUE;
}

win::BOOL WindowManager::GetWindowRect(win::HWND window, win::RECT* rect) {
    Window* w = FindOrFail(window);
    if (w == nullptr || rect == nullptr) {
        return win::FALSE;
    }
    int x = w->x;
    int y = w->y;
    // Child coordinates are relative to the parent's client area. Each parent's origin is added,
    // and the frame offset is added only for the top-level ancestor. For example, a top-level
    // window at (100,50) with WS_THICKFRAME and a caption has a frame of left -4 and top -23, so
    // its child at (10,10) gets (114,83).
    for (Window* p = w->Child() ? Find(w->parent) : nullptr; p != nullptr;
         p = p->Child() ? Find(p->parent) : nullptr) {
        win::RECT frame{0, 0, 0, 0};
        if (!p->Child()) {
            AdjustWindowRectEx(&frame, p->style, win::FALSE, p->exStyle);
        }
        x += p->x - frame.left;
        y += p->y - frame.top;
    }
    *rect = {x, y, x + w->width, y + w->height};
    return win::TRUE;
}

win::BOOL WindowManager::GetClientRect(win::HWND window, win::RECT* rect) {
    Window* w = FindOrFail(window);
    if (w == nullptr || rect == nullptr) {
        return win::FALSE;
    }
    win::RECT frame{0, 0, 0, 0};
    if (!w->Child()) {
        AdjustWindowRectEx(&frame, w->style, win::FALSE, w->exStyle);
    }
    *rect = {0, 0, std::max(0, w->width - (frame.right - frame.left)),
             std::max(0, w->height - (frame.bottom - frame.top))};
    return win::TRUE;
}

win::BOOL WindowManager::AdjustWindowRectEx(win::RECT* rect, win::DWORD style, win::BOOL menu,
                                            win::DWORD exStyle) {
    if (rect == nullptr) {
        SetError(win::ERROR_INVALID_PARAMETER);
        return win::FALSE;
    }
    // Frames of the simulated screen: sizing border 4, dialog border 3, thin border 1,
    // caption 19 (tool windows 16), menu bar 19.
    int border = 0;
    if ((style & win::WS_THICKFRAME) != 0) {
        border = 4;
    } else if ((style & win::WS_DLGFRAME) != 0 || (exStyle & win::WS_EX_DLGMODALFRAME) != 0) {
        border = 3;
    } else if ((style & win::WS_BORDER) != 0) {
        border = 1;
    }
    int caption = 0;
    // WS_CAPTION is WS_BORDER | WS_DLGFRAME, so both bits must be set. This style therefore also
    // gives the dialog border of 3: a rect (0,0,0,0) becomes (-3,-22,3,3).
    if ((style & win::WS_CAPTION) == win::WS_CAPTION) {
        caption = (exStyle & win::WS_EX_TOOLWINDOW) != 0 ? 16 : kCaptionHeight;
    }
    rect->left -= border;
    rect->right += border;
    rect->top -= border + caption + (menu != 0 ? 19 : 0);
    rect->bottom += border;
    return win::TRUE;
}

int WindowManager::GetSystemMetrics(int index) const {
    // Only the screen size is known; every other index gives 0.
    switch (index) {
    case win::SM_CXSCREEN:
        return kScreenWidth;
    case win::SM_CYSCREEN:
        return kScreenHeight;
    default:
        return 0;
    }
}

win::HWND WindowManager::SetFocus(win::HWND window) {
    // Null clears the focus. No focus messages are sent, and the previous focus is returned even
    // if that window has since been destroyed.
    if (window != nullptr && FindOrFail(window) == nullptr) {
        return nullptr;
    }
    const win::HWND previous = focus_;
    focus_ = window;
    return previous;
}

win::HWND WindowManager::GetFocus() const {
    return focus_;
}

win::BOOL WindowManager::InvalidateRect(win::HWND window) {
    // A null handle returns FALSE without setting an error, while an unknown handle is reported by
    // FindOrFail.
    Window* w = window != nullptr ? FindOrFail(window) : nullptr;
    if (w == nullptr) {
        return win::FALSE;
    }
    w->needsPaint = true;
    return win::TRUE;
}

} // namespace sim
