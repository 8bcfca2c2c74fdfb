#include "sim/core/scheduler.h"

#include <algorithm>
#include <limits>

#include <boost/context/fiber.hpp>

#include "sim/core/fiber_stack.h"

namespace sim {

struct Scheduler::Thread {
    ThreadId id = 0;
    std::size_t index = 0;
    enum class State { Runnable, Blocked, Finished } state = State::Runnable;
    const std::function<bool()>* ready = nullptr;
    std::optional<Time> deadline;
    bool result = false;
    bool abort = false;
    bool stuck = false;
    // Where the thread goes on when it next receives the baton; empty while it runs and
    // once it has ended.
    boost::context::fiber context;
    StackRegion stack;
};

namespace {

// The condition of a sleep: only its deadline wakes it.
const std::function<bool()> kNeverReady = [] { return false; };

// Windows thread ids are multiples of four; keep that shape.
Scheduler::ThreadId IdForIndex(std::size_t index) {
    return static_cast<Scheduler::ThreadId>(0x100 + 4 * index);
}

} // namespace

Scheduler::Scheduler() = default;

Scheduler::~Scheduler() {
    if (current_ != nullptr && !shuttingDown_ && IsSimThread() && current_ == threads_[0].get()) {
        Shutdown();
    }
    if (current_ != nullptr && IsSimThread()) {
        ForgetRunningStack(&current_->stack);
    }
}

void Scheduler::SetStackSize(std::size_t bytes) {
    stackSize_ = bytes;
}

Scheduler::Thread& Scheduler::Self() const {
    if (!IsSimThread()) {
        throw std::logic_error("simulated system called from a thread it does not know");
    }
    return *current_;
}

Scheduler::ThreadId Scheduler::CurrentThread() const {
    return IsSimThread() ? current_->id : 0;
}

bool Scheduler::IsSimThread() const {
    return current_ != nullptr && std::this_thread::get_id() == host_;
}

std::size_t Scheduler::LiveThreads() const {
    return static_cast<std::size_t>(std::count_if(
        threads_.begin(), threads_.end(), [](const auto& t) { return t->state != Thread::State::Finished; }));
}

bool Scheduler::IsAlive(ThreadId id) const {
    const std::size_t index = (id - 0x100) / 4;
    return id >= 0x100 && id % 4 == 0 && index < threads_.size() &&
           threads_[index]->state != Thread::State::Finished;
}

Scheduler::ThreadId Scheduler::AttachMainThread() {
    if (!threads_.empty()) {
        throw std::logic_error("the machine already has a main thread");
    }
    auto main = std::make_unique<Thread>();
    main->index = 0;
    main->id = IdForIndex(0);
    main->stack = HostThreadStack(main->id);
    host_ = std::this_thread::get_id();
    current_ = main.get();
    threads_.push_back(std::move(main));
    WatchForStackOverflow();
    SetRunningStack(&current_->stack);
    return current_->id;
}

Scheduler::ThreadId Scheduler::Spawn(std::function<void()> body, std::function<void()> onExit) {
    Self(); // only a simulated thread may start another
    auto thread = std::make_unique<Thread>();
    Thread& t = *thread;
    t.index = threads_.size();
    t.id = IdForIndex(t.index);
    t.stack.threadId = t.id;
    t.context = boost::context::fiber(
        std::allocator_arg, GuardedStackAllocator(stackSize_, t.stack),
        [this, &t, body = std::move(body), onExit = std::move(onExit)](boost::context::fiber&& from) {
            // Arrived on the new stack: keep where the thread that started us goes on.
            EndStackSwitch(nullptr);
            switchedFrom_->context = std::move(from);
            RunThread(t, body, onExit);
            // The thread has ended; its stack is freed once the next one runs.
            Thread& next = *current_;
            BeginStackSwitch(nullptr, next.stack);
            SetRunningStack(&next.stack);
            return std::move(next.context);
        });
    threads_.push_back(std::move(thread));
    return t.id;
}

void Scheduler::RunThread(Thread& self, const std::function<void()>& body,
                          const std::function<void()>& onExit) {
    if (!self.abort) {
        try {
            body();
        } catch (const ThreadAborted&) {
        }
    }
    if (!self.abort) {
        onExit();
    }
    self.state = Thread::State::Finished;
    // Shutdown waits for this thread to end; otherwise the next runnable thread goes on.
    current_ = self.abort ? threads_[0].get() : PassBaton(self);
    switchedFrom_ = &self;
    ++switchCount_;
}

Scheduler::Thread* Scheduler::PickNext(std::size_t afterIndex) {
    const std::size_t n = threads_.size();
    for (std::size_t step = 1; step <= n; ++step) {
        const std::size_t index = afterIndex + step; // below 2n: no division
        Thread& t = *threads_[index < n ? index : index - n];
        switch (t.state) {
        case Thread::State::Finished:
            break;
        case Thread::State::Runnable:
            return &t;
        case Thread::State::Blocked:
            if (t.stuck || (*t.ready)()) {
                t.result = !t.stuck;
                t.state = Thread::State::Runnable;
                return &t;
            }
            if (t.deadline && *t.deadline <= now_) {
                t.result = false;
                t.state = Thread::State::Runnable;
                return &t;
            }
            break;
        }
    }
    return nullptr;
}

Scheduler::Thread* Scheduler::PickByDeadline(std::size_t afterIndex) {
    const std::size_t n = threads_.size();
    for (std::size_t step = 1; step <= n; ++step) {
        const std::size_t index = afterIndex + step; // below 2n: no division
        Thread& t = *threads_[index < n ? index : index - n];
        if (t.state == Thread::State::Blocked && t.deadline && *t.deadline <= now_) {
            t.result = false;
            t.state = Thread::State::Runnable;
            return &t;
        }
    }
    return nullptr;
}

Scheduler::Thread* Scheduler::PassBaton(Thread& self) {
    // Whether every waiting thread's condition has been asked since any thread last ran.
    // A condition depends on what the threads did (an event set, a message posted), never
    // on the clock, so after the clock jumps only a deadline can wake a thread: the same
    // pick as asking every condition again, without the cost.
    bool asked = false;
    for (;;) {
        Thread* next = asked ? PickByDeadline(self.index) : PickNext(self.index);
        if (next != nullptr) {
            return next;
        }
        asked = true;
        std::optional<Time> earliest;
        for (auto& t : threads_) {
            if (t->state == Thread::State::Blocked && t->deadline) {
                earliest = earliest ? std::min(*earliest, *t->deadline) : *t->deadline;
            }
        }
        if (earliest) {
            now_ = std::max(now_, *earliest);
            continue;
        }
        if (idle_ && !shuttingDown_ && idle_()) {
            asked = false;
            continue;
        }
        // Nothing can ever happen again: wake the main thread with an error.
        Thread& main = *threads_[0];
        if (main.state == Thread::State::Blocked) {
            main.stuck = true;
            asked = false;
            continue;
        }
        throw std::logic_error("simulated threads are stuck and the main thread has ended");
    }
}

void Scheduler::SwitchTo(Thread& from, Thread& to) {
    ++switchCount_;
    current_ = &to;
    switchedFrom_ = &from;
    void* fakeStack = nullptr;
    BeginStackSwitch(&fakeStack, to.stack);
    SetRunningStack(&to.stack);
    boost::context::fiber back = std::move(to.context).resume();
    // The baton is back: the thread that handed it over goes on from `back`.
    EndStackSwitch(fakeStack);
    switchedFrom_->context = std::move(back);
}

bool Scheduler::Block(const std::function<bool()>& ready, std::optional<Time> deadline) {
    Thread& self = Self();
    if (self.abort) {
        // Unwinding after the machine was switched off: nothing will ever arrive.
        return false;
    }
    ++blockCount_;
    self.state = Thread::State::Blocked;
    self.ready = &ready;
    self.deadline = deadline;
    return Resume(self, PassBaton(self));
}

bool Scheduler::Resume(Thread& self, Thread* next) {
    if (next != &self) {
        SwitchTo(self, *next);
    }
    self.ready = nullptr;
    self.deadline.reset();
    if (self.abort) {
        throw ThreadAborted{};
    }
    if (self.stuck) {
        self.stuck = false;
        throw StuckError("every simulated thread is waiting and nothing is left to happen" +
                         (stuckReason_ ? stuckReason_() : std::string()));
    }
    return self.result;
}

void Scheduler::SleepFor(Time duration) {
    // Block with a condition that is never true, in one pass over the other threads: their
    // conditions are asked in the same order as PassBaton asks them, and when none of them
    // can go on the clock jumps to the earliest deadline, where the first thread after this
    // one that is due goes on (this one last). When that is this thread, it goes on without
    // a hand-over. A polled wait makes millions of such sleeps; the hand-over is elsewhere.
    Thread& self = Self();
    if (self.abort) {
        return;
    }
    ++blockCount_;
    const Time wake = now_ + std::max<Time>(duration, 0);
    Time othersEarliest = std::numeric_limits<Time>::max();
    // Whether `t` goes on now (marked so); else notes its deadline.
    const auto goesOn = [this, &othersEarliest](Thread& t) {
        if (t.state != Thread::State::Blocked) [[unlikely]] {
            return t.state == Thread::State::Runnable;
        }
        if (t.stuck || (*t.ready)()) [[unlikely]] {
            t.result = !t.stuck;
            t.state = Thread::State::Runnable;
            return true;
        }
        if (t.deadline) {
            if (*t.deadline <= now_) [[unlikely]] {
                t.result = false;
                t.state = Thread::State::Runnable;
                return true;
            }
            othersEarliest = std::min(othersEarliest, *t.deadline);
        }
        return false;
    };
    // The threads after this one, then those before it.
    const auto* const all = threads_.data();
    for (auto *t = all + self.index + 1, *end = all + threads_.size(); t != end; ++t) {
        if (goesOn(**t)) {
            SleepThenHandOver(self, wake, t->get());
            return;
        }
    }
    for (auto *t = all, *end = all + self.index; t != end; ++t) {
        if (goesOn(**t)) {
            SleepThenHandOver(self, wake, t->get());
            return;
        }
    }
    if (othersEarliest <= wake && wake > now_) {
        // Another thread is due first, or at the same time and before this one in turn.
        now_ = othersEarliest;
        SleepThenHandOver(self, wake, nullptr);
        return;
    }
    now_ = std::max(now_, wake); // nobody else is due first: no hand-over
}

void Scheduler::SleepThenHandOver(Thread& self, Time wake, Thread* next) {
    self.state = Thread::State::Blocked;
    self.ready = &kNeverReady;
    self.deadline = wake;
    Resume(self, next != nullptr ? next : PickByDeadline(self.index));
}

void Scheduler::Shutdown() {
    if (Self().index != 0) {
        throw std::logic_error("only the main thread may switch the machine off");
    }
    shuttingDown_ = true;
    EndOtherThreads();
}

void Scheduler::EndOtherThreads() {
    Thread& self = Self();
    if (self.index != 0) {
        throw std::logic_error("only the main thread may end the other threads");
    }
    for (auto& t : threads_) {
        if (t.get() == &self || t->state == Thread::State::Finished) {
            continue;
        }
        // Hand the baton to the thread with its abort flag set; it unwinds, ends and hands
        // it back (a thread that never ran ends without running its body).
        t->abort = true;
        t->state = Thread::State::Runnable;
        SwitchTo(self, *t);
    }
}

} // namespace sim
