// Message boxes: a top-level dialog window ("#32770") with a text and its buttons, shown
// modally over its owner. Closing follows Windows: WM_CLOSE (or Esc) answers Cancel when
// the box has a Cancel button, OK when OK is its only button, and is ignored otherwise
// (Yes/No and Abort/Retry/Ignore boxes, whose close box is greyed).
#include <algorithm>

#include "sim/core/machine.h"
#include "sim/ui/window_manager.h"

namespace sim {

namespace {

std::uintptr_t Key(const void* handle) {
    return reinterpret_cast<std::uintptr_t>(handle);
}

// The id is what the box answers and the control id of the button. The text is the button's label
// with its & mnemonic, and the name becomes the control's builtInName in the log.
struct ButtonSpec {
    int id;
    const char* text;
    const char* name;
};

std::vector<ButtonSpec> ButtonsOf(win::UINT type) {
    // Only the MB_TYPEMASK bits choose the buttons, and any unlisted value gives a single OK
    // button. The list order is left to right, and it is the order that MB_DEFMASK indexes.
    switch (type & win::MB_TYPEMASK) {
    case win::MB_OKCANCEL:
        return {{win::IDOK, "OK", "OK"}, {win::IDCANCEL, "Cancel", "Cancel"}};
    case win::MB_ABORTRETRYIGNORE:
        return {{win::IDABORT, "&Abort", "Abort"},
                {win::IDRETRY, "&Retry", "Retry"},
                {win::IDIGNORE, "&Ignore", "Ignore"}};
    case win::MB_YESNOCANCEL:
        return {{win::IDYES, "&Yes", "Yes"}, {win::IDNO, "&No", "No"}, {win::IDCANCEL, "Cancel", "Cancel"}};
    case win::MB_YESNO:
        return {{win::IDYES, "&Yes", "Yes"}, {win::IDNO, "&No", "No"}};
    case win::MB_RETRYCANCEL:
        return {{win::IDRETRY, "&Retry", "Retry"}, {win::IDCANCEL, "Cancel", "Cancel"}};
    default:
        return {{win::IDOK, "OK", "OK"}};
    }
}

// What closing the box answers: Cancel if it has one, OK if OK is all it has, else nothing.
int CloseAnswer(const std::vector<int>& buttons) {
    // For example, {IDOK, IDCANCEL} gives IDCANCEL, {IDOK} gives IDOK, and {IDYES, IDNO} gives 0,
    // so closing that box does nothing.
    if (std::find(buttons.begin(), buttons.end(), win::IDCANCEL) != buttons.end()) {
        return win::IDCANCEL;
    }
    if (buttons.size() == 1 && buttons[0] == win::IDOK) {
        return win::IDOK;
    }
    return 0;
}

} // namespace

win::LRESULT WindowManager::DialogProc(Window& w, win::UINT message, win::WPARAM wParam, win::LPARAM lParam) {
    switch (message) {
    case win::WM_COMMAND:
        // The high word of wParam is the notification code and the low word is the control id,
        // which was set from the button's id at creation. Only ids of this box's own buttons
        // count, and the first answer sticks.
        if (((wParam >> 16) & 0xFFFF) == win::BN_CLICKED) {
            const int id = static_cast<int>(wParam & 0xFFFF);
            if (std::find(w.buttons.begin(), w.buttons.end(), id) != w.buttons.end() && w.answer == 0) {
                w.answer = id;
                w.answeredBy = "button";
            }
        }
        return 0;
    case win::WM_CLOSE:
        // When CloseAnswer is 0, the box stays up and WM_CLOSE still returns 0, so DefWindowProc
        // never destroys it.
        if (w.answer == 0 && CloseAnswer(w.buttons) != 0) {
            w.answer = CloseAnswer(w.buttons);
            w.answeredBy = "close";
        }
        return 0;
    case win::WM_KEYDOWN:
        if (w.answer == 0 && wParam == win::VK_RETURN && !w.buttons.empty()) {
            // MB_DEFBUTTON1 to MB_DEFBUTTON4 sit in bits 8 to 11, so the shift gives 0 to 3,
            // clamped to the last button. For example, MB_YESNO | MB_DEFBUTTON3 gives index 2,
            // which is clamped to 1, so Enter answers No.
            const std::size_t index =
                std::min<std::size_t>((w.boxType & win::MB_DEFMASK) >> 8, w.buttons.size() - 1);
            w.answer = w.buttons[index];
            w.answeredBy = "key";
        } else if (w.answer == 0 && wParam == win::VK_ESCAPE && CloseAnswer(w.buttons) != 0) {
            w.answer = CloseAnswer(w.buttons);
            w.answeredBy = "key";
        }
        return 0;
    default:
        break;
    }
    // Messages the cases above do not handle, and WM_COMMAND never, reach DefWindowProc.
    return DefWindowProc(w.handle, message, wParam, lParam);
}

int WindowManager::MessageBox(win::HWND owner, win::LPCSTR text, win::LPCSTR caption, win::UINT type) {
    EndProcessIfSessionEnded(); // a process the system ends shows nothing more
    // A null owner is allowed; a non-null owner must name an existing window.
    if (owner != nullptr && Find(owner) == nullptr) {
        SetError(1400); // ERROR_INVALID_WINDOW_HANDLE
        return 0;
    }
    const std::string body = text != nullptr ? text : "";
    // A null text shows an empty message, and a null caption shows "Error".
    const std::string title = caption != nullptr ? caption : "Error";
    const auto buttons = ButtonsOf(type);
    const bool topmost = (type & (win::MB_TOPMOST | win::MB_SYSTEMMODAL)) != 0;

    // Size from the text in the message font, buttons of 75 x 23 below it.
    win::LOGFONTA font{};
    font.lfHeight = -11;
    font.lfWeight = win::FW_NORMAL;
    font.lfCharSet = win::DEFAULT_CHARSET;
    const TextExtent extent = MeasureText(MetricsFor(font, AnsiCodePage()), body, win::DT_NOPREFIX, 0);
    // Each button is 75 pixels wide with a 6-pixel gap, so n buttons take 81n - 6; for example,
    // three buttons take 237.
    const int buttonsWidth = static_cast<int>(buttons.size()) * 81 - 6;
    // The label starts at x 52, hence the 70 added to the text width. The row of buttons needs 24
    // more than its width. For example, text 100 wide with Yes/No/Cancel gives max(170, 261) =
    // 261.
    const int clientWidth = std::max(extent.width + 70, buttonsWidth + 24);
    const int clientHeight = extent.height + 70;
    // This adds the dialog border of 3 on each side and the 19-pixel caption, the sizes
    // AdjustWindowRectEx gives for this style. The box is then centred on the screen.
    const int width = clientWidth + 6;
    const int height = clientHeight + 6 + 19;
    const win::HWND box = CreateWindowEx(
        win::WS_EX_DLGMODALFRAME | (topmost ? win::WS_EX_TOPMOST : 0u), win::WC_DIALOGA, title.c_str(),
        win::WS_POPUP | win::WS_CAPTION | win::WS_SYSMENU, (GetSystemMetrics(win::SM_CXSCREEN) - width) / 2,
        (GetSystemMetrics(win::SM_CYSCREEN) - height) / 2, width, height, owner, nullptr, nullptr);
    Window* w = Find(box);
    w->boxType = type;
    for (const auto& s : buttons) {
        w->buttons.push_back(s.id);
    }
    // A box that closing cannot answer gets Close greyed in its system menu, which CloseBox then
    // reports as disabled.
    if (CloseAnswer(w->buttons) == 0) {
        EnableMenuItem(GetSystemMenu(box, win::FALSE), win::SC_CLOSE, win::MF_BYCOMMAND | win::MF_GRAYED);
    }
    const win::HWND label =
        CreateWindowEx(0, win::WC_STATICA, body.c_str(), win::WS_CHILD | win::WS_VISIBLE | win::SS_NOPREFIX,
                       52, 18, extent.width, extent.height, box, nullptr, nullptr);
    Find(label)->builtInName = "Message";
    // The row of buttons is centred in the client area. Its top is 35 above the client bottom,
    // which leaves 12 below the 23-pixel buttons.
    int x = (clientWidth - buttonsWidth) / 2;
    for (const auto& s : buttons) {
        const win::HWND button =
            CreateWindowEx(0, win::WC_BUTTONA, s.text, win::WS_CHILD | win::WS_VISIBLE | win::WS_TABSTOP, x,
                           clientHeight - 35, 75, 23, box,
                           reinterpret_cast<win::HMENU>(static_cast<std::uintptr_t>(s.id)), nullptr);
        Find(button)->builtInName = s.name;
        x += 81;
    }

    // Modal: the owner is disabled while the box is up.
    const bool disableOwner = owner != nullptr && IsWindowEnabled(owner);
    if (disableOwner) {
        EnableWindow(owner, win::FALSE);
    }
    ShowWindow(box, win::SW_SHOWNORMAL);
    int answer = 0;
    std::string by;
    // This loop pumps messages for the whole thread until DialogProc sets an answer, the box is
    // destroyed, or WM_QUIT arrives. Destruction and quit both leave the answer at 0. WaitMessage
    // blocks while the queue is empty.
    for (;;) {
        Window* current = Find(box);
        if (current == nullptr) {
            by = "destroyed";
            break;
        }
        if (current->answer != 0) {
            answer = current->answer;
            by = current->answeredBy;
            break;
        }
        win::MSG msg{};
        if (machine_.PeekMessageA(&msg, nullptr, 0, 0, win::PM_REMOVE)) {
            if (msg.message == win::WM_QUIT) {
                // The quit request ends the box at once and stays pending for the caller's loop.
                machine_.PostQuitMessage(static_cast<int>(msg.wParam));
                by = "quit";
                break;
            }
            DispatchMessage(&msg);
        } else {
            WaitMessage();
        }
    }
    // The owner may have been destroyed while the box was up, so it is looked up again before
    // re-enabling.
    if (disableOwner && Find(owner) != nullptr) {
        EnableWindow(owner, win::TRUE);
    }
    EventLog::Fields fields{
        {"owner", owner != nullptr ? nlohmann::ordered_json(Key(owner)) : nlohmann::ordered_json(nullptr)}};
    // If the box still exists, its texts are logged in its code page and then the box and its
    // controls are destroyed. If it is already gone, the caption is logged as the given bytes,
    // with no text field.
    if (Window* current = Find(box)) {
        AddText(fields, "caption", *current, title);
        AddText(fields, "text", *current, body);
        fields["style"] = type;
        fields["answer"] = answer;
        fields["by"] = by;
        DestroyTree(box);
    } else {
        fields["caption"] = title;
        fields["style"] = type;
        fields["answer"] = answer;
        fields["by"] = by;
    }
    machine_.Log().Add("messagebox", fields);
    return answer;
}

} // namespace sim
