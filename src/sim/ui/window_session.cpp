// The window manager: the end of the session (a logoff or a shutdown the user asks for) and
// the reasons a window gives for refusing it.
#include <string>
#include <vector>

#include "sim/core/machine.h"
#include "sim/ui/window_detail.h"
#include "sim/ui/window_manager.h"

namespace sim {

using namespace window_detail;

bool WindowManager::EndSession(bool logoff) {
    const auto lParam = static_cast<win::LPARAM>(logoff ? win::ENDSESSION_LOGOFF : 0u);
    EventLog::Fields fields{{"how", logoff ? "logoff" : "shutdown"}};
    // The system asks every top-level window of the program, hidden ones too, whether the
    // session may end; the first that answers FALSE keeps it going. The program's threads
    // all wait when the operator acts, so each window's procedure is called as its own
    // thread would call it when taking the message.
    std::vector<win::HWND> asked;
    for (auto h : zOrder_) {
        const Window* w = Find(h);
        if (w != nullptr && w->kind != Kind::Other && !w->destroying) {
            asked.push_back(h);
        }
    }
    for (auto h : asked) {
        if (Find(h) == nullptr || Call(h, win::WM_QUERYENDSESSION, 0, lParam) != win::FALSE) {
            continue;
        }
        const Window& refusing = *Find(h);
        fields["accepted"] = false;
        fields["refusedBy"] = Key(h);
        fields["class"] = refusing.className;
        AddText(fields, "caption", refusing, refusing.text);
        if (auto reason = blockReasons_.find(h); reason != blockReasons_.end()) {
            fields["reason"] = reason->second;
        }
        machine_.Log().Add("session-end", fields);
        // The session goes on: the windows asked before the refusal learn it did not end.
        for (auto told : asked) {
            if (told == h) {
                break;
            }
            if (Find(told) != nullptr) {
                Call(told, win::WM_ENDSESSION, win::FALSE, lParam);
            }
        }
        return false;
    }
    fields["accepted"] = true;
    machine_.Log().Add("session-end", fields);
    // The session ends: each window is told, and once they have all handled that the system
    // ends the process, whatever it was doing.
    for (auto h : asked) {
        if (Find(h) != nullptr) {
            Call(h, win::WM_ENDSESSION, win::TRUE, lParam);
        }
    }
    sessionEnded_ = true;
    return true;
}

void WindowManager::EndProcessIfSessionEnded() {
    if (!sessionEnded_) {
        return;
    }
    machine_.Clock().EndOtherThreads();
    throw ProcessEnded{};
}

win::BOOL WindowManager::ShutdownBlockReasonCreate(win::HWND window, win::LPCWSTR reason) {
    Window* w = FindOrFail(window);
    if (w == nullptr) {
        return win::FALSE;
    }
    // Only the thread that made the window may give its reason.
    if (w->thread != CurrentThread() || reason == nullptr) {
        SetError(reason == nullptr ? win::ERROR_INVALID_PARAMETER : win::ERROR_ACCESS_DENIED);
        return win::FALSE;
    }
    std::string text;
    for (const win::WCHAR* c = reason; *c != 0; ++c) {
        text += *c < 0x80 ? static_cast<char>(*c) : '?';
    }
    blockReasons_[window] = text;
    machine_.Log().Add("shutdown-block-reason", {{"window", Key(window)}, {"reason", text}});
    return win::TRUE;
}

win::BOOL WindowManager::ShutdownBlockReasonDestroy(win::HWND window) {
    Window* w = FindOrFail(window);
    if (w == nullptr) {
        return win::FALSE;
    }
    if (w->thread != CurrentThread()) {
        SetError(win::ERROR_ACCESS_DENIED);
        return win::FALSE;
    }
    // Destroying a reason that was never given succeeds as well.
    if (blockReasons_.erase(window) != 0) {
        machine_.Log().Add("shutdown-block-reason", {{"window", Key(window)}, {"destroyed", true}});
    }
    return win::TRUE;
}

} // namespace sim
