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

void WindowManager::EndSessionWhenShown(const std::string& text, bool logoff) {
    machine_.Clock().Spawn(
        [this, text, logoff] {
            constexpr Time kLook = 100 * kMillisecond;
            constexpr Time kGiveUp = 3600 * kSecond;
            const Time start = machine_.Clock().Now();
            while (!Showing(text)) {
                if (machine_.Clock().Now() - start >= kGiveUp) {
                    return;
                }
                machine_.Clock().SleepFor(kLook);
            }
            EndSessionFromSystem(logoff);
        },
        [] {});
}

bool WindowManager::Showing(const std::string& text) const {
    for (auto h : zOrder_) {
        const Window* w = Find(h);
        if (w == nullptr || !w->Visible() || w->destroying || w->kind == Kind::Other) {
            continue;
        }
        std::vector<win::HWND> pending{h};
        for (std::size_t i = 0; i < pending.size(); ++i) {
            const Window* c = Find(pending[i]);
            if (c == nullptr || !c->Visible()) {
                continue;
            }
            if (Decode(*c, c->text).find(text) != std::string::npos) {
                return true;
            }
            pending.insert(pending.end(), c->children.begin(), c->children.end());
        }
    }
    return false;
}

bool WindowManager::SendFromSystem(win::HWND window, win::UINT message, win::WPARAM wParam,
                                   win::LPARAM lParam, Time timeout, win::LRESULT& result) {
    const Window* w = Find(window);
    auto* inbox = w != nullptr ? queues_.sent(w->thread) : nullptr;
    if (inbox == nullptr) {
        return false;
    }
    auto sent = std::make_shared<SentMessage>();
    *sent = SentMessage{window, message, wParam, lParam, 0, w->thread};
    inbox->push_back(sent);
    pendingSends_.push_back(sent);
    struct Withdraw {
        WindowManager& manager;
        std::shared_ptr<SentMessage> sent;
        ~Withdraw() {
            // Answered, or given up: a message not taken in time is never delivered later.
            std::erase(manager.pendingSends_, sent);
            if (auto* queue = manager.queues_.sent(sent->to)) {
                std::erase(*queue, sent);
            }
        }
    } withdraw{*this, sent};
    machine_.Clock().Block([&] { return sent->done; }, machine_.Clock().Now() + timeout);
    result = sent->result;
    return sent->done;
}

void WindowManager::EndSessionFromSystem(bool logoff) {
    constexpr Time kHungTimeout = 5 * kSecond;
    const auto lParam = static_cast<win::LPARAM>(logoff ? win::ENDSESSION_LOGOFF : 0u);
    EventLog::Fields fields{{"how", logoff ? "logoff" : "shutdown"}};
    std::vector<win::HWND> asked;
    for (auto h : zOrder_) {
        const Window* w = Find(h);
        if (w != nullptr && w->kind != Kind::Other && !w->destroying) {
            asked.push_back(h);
        }
    }
    for (auto h : asked) {
        if (Find(h) == nullptr) {
            continue;
        }
        const auto key = Key(h);
        win::LRESULT answer = win::TRUE;
        if (!SendFromSystem(h, win::WM_QUERYENDSESSION, 0, lParam, kHungTimeout, answer)) {
            // The window's thread takes no messages: the program is not responding, and the
            // session ends with it (the system, or the person at its prompt, ends it).
            fields["accepted"] = true;
            fields["notResponding"] = key;
            machine_.Log().Add("session-end", fields);
            sessionEnded_ = true;
            return;
        }
        if (answer != win::FALSE || Find(h) == nullptr) {
            continue;
        }
        const Window& refusing = *Find(h);
        fields["accepted"] = false;
        fields["refusedBy"] = key;
        fields["class"] = refusing.className;
        AddText(fields, "caption", refusing, refusing.text);
        if (auto reason = blockReasons_.find(h); reason != blockReasons_.end()) {
            fields["reason"] = reason->second;
        }
        machine_.Log().Add("session-end", fields);
        for (auto told : asked) {
            if (told == h) {
                break;
            }
            win::LRESULT ignored = 0;
            if (Find(told) != nullptr) {
                SendFromSystem(told, win::WM_ENDSESSION, win::FALSE, lParam, kHungTimeout, ignored);
            }
        }
        return;
    }
    fields["accepted"] = true;
    machine_.Log().Add("session-end", fields);
    for (auto h : asked) {
        win::LRESULT ignored = 0;
        if (Find(h) != nullptr) {
            SendFromSystem(h, win::WM_ENDSESSION, win::TRUE, lParam, kHungTimeout, ignored);
        }
    }
    sessionEnded_ = true;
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
