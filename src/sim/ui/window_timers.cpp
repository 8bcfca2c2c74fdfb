// The window manager: timers and the queue status.
#include "sim/ui/window_manager.h"

#include <algorithm>
#include <cstring>

#include "sim/core/machine.h"
#include "sim/ui/operator.h"
#include "sim/ui/window_detail.h"

namespace sim {

using namespace window_detail;

// ---------------------------------------------------------------------------------------
// Timers.

win::UINT_PTR WindowManager::SetTimer(win::HWND window, win::UINT_PTR id, win::UINT elapse,
                                      win::TIMERPROC proc) {
    win::DWORD thread = CurrentThread();
    if (window != nullptr) {
        Window* w = FindOrFail(window);
        if (w == nullptr) {
            return 0;
        }
        if (w->thread != thread) {
            SetError(win::ERROR_ACCESS_DENIED);
            return 0;
        }
    } else {
        const bool known = std::any_of(timers_.begin(), timers_.end(), [&](const Timer& t) {
            return t.window == nullptr && t.id == id && id != 0;
        });
        if (!known) {
            id = nextTimerId_++;
        }
    }
    std::erase_if(timers_, [&](const Timer& t) { return t.window == window && t.id == id; });
    const Time interval = static_cast<Time>(std::max<win::UINT>(elapse, 10)) * kMillisecond;
    timers_.push_back({window, id, proc, interval, machine_.Clock().Now() + interval, thread, -1});
    return window != nullptr && id == 0 ? 1 : id;
}

win::BOOL WindowManager::KillTimer(win::HWND window, win::UINT_PTR id) {
    auto it = std::find_if(timers_.begin(), timers_.end(),
                           [&](const Timer& t) { return t.window == window && t.id == id; });
    if (it == timers_.end()) {
        SetError(win::ERROR_INVALID_PARAMETER);
        return win::FALSE;
    }
    // A killed timer's pending tick is gone too: ticks are made when the queue is read.
    if (auto* queue = queues_.queue(it->thread)) {
        std::erase_if(*queue, [&](const win::MSG& m) {
            return m.message == win::WM_TIMER && m.hwnd == window && m.wParam == id;
        });
    }
    timers_.erase(it);
    return win::TRUE;
}

bool WindowManager::PostDue(win::DWORD thread) {
    auto* queue = queues_.queue(thread);
    if (queue == nullptr || !queue->empty()) {
        return false;
    }
    bool posted = false;
    for (auto h : zOrder_) {
        std::vector<win::HWND> pending{h};
        for (std::size_t i = 0; i < pending.size(); ++i) {
            Window* w = Find(pending[i]);
            if (w == nullptr || w->thread != thread) {
                continue;
            }
            // WM_PAINT comes while the window is not validated (by the default painting);
            // it goes before any timer, as on Windows.
            if (w->needsPaint && ShownToUser(*w)) {
                PostMessage(w->handle, win::WM_PAINT, 0, 0);
                posted = true;
            }
            pending.insert(pending.end(), w->children.begin(), w->children.end());
        }
    }
    if (posted) {
        return true;
    }
    const Time now = machine_.Clock().Now();
    for (auto& t : timers_) {
        if (t.thread != thread || t.due > now) {
            continue;
        }
        const auto time = static_cast<win::DWORD>(now / kMillisecond);
        queue->push_back(
            win::MSG{t.window, win::WM_TIMER, t.id, reinterpret_cast<win::LPARAM>(t.proc), time, {0, 0}});
        t.postedAt = changes_;
        while (t.due <= now) {
            t.due += t.interval;
        }
        posted = true;
    }
    return posted;
}

win::DWORD WindowManager::GetQueueStatus(win::UINT flags) {
    const win::DWORD thread = CurrentThread();
    PostDue(thread);
    auto* queue = queues_.queue(thread);
    if (queue == nullptr || queue->empty()) {
        return 0;
    }
    const win::DWORD kinds = win::QS_POSTMESSAGE;
    return ((kinds << 16) | kinds) & (flags | (flags << 16));
}

} // namespace sim
