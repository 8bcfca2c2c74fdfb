#include "sim/core/scheduler.h"

#include <algorithm>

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
    std::condition_variable cv;
    std::thread worker;
    Scheduler* owner = nullptr;
};

namespace {
thread_local Scheduler::ThreadId tlsId = 0;
thread_local const Scheduler* tlsOwner = nullptr;

// Windows thread ids are multiples of four; keep that shape.
Scheduler::ThreadId IdForIndex(std::size_t index) {
    return static_cast<Scheduler::ThreadId>(0x100 + 4 * index);
}
} // namespace

Scheduler::Scheduler() = default;

Scheduler::~Scheduler() {
    if (!threads_.empty() && !shuttingDown_) {
        std::unique_lock lock(mutex_);
        if (current_ != nullptr && tlsOwner == this) {
            lock.unlock();
            Shutdown();
        }
    }
    for (auto& t : threads_) {
        if (t->worker.joinable()) {
            t->worker.join();
        }
    }
}

Scheduler::Thread& Scheduler::Self() const {
    if (tlsOwner != this || tlsId == 0) {
        throw std::logic_error("simulated system called from a thread it does not know");
    }
    return *threads_[(tlsId - 0x100) / 4];
}

Scheduler::ThreadId Scheduler::CurrentThread() const {
    return tlsOwner == this ? tlsId : 0;
}

bool Scheduler::IsSimThread() const {
    return tlsOwner == this && tlsId != 0;
}

std::size_t Scheduler::LiveThreads() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(threads_.begin(), threads_.end(), [](const auto& t) {
        return t->state != Thread::State::Finished;
    }));
}

bool Scheduler::IsAlive(ThreadId id) const {
    std::lock_guard lock(mutex_);
    const std::size_t index = (id - 0x100) / 4;
    return id >= 0x100 && id % 4 == 0 && index < threads_.size() &&
           threads_[index]->state != Thread::State::Finished;
}

Scheduler::ThreadId Scheduler::AttachMainThread() {
    std::lock_guard lock(mutex_);
    if (!threads_.empty()) {
        throw std::logic_error("the machine already has a main thread");
    }
    auto main = std::make_unique<Thread>();
    main->index = 0;
    main->id = IdForIndex(0);
    main->owner = this;
    current_ = main.get();
    threads_.push_back(std::move(main));
    tlsId = current_->id;
    tlsOwner = this;
    return current_->id;
}

Scheduler::ThreadId Scheduler::Spawn(std::function<void()> body, std::function<void()> onExit) {
    std::unique_lock lock(mutex_);
    Self(); // only a simulated thread may start another
    auto thread = std::make_unique<Thread>();
    Thread& t = *thread;
    t.index = threads_.size();
    t.id = IdForIndex(t.index);
    t.owner = this;
    threads_.push_back(std::move(thread));
    t.worker = std::thread([this, &t, body = std::move(body), onExit = std::move(onExit)] {
        tlsId = t.id;
        tlsOwner = this;
        {
            std::unique_lock inner(mutex_);
            t.cv.wait(inner, [&] { return current_ == &t; });
        }
        if (!t.abort) {
            try {
                body();
            } catch (const ThreadAborted&) {
            }
        }
        std::unique_lock inner(mutex_);
        if (!t.abort) {
            inner.unlock();
            onExit();
            inner.lock();
        }
        t.state = Thread::State::Finished;
        if (t.abort) {
            // Shutdown is waiting for this thread to end; hand the baton back to the main thread.
            current_ = threads_[0].get();
            threads_[0]->cv.notify_one();
            return;
        }
        PassBaton(inner, t);
    });
    return t.id;
}

Scheduler::Thread* Scheduler::PickNext(std::size_t afterIndex) {
    const std::size_t n = threads_.size();
    for (std::size_t step = 1; step <= n; ++step) {
        Thread& t = *threads_[(afterIndex + step) % n];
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

void Scheduler::PassBaton(std::unique_lock<std::mutex>& lock, Thread& self) {
    for (;;) {
        Thread* next = PickNext(self.index);
        if (next == nullptr) {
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
            if (idle_ && !shuttingDown_) {
                lock.unlock();
                bool changed = idle_();
                lock.lock();
                if (changed) {
                    continue;
                }
            }
            // Nothing can ever happen again: wake the main thread with an error.
            Thread& main = *threads_[0];
            if (main.state == Thread::State::Blocked) {
                main.stuck = true;
                continue;
            }
            throw std::logic_error("simulated threads are stuck and the main thread has ended");
        }
        current_ = next;
        if (next != &self) {
            next->cv.notify_one();
        }
        return;
    }
}

void Scheduler::WaitForBaton(std::unique_lock<std::mutex>& lock, Thread& self) {
    self.cv.wait(lock, [&] { return current_ == &self; });
}

bool Scheduler::Block(const std::function<bool()>& ready, std::optional<Time> deadline) {
    std::unique_lock lock(mutex_);
    Thread& self = Self();
    if (self.abort) {
        // Unwinding after the machine was switched off: nothing will ever arrive.
        return false;
    }
    ++blockCount_;
    self.state = Thread::State::Blocked;
    self.ready = &ready;
    self.deadline = deadline;
    PassBaton(lock, self);
    WaitForBaton(lock, self);
    self.ready = nullptr;
    self.deadline.reset();
    if (self.abort) {
        throw ThreadAborted{};
    }
    if (self.stuck) {
        self.stuck = false;
        throw StuckError("every simulated thread is waiting and nothing is left to happen");
    }
    return self.result;
}

void Scheduler::SleepFor(Time duration) {
    static const std::function<bool()> never = [] { return false; };
    Block(never, now_ + std::max<Time>(duration, 0));
}

void Scheduler::Shutdown() {
    std::unique_lock lock(mutex_);
    Thread& self = Self();
    if (self.index != 0) {
        throw std::logic_error("only the main thread may switch the machine off");
    }
    shuttingDown_ = true;
    for (auto& t : threads_) {
        if (t.get() == &self || t->state == Thread::State::Finished) {
            continue;
        }
        // Hand the baton to the thread with its abort flag set; it unwinds and hands it back.
        t->abort = true;
        t->state = Thread::State::Runnable;
        current_ = t.get();
        t->cv.notify_one();
        self.cv.wait(lock, [&] { return current_ == &self && t->state == Thread::State::Finished; });
    }
    lock.unlock();
    for (auto& t : threads_) {
        if (t->worker.joinable()) {
            t->worker.join();
        }
    }
}

} // namespace sim
