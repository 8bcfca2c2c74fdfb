// Virtual time and deterministic threads for the simulated PC.
//
// Threads of the simulated program are fibers on the one host thread that powered the
// machine on: only one runs at a time, and a hand-over is a stack switch, not a host
// thread switch. The baton passes only at blocking calls (sleeps, waits, message waits,
// counter polls), to the next runnable thread in creation order after the current one.
// When every thread is blocked the clock jumps to the earliest deadline. The same inputs
// therefore give the same interleaving and the same virtual times. Machine state needs no
// locking: whoever holds the baton owns it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "sim/core/time.h"

namespace sim {

// Thrown into the blocked main thread when no thread can ever run again
// (every thread waits without a deadline and nothing is left to happen).
class StuckError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Thrown into a simulated thread that is still blocked when the machine is
// switched off, so that it unwinds and ends. Not derived from std::exception.
struct ThreadAborted {};

class Scheduler {
public:
    using ThreadId = std::uint32_t;

    // What a simulated thread gets unless the machine says otherwise: the stack a
    // Windows thread reserves by default.
    static constexpr std::size_t kDefaultStackSize = 1024 * 1024;

    Scheduler();
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    Time Now() const { return now_; }

    // The stack each thread started from now on gets (rounded up to whole pages), below
    // which lies a guard page: a thread that runs past its stack stops the process with a
    // message naming it, before it can touch anyone else's memory.
    void SetStackSize(std::size_t bytes);
    std::size_t StackSize() const { return stackSize_; }

    // Makes the calling host thread the machine's first (main) thread and gives it the baton.
    ThreadId AttachMainThread();
    // The main thread leaves: every other thread still alive is unwound and ends.
    void Shutdown();
    // Every thread but the main one is unwound and ends; the machine keeps running (the
    // program's process ends at a restart while the PC goes on).
    void EndOtherThreads();

    // Starts a new simulated thread that runs `body` once it receives the baton.
    // `onExit` runs (holding the baton) after the body has returned.
    ThreadId Spawn(std::function<void()> body, std::function<void()> onExit);

    // Blocks the calling thread until `ready()` is true or the deadline passes.
    // `ready` is evaluated while holding the baton and may consume what it waits for; it
    // depends on what threads do, not on the clock (the time is the deadline's business).
    // Returns true when ready, false on the deadline. Always passes the baton at least once.
    bool Block(const std::function<bool()>& ready, std::optional<Time> deadline);
    void SleepFor(Time duration);

    // Called when every thread is blocked and no deadline is left; returns true when it
    // changed something a thread may be waiting for (an operator's answer, say).
    void SetIdleHandler(std::function<bool()> handler) { idle_ = std::move(handler); }
    // Says what the threads wait for when they are stuck (appended to StuckError's text).
    void SetStuckReason(std::function<std::string()> reason) { stuckReason_ = std::move(reason); }

    ThreadId CurrentThread() const;
    bool IsSimThread() const;
    std::size_t LiveThreads() const;
    bool IsAlive(ThreadId id) const;
    // How many blocking calls have been made so far, by any thread.
    std::uint64_t BlockCount() const { return blockCount_; }
    // How many times the baton has gone from one thread to another (stack switches).
    std::uint64_t SwitchCount() const { return switchCount_; }

private:
    struct Thread;
    void RunThread(Thread& self, const std::function<void()>& body, const std::function<void()>& onExit);
    Thread* PassBaton(Thread& self);
    Thread* PickNext(std::size_t afterIndex);
    // Hands the baton to `next` (unless it is `self`) and, once `self` has it back, returns
    // why it woke (true: its condition) or throws what ended the wait.
    bool Resume(Thread& self, Thread* next);
    // SleepFor's hand-over to `next`, or (null) to the first thread due at the clock's time.
    [[gnu::noinline]] void SleepThenHandOver(Thread& self, Time wake, Thread* next);
    // The next blocked thread whose deadline has passed (without asking the conditions).
    Thread* PickByDeadline(std::size_t afterIndex);
    void SwitchTo(Thread& from, Thread& to);
    Thread& Self() const;

    std::vector<std::unique_ptr<Thread>> threads_;
    Thread* current_ = nullptr;
    // The thread that gave up the baton most recently: whoever receives it stores where
    // that thread continues.
    Thread* switchedFrom_ = nullptr;
    std::thread::id host_;
    Time now_ = 0;
    std::uint64_t blockCount_ = 0;
    std::uint64_t switchCount_ = 0;
    std::size_t stackSize_ = kDefaultStackSize;
    bool shuttingDown_ = false;
    std::function<bool()> idle_;
    std::function<std::string()> stuckReason_;
};

} // namespace sim
