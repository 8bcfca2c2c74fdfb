// Threads, events, waits, thread message queues, time and per-thread errors of the
// simulated PC. Everything here runs while the calling thread holds the scheduler's
// baton, so machine state needs no locks.
#include <algorithm>

#include "sim/core/machine.h"
#include "sim/core/thread_state.h"

namespace sim {

namespace {

constexpr win::DWORD kErrorInvalidThreadId = 1444;
constexpr win::DWORD kCreateSuspended = 4;

class EventObject : public KernelObject {
public:
    EventObject(bool manualReset, bool signaled) : manualReset_(manualReset), signaled_(signaled) {}
    bool Waitable() const override { return true; }
    bool Signaled() const override { return signaled_; }
    void Consume() override {
        if (!manualReset_) {
            signaled_ = false;
        }
    }
    void Set(bool signaled) { signaled_ = signaled; }

private:
    bool manualReset_;
    bool signaled_;
};

class ThreadObject : public KernelObject {
public:
    bool Waitable() const override { return true; }
    bool Signaled() const override { return finished; }
    bool finished = false;
    win::DWORD exitCode = win::STILL_ACTIVE;
    win::DWORD id = 0;
};

Time ToTime(win::DWORD milliseconds) {
    return static_cast<Time>(milliseconds) * kMillisecond;
}

} // namespace

Machine::ThreadState& Machine::CurrentThreadState() {
    const win::DWORD id = clock_.CurrentThread();
    auto& state = threadStates_[id];
    if (!state) {
        state = std::make_unique<ThreadState>();
    }
    return *state;
}

Machine::ThreadState* Machine::FindThreadState(win::DWORD threadId) {
    auto it = threadStates_.find(threadId);
    if (it != threadStates_.end()) {
        return it->second.get();
    }
    if (!clock_.IsAlive(threadId)) {
        return nullptr;
    }
    auto& state = threadStates_[threadId];
    state = std::make_unique<ThreadState>();
    return state.get();
}

win::DWORD Machine::GetLastError() {
    return CurrentThreadState().lastError;
}

void Machine::SetLastError(win::DWORD error) {
    CurrentThreadState().lastError = error;
}

win::HANDLE Machine::GetCurrentProcess() {
    // The pseudo-handle of the current process, as on Windows.
    return reinterpret_cast<win::HANDLE>(static_cast<std::intptr_t>(-1));
}

win::DWORD Machine::GetCurrentProcessId() {
    return kProgramProcessId;
}

win::DWORD Machine::GetCurrentThreadId() {
    return clock_.CurrentThread();
}

win::HANDLE Machine::CreateThread(win::SECURITY_ATTRIBUTES*, std::size_t, win::LPTHREAD_START_ROUTINE start,
                                  win::LPVOID parameter, win::DWORD flags, win::DWORD* threadId) {
    if (start == nullptr || (flags & kCreateSuspended) != 0) {
        // Suspended creation is not offered: nothing in the program starts a thread that way.
        SetLastError(win::ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (facts_.threadLimit >= 0 && threadsCreated_ >= facts_.threadLimit) {
        // The system cannot make another thread (its memory for stacks is spent).
        log_.Add("thread-refused", {{"by", clock_.CurrentThread()}});
        SetLastError(win::ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    ++threadsCreated_;
    auto thread = std::make_shared<ThreadObject>();
    win::HANDLE handle = handles_.Add(thread);
    const auto id = clock_.Spawn(
        [thread, start, parameter] {
            // The thread object outlives its handle while the thread runs.
            thread->exitCode = start(parameter);
        },
        [this, thread] {
            thread->finished = true;
            if (ThreadState* state = FindThreadState(thread->id)) {
                // Messages sent to the thread's windows and never taken: their senders go on
                // with the result 0, as on Windows.
                for (auto& sent : state->sent) {
                    sent->done = true;
                }
            }
            threadStates_.erase(thread->id);
            log_.Add("thread-exit", {{"thread", thread->id}, {"code", thread->exitCode}});
        });
    thread->id = id;
    threadStates_[id] = std::make_unique<ThreadState>();
    log_.Add("thread-start", {{"thread", id}, {"by", clock_.CurrentThread()}});
    if (threadId != nullptr) {
        *threadId = id;
    }
    return handle;
}

win::BOOL Machine::GetExitCodeThread(win::HANDLE handle, win::DWORD* exitCode) {
    auto thread = handles_.Get<ThreadObject>(handle);
    if (!thread || exitCode == nullptr) {
        SetLastError(win::ERROR_INVALID_HANDLE);
        return win::FALSE;
    }
    *exitCode = thread->exitCode;
    return win::TRUE;
}

win::BOOL Machine::CloseHandle(win::HANDLE handle) {
    if (!handles_.Close(handle)) {
        SetLastError(win::ERROR_INVALID_HANDLE);
        return win::FALSE;
    }
    return win::TRUE;
}

win::HANDLE Machine::CreateEventA(win::SECURITY_ATTRIBUTES*, win::BOOL manualReset, win::BOOL initialState,
                                  win::LPCSTR name) {
    if (name != nullptr && *name != '\0') {
        // Named events would be shared between processes; the simulated PC runs one process.
        SetLastError(win::ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    SetLastError(0);
    return handles_.Add(std::make_shared<EventObject>(manualReset != 0, initialState != 0));
}

win::BOOL Machine::SetEvent(win::HANDLE handle) {
    auto event = handles_.Get<EventObject>(handle);
    if (!event) {
        SetLastError(win::ERROR_INVALID_HANDLE);
        return win::FALSE;
    }
    event->Set(true);
    return win::TRUE;
}

win::BOOL Machine::ResetEvent(win::HANDLE handle) {
    auto event = handles_.Get<EventObject>(handle);
    if (!event) {
        SetLastError(win::ERROR_INVALID_HANDLE);
        return win::FALSE;
    }
    event->Set(false);
    return win::TRUE;
}

win::DWORD Machine::Wait(win::DWORD count, const win::HANDLE* handles, bool waitAll, win::DWORD milliseconds,
                         win::DWORD wakeMask) {
    if (count > win::MAXIMUM_WAIT_OBJECTS || (count > 0 && handles == nullptr)) {
        SetLastError(win::ERROR_INVALID_PARAMETER);
        return win::WAIT_FAILED;
    }
    std::vector<std::shared_ptr<KernelObject>> objects;
    for (win::DWORD i = 0; i < count; ++i) {
        auto object = handles_.Find(handles[i]);
        if (!object || !object->Waitable()) {
            SetLastError(win::ERROR_INVALID_HANDLE);
            return win::WAIT_FAILED;
        }
        objects.push_back(std::move(object));
    }
    ThreadState& self = CurrentThreadState();
    win::DWORD result = win::WAIT_TIMEOUT;
    const std::function<bool()> ready = [&] {
        if (waitAll && count > 0) {
            if (std::all_of(objects.begin(), objects.end(), [](const auto& o) { return o->Signaled(); })) {
                for (auto& o : objects) {
                    o->Consume();
                }
                result = win::WAIT_OBJECT_0;
                return true;
            }
        } else {
            for (win::DWORD i = 0; i < count; ++i) {
                if (objects[i]->Signaled()) {
                    objects[i]->Consume();
                    result = win::WAIT_OBJECT_0 + i;
                    return true;
                }
            }
        }
        // A message wakes a message wait that asks for its kind: a sent one (QS_SENDMESSAGE),
        // or anything queued (the other kinds; the program asks for all of them or none).
        const bool sent = (wakeMask & win::QS_SENDMESSAGE) != 0 && !self.sent.empty();
        const bool queued =
            (wakeMask & ~win::QS_SENDMESSAGE) != 0 && (!self.queue.empty() || self.quitPosted);
        if (sent || queued) {
            result = win::WAIT_OBJECT_0 + count;
            return true;
        }
        return false;
    };
    std::optional<Time> deadline;
    if (milliseconds != win::INFINITE) {
        deadline = clock_.Now() + ToTime(milliseconds);
    }
    clock_.Block(ready, deadline);
    return result;
}

win::DWORD Machine::WaitForSingleObject(win::HANDLE handle, win::DWORD milliseconds) {
    return Wait(1, &handle, false, milliseconds, 0);
}

win::DWORD Machine::WaitForMultipleObjects(win::DWORD count, const win::HANDLE* handles, win::BOOL waitAll,
                                           win::DWORD milliseconds) {
    if (count == 0) {
        SetLastError(win::ERROR_INVALID_PARAMETER);
        return win::WAIT_FAILED;
    }
    return Wait(count, handles, waitAll != 0, milliseconds, 0);
}

win::DWORD Machine::MsgWaitForMultipleObjects(win::DWORD count, const win::HANDLE* handles, win::BOOL waitAll,
                                              win::DWORD milliseconds, win::DWORD wakeMask) {
    return Wait(count, handles, waitAll != 0, milliseconds, wakeMask == 0 ? win::QS_ALLINPUT : wakeMask);
}

void Machine::Sleep(win::DWORD milliseconds) {
    if (milliseconds == win::INFINITE) {
        clock_.Block([] { return false; }, std::nullopt);
        return;
    }
    clock_.SleepFor(ToTime(milliseconds));
}

win::BOOL Machine::PostThreadMessageA(win::DWORD threadId, win::UINT message, win::WPARAM wParam,
                                      win::LPARAM lParam) {
    ThreadState* target = FindThreadState(threadId);
    if (target == nullptr) {
        SetLastError(kErrorInvalidThreadId);
        return win::FALSE;
    }
    const auto time = static_cast<win::DWORD>(clock_.Now() / kMillisecond);
    target->queue.push_back(win::MSG{nullptr, message, wParam, lParam, time, {0, 0}});
    return win::TRUE;
}

void Machine::PostQuitMessage(int exitCode) {
    ThreadState& self = CurrentThreadState();
    self.quitPosted = true;
    self.quitCode = exitCode;
}

// PeekMessageA, GetMessageA, DispatchMessageA and MessageBoxA belong to the window manager
// (machine_windows.cpp): reading the queue makes paints and timer ticks.

// Inline (only this file calls it): a polled wait reads the counter millions of times.
inline Time Machine::CounterReadCost() {
    // A reading costs a little virtual time, so that a loop polling the clock moves on.
    // A long streak of nothing but readings (no other blocking call by any thread) is a
    // busy wait: after 16 readings its readings cost twice the last, up to a millisecond,
    // so that long waits take few steps while ordinary timing keeps the base precision.
    // A wait that polls a device's ports as well costs what its accesses and readings cost
    // until it has lasted a millisecond: a device's short busy times (microseconds) are
    // waited out as on a real bus, a device that never answers still takes few steps.
    constexpr int kPlainReadings = 16;
    constexpr Time kPlainWait = kMillisecond;
    constexpr Time kLongestReading = kMillisecond;
    if (clock_.BlockCount() != lastReadingBlock_) {
        readingStreak_ = 0;
        streakStart_ = clock_.Now();
        portPolled_ = false;
        doublings_ = -1;
    }
    if (readingStreak_ >= kPlainReadings && (!portPolled_ || clock_.Now() - streakStart_ >= kPlainWait)) {
        doublings_ = std::min(doublings_ + 1, 64);
    }
    Time cost = facts_.counterReadCost;
    for (int i = 0; i < doublings_ && cost < kLongestReading; ++i) {
        cost = std::min(cost * 2, kLongestReading);
    }
    ++readingStreak_;
    lastReadingBlock_ = clock_.BlockCount() + 1; // the reading's own sleep is one blocking call
    return cost;
}

void Machine::PayPortAccesses(Time cost) {
    const std::uint64_t before = clock_.BlockCount();
    const bool waiting = before == lastReadingBlock_;
    clock_.SleepFor(cost);
    // No other thread did anything meanwhile: the busy wait goes on.
    if (waiting && clock_.BlockCount() == before + 1) {
        lastReadingBlock_ = clock_.BlockCount();
    }
}

win::BOOL Machine::QueryPerformanceFrequency(win::LARGE_INTEGER* frequency) {
    if (!facts_.hasPerformanceCounter) {
        return win::FALSE;
    }
    frequency->QuadPart = facts_.counterFrequency;
    return win::TRUE;
}

win::BOOL Machine::QueryPerformanceCounter(win::LARGE_INTEGER* counter) {
    if (!facts_.hasPerformanceCounter) {
        return win::FALSE;
    }
    clock_.SleepFor(CounterReadCost());
    const Time now = clock_.Now();
    counter->QuadPart =
        (now / kSecond) * facts_.counterFrequency + (now % kSecond) * facts_.counterFrequency / kSecond;
    return win::TRUE;
}

win::DWORD Machine::GetTickCount() {
    clock_.SleepFor(CounterReadCost());
    return static_cast<win::DWORD>(clock_.Now() / kMillisecond);
}

} // namespace sim
