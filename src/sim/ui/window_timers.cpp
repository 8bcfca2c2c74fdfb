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
    // As on Windows, a WM_TIMER already in the queue stays there; no new tick is made.
    timers_.erase(it);
    return win::TRUE;
}

// ---------------------------------------------------------------------------------------
// Reading the queue. Paints and timer ticks are not queued: like Windows, the queue makes
// them when it is read and holds nothing more urgent for the caller.

bool WindowManager::MatchesFilter(const Window& w, win::HWND window) const {
    if (window == nullptr) {
        return true;
    }
    for (const Window* cur = &w; cur != nullptr; cur = cur->Child() ? Find(cur->parent) : nullptr) {
        if (cur->handle == window) {
            return true;
        }
    }
    return false;
}

bool WindowManager::PaintOrTimerDue(win::DWORD thread) const {
    for (const auto& [key, w] : windows_) {
        if (w->thread == thread && w->needsPaint && ShownToUser(*w)) {
            return true;
        }
    }
    const Time now = machine_.Clock().Now();
    return std::any_of(timers_.begin(), timers_.end(),
                       [&](const Timer& t) { return t.thread == thread && t.due <= now; });
}

win::BOOL WindowManager::PeekMessage(win::MSG* msg, win::HWND window, win::UINT filterMin,
                                     win::UINT filterMax, win::UINT removeFlags) {
    const win::DWORD thread = CurrentThread();
    auto* queue = queues_.queue(thread);
    if (queue == nullptr || msg == nullptr) {
        SetError(win::ERROR_INVALID_PARAMETER);
        return win::FALSE;
    }
    // 0. Messages other threads sent to this thread's windows are handled first, inside the
    // call, as on Windows; they are never returned.
    DeliverSentMessages(thread);
    const bool remove = (removeFlags & win::PM_REMOVE) != 0;
    const auto inRange = [&](win::UINT message) {
        return (filterMin == 0 && filterMax == 0) || (message >= filterMin && message <= filterMax);
    };
    const auto now = machine_.Clock().Now();
    const auto time = static_cast<win::DWORD>(now / kMillisecond);
    // 1. Posted and input messages, in order.
    auto it = std::find_if(queue->begin(), queue->end(), [&](const win::MSG& m) {
        if (window != nullptr) {
            const Window* w = Find(m.hwnd);
            if (w == nullptr || !MatchesFilter(*w, window)) {
                return false;
            }
        }
        return inRange(m.message);
    });
    if (it != queue->end()) {
        *msg = *it;
        if (remove) {
            queue->erase(it);
        }
        return win::TRUE;
    }
    // 2. A posted quit, once the queue holds nothing else.
    if (queues_.quitPending(thread) && queue->empty()) {
        *msg = win::MSG{nullptr, win::WM_QUIT, static_cast<win::WPARAM>(queues_.quitCode(thread)),
                        0,       time,         {0, 0}};
        if (remove) {
            queues_.clearQuit(thread);
        }
        return win::TRUE;
    }
    // 3. Paints: top-level windows in z-order, each before its controls.
    if (inRange(win::WM_PAINT)) {
        // One list reused for every window's walk: a thread that pumps often (a worker's
        // wait loop) must not pay an allocation per top-level window per call.
        std::vector<win::HWND>& pending = paintWalk_;
        for (auto h : zOrder_) {
            const Window* top = Find(h);
            if (top == nullptr || top->thread != thread) {
                continue;
            }
            pending.assign(1, h);
            for (std::size_t i = 0; i < pending.size(); ++i) {
                Window* w = Find(pending[i]);
                if (w == nullptr || w->thread != thread) {
                    continue;
                }
                // WM_PAINT keeps coming until the window is validated (by BeginPaint,
                // ValidateRect or the default painting), as on Windows.
                if (w->needsPaint && ShownToUser(*w) && MatchesFilter(*w, window)) {
                    *msg = win::MSG{w->handle, win::WM_PAINT, 0, 0, time, {0, 0}};
                    return win::TRUE;
                }
                pending.insert(pending.end(), w->children.begin(), w->children.end());
            }
        }
    }
    // 4. Due timers, the earliest first.
    if (inRange(win::WM_TIMER)) {
        Timer* due = nullptr;
        for (auto& t : timers_) {
            if (t.thread != thread || t.due > now || (due != nullptr && t.due >= due->due)) {
                continue;
            }
            const Window* w = t.window != nullptr ? Find(t.window) : nullptr;
            if (window != nullptr && (w == nullptr || !MatchesFilter(*w, window))) {
                continue;
            }
            due = &t;
        }
        if (due != nullptr) {
            *msg = win::MSG{due->window, win::WM_TIMER, due->id, reinterpret_cast<win::LPARAM>(due->proc),
                            time,        {0, 0}};
            if (remove) {
                due->postedAt = changes_;
                while (due->due <= now) {
                    due->due += due->interval;
                }
            }
            return win::TRUE;
        }
    }
    return win::FALSE;
}

win::DWORD WindowManager::GetQueueStatus(win::UINT flags) {
    const win::DWORD thread = CurrentThread();
    auto* queue = queues_.queue(thread);
    if (queue == nullptr) {
        return 0;
    }
    win::DWORD kinds = queue->empty() ? 0 : win::QS_POSTMESSAGE;
    for (const auto& [key, w] : windows_) {
        if (w->thread == thread && w->needsPaint && ShownToUser(*w)) {
            kinds |= win::QS_PAINT;
            break;
        }
    }
    const Time now = machine_.Clock().Now();
    if (std::any_of(timers_.begin(), timers_.end(),
                    [&](const Timer& t) { return t.thread == thread && t.due <= now; })) {
        kinds |= win::QS_TIMER;
    }
    return ((kinds << 16) | kinds) & (flags | (flags << 16));
}

} // namespace sim
