// Threads, events, waits and message queues of the simulated PC, on virtual time.
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "sim/core/machine.h"
#include "sim/core/scheduler.h"
#include "win/api.h"

namespace {

using namespace std::chrono;

class ThreadsTest : public ::testing::Test {
protected:
    void SetUp() override { machine.PowerOn(); }
    sim::Machine machine;
};

double VirtualMs(sim::Machine& m) {
    return static_cast<double>(m.Clock().Now()) / sim::kMillisecond;
}

TEST_F(ThreadsTest, LongSleepCostsVirtualTimeOnly) {
    const auto realStart = steady_clock::now();
    const double before = VirtualMs(machine);
    win::Sleep(9000);
    EXPECT_DOUBLE_EQ(VirtualMs(machine) - before, 9000.0);
    EXPECT_LT(duration_cast<milliseconds>(steady_clock::now() - realStart).count(), 100);
}

struct Shared {
    win::HANDLE go = nullptr;
    win::HANDLE done = nullptr;
    int counter = 0;
};

win::DWORD OSTREL_WINAPI WaitThenCount(win::LPVOID p) {
    auto* shared = static_cast<Shared*>(p);
    if (win::WaitForSingleObject(shared->go, win::INFINITE) != win::WAIT_OBJECT_0) {
        return 99;
    }
    ++shared->counter;
    return 7;
}

TEST_F(ThreadsTest, AutoResetEventReleasesOneWaiterPerSet) {
    Shared shared;
    shared.go = win::CreateEventA(nullptr, win::FALSE, win::FALSE, nullptr);
    win::HANDLE a = win::CreateThread(nullptr, 0, WaitThenCount, &shared, 0, nullptr);
    win::HANDLE b = win::CreateThread(nullptr, 0, WaitThenCount, &shared, 0, nullptr);
    win::Sleep(10);
    EXPECT_EQ(shared.counter, 0);
    win::SetEvent(shared.go);
    win::Sleep(10);
    EXPECT_EQ(shared.counter, 1);
    win::SetEvent(shared.go);
    const win::HANDLE both[] = {a, b};
    EXPECT_EQ(win::WaitForMultipleObjects(2, both, win::TRUE, 1000), win::WAIT_OBJECT_0);
    EXPECT_EQ(shared.counter, 2);
    win::DWORD code = 0;
    ASSERT_TRUE(win::GetExitCodeThread(a, &code));
    EXPECT_EQ(code, 7u);
    for (win::HANDLE h : {a, b, shared.go}) {
        EXPECT_TRUE(win::CloseHandle(h));
    }
}

TEST_F(ThreadsTest, ManualResetEventReleasesEveryWaiter) {
    Shared shared;
    shared.go = win::CreateEventA(nullptr, win::TRUE, win::FALSE, nullptr);
    win::HANDLE threads[3];
    for (auto& t : threads) {
        t = win::CreateThread(nullptr, 0, WaitThenCount, &shared, 0, nullptr);
    }
    win::SetEvent(shared.go);
    EXPECT_EQ(win::WaitForMultipleObjects(3, threads, win::TRUE, win::INFINITE), win::WAIT_OBJECT_0);
    EXPECT_EQ(shared.counter, 3);
    EXPECT_EQ(win::WaitForSingleObject(shared.go, 0), win::WAIT_OBJECT_0); // still set
}

TEST_F(ThreadsTest, WaitTimesOutAtItsVirtualDeadline) {
    win::HANDLE event = win::CreateEventA(nullptr, win::FALSE, win::FALSE, nullptr);
    const double before = VirtualMs(machine);
    EXPECT_EQ(win::WaitForSingleObject(event, 1500), win::WAIT_TIMEOUT);
    EXPECT_DOUBLE_EQ(VirtualMs(machine) - before, 1500.0);
    EXPECT_EQ(win::WaitForSingleObject(event, 0), win::WAIT_TIMEOUT);
    EXPECT_DOUBLE_EQ(VirtualMs(machine) - before, 1500.0);
}

TEST_F(ThreadsTest, BadHandlesFailWithTheirErrorCodes) {
    win::HANDLE bogus = reinterpret_cast<win::HANDLE>(static_cast<std::uintptr_t>(0x7777));
    EXPECT_EQ(win::WaitForSingleObject(bogus, 0), win::WAIT_FAILED);
    EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_HANDLE);
    EXPECT_FALSE(win::SetEvent(bogus));
    EXPECT_FALSE(win::CloseHandle(bogus));
    EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_HANDLE);
    EXPECT_EQ(win::WaitForMultipleObjects(0, nullptr, win::FALSE, 0), win::WAIT_FAILED);
    EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_PARAMETER);
}

win::DWORD OSTREL_WINAPI SetOwnError(win::LPVOID) {
    win::SetLastError(1234);
    win::Sleep(5);
    return win::GetLastError();
}

TEST_F(ThreadsTest, LastErrorIsPerThread) {
    win::SetLastError(42);
    win::HANDLE t = win::CreateThread(nullptr, 0, SetOwnError, nullptr, 0, nullptr);
    ASSERT_EQ(win::WaitForSingleObject(t, win::INFINITE), win::WAIT_OBJECT_0);
    EXPECT_EQ(win::GetLastError(), 42u);
    win::DWORD code = 0;
    win::GetExitCodeThread(t, &code);
    EXPECT_EQ(code, 1234u);
}

win::DWORD OSTREL_WINAPI EchoMessages(win::LPVOID p) {
    const auto mainThread = static_cast<win::DWORD>(reinterpret_cast<std::uintptr_t>(p));
    win::MSG msg{};
    win::DWORD handled = 0;
    while (win::GetMessageA(&msg, nullptr, 0, 0) > 0) {
        win::PostThreadMessageA(mainThread, win::WM_APP + 1, msg.wParam * 10, 0);
        ++handled;
    }
    return handled;
}

TEST_F(ThreadsTest, ThreadMessageQueuesCarryPostsAndQuit) {
    const auto self = reinterpret_cast<win::LPVOID>(static_cast<std::uintptr_t>(win::GetCurrentThreadId()));
    win::DWORD workerId = 0;
    win::HANDLE worker = win::CreateThread(nullptr, 0, EchoMessages, self, 0, &workerId);
    ASSERT_NE(workerId, 0u);
    EXPECT_TRUE(win::PostThreadMessageA(workerId, win::WM_APP, 4, 0));
    EXPECT_TRUE(win::PostThreadMessageA(workerId, win::WM_APP, 5, 0));
    EXPECT_TRUE(win::PostThreadMessageA(workerId, win::WM_QUIT, 0, 0));
    ASSERT_EQ(win::WaitForSingleObject(worker, 1000), win::WAIT_OBJECT_0);
    win::MSG msg{};
    ASSERT_TRUE(win::PeekMessageA(&msg, nullptr, 0, 0, win::PM_REMOVE));
    EXPECT_EQ(msg.wParam, 40u);
    ASSERT_TRUE(win::PeekMessageA(&msg, nullptr, 0, 0, win::PM_REMOVE));
    EXPECT_EQ(msg.wParam, 50u);
    EXPECT_FALSE(win::PeekMessageA(&msg, nullptr, 0, 0, win::PM_REMOVE));
    win::DWORD handled = 0;
    win::GetExitCodeThread(worker, &handled);
    EXPECT_EQ(handled, 2u);
    // The worker has ended: its queue is gone.
    EXPECT_FALSE(win::PostThreadMessageA(workerId, win::WM_APP, 0, 0));
}

TEST_F(ThreadsTest, MessageWaitWakesOnAPostedMessage) {
    win::PostThreadMessageA(win::GetCurrentThreadId(), win::WM_APP, 1, 0);
    EXPECT_EQ(win::MsgWaitForMultipleObjects(0, nullptr, win::FALSE, 5000, win::QS_ALLINPUT),
              win::WAIT_OBJECT_0);
    win::MSG msg{};
    EXPECT_TRUE(win::PeekMessageA(&msg, nullptr, 0, 0, win::PM_REMOVE));
    const double before = VirtualMs(machine);
    EXPECT_EQ(win::MsgWaitForMultipleObjects(0, nullptr, win::FALSE, 5000, win::QS_ALLINPUT),
              win::WAIT_TIMEOUT);
    EXPECT_DOUBLE_EQ(VirtualMs(machine) - before, 5000.0);
}

TEST_F(ThreadsTest, WaitingForeverWithNothingLeftToHappenIsReported) {
    win::HANDLE never = win::CreateEventA(nullptr, win::TRUE, win::FALSE, nullptr);
    EXPECT_THROW(win::WaitForSingleObject(never, win::INFINITE), sim::StuckError);
    // The machine is still usable afterwards.
    win::Sleep(1);
}

win::DWORD OSTREL_WINAPI BlockForever(win::LPVOID) {
    win::Sleep(win::INFINITE);
    return 0;
}

TEST(ThreadsPowerOff, AbortsThreadsThatNeverEnd) {
    const auto realStart = steady_clock::now();
    {
        sim::Machine machine;
        machine.PowerOn();
        win::CreateThread(nullptr, 0, BlockForever, nullptr, 0, nullptr);
        win::CreateThread(nullptr, 0, BlockForever, nullptr, 0, nullptr);
        win::Sleep(100);
        EXPECT_EQ(machine.Clock().LiveThreads(), 3u);
    }
    EXPECT_LT(duration_cast<milliseconds>(steady_clock::now() - realStart).count(), 1000);
}

// Holds what a thread owns while it waits for ever: a lock on the test's mutex and an
// object whose destructor says it ran.
struct Holdings {
    std::mutex* mutex = nullptr;
    int* destroyed = nullptr;
};

struct CountsItsDestruction {
    int* count;
    ~CountsItsDestruction() { ++*count; }
};

win::DWORD OSTREL_WINAPI HoldAndBlockForever(win::LPVOID p) {
    auto* holdings = static_cast<Holdings*>(p);
    CountsItsDestruction guard{holdings->destroyed};
    std::unique_lock lock(*holdings->mutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        return 1;
    }
    win::Sleep(win::INFINITE);
    return 0;
}

TEST(ThreadsPowerOff, UnwindsBlockedThreadsSoTheirDestructorsRunAndLocksAreReleased) {
    std::mutex first;
    std::mutex second;
    int destroyed = 0;
    Holdings a{&first, &destroyed};
    Holdings b{&second, &destroyed};
    {
        sim::Machine machine;
        machine.PowerOn();
        win::CreateThread(nullptr, 0, HoldAndBlockForever, &a, 0, nullptr);
        win::CreateThread(nullptr, 0, HoldAndBlockForever, &b, 0, nullptr);
        win::Sleep(10);
        EXPECT_FALSE(first.try_lock());
        EXPECT_FALSE(second.try_lock());
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 2);
    EXPECT_TRUE(first.try_lock());
    EXPECT_TRUE(second.try_lock());
    first.unlock();
    second.unlock();
}

win::DWORD OSTREL_WINAPI NoteHostThread(win::LPVOID p) {
    *static_cast<std::thread::id*>(p) = std::this_thread::get_id();
    win::Sleep(1);
    return 0;
}

TEST_F(ThreadsTest, SimulatedThreadsShareTheHostThreadThatPoweredTheMachineOn) {
    std::thread::id seen[2];
    win::HANDLE threads[2];
    for (int i = 0; i < 2; ++i) {
        threads[i] = win::CreateThread(nullptr, 0, NoteHostThread, &seen[i], 0, nullptr);
    }
    const auto switchesBefore = machine.Clock().SwitchCount();
    ASSERT_EQ(win::WaitForMultipleObjects(2, threads, win::TRUE, win::INFINITE), win::WAIT_OBJECT_0);
    EXPECT_EQ(seen[0], std::this_thread::get_id());
    EXPECT_EQ(seen[1], std::this_thread::get_id());
    EXPECT_GE(machine.Clock().SwitchCount(), switchesBefore + 4); // there and back, twice
}

// Recurses until `depth` reaches `limit`; never, with a limit the stack cannot hold.
int Descend(int depth, int limit) {
    volatile char frame[512];
    frame[depth % sizeof frame] = static_cast<char>(depth);
    if (depth >= limit) {
        return frame[0];
    }
    return Descend(depth + 1, limit) + frame[depth % sizeof frame];
}

win::DWORD OSTREL_WINAPI RecurseWithoutEnd(win::LPVOID) {
    return static_cast<win::DWORD>(Descend(0, 1 << 30));
}

win::DWORD OSTREL_WINAPI RecurseALittle(win::LPVOID) {
    return static_cast<win::DWORD>(Descend(0, 20) != 0 ? 1 : 2);
}

void RunRecursion(const char* machineDescription, win::LPTHREAD_START_ROUTINE body) {
    auto machine = sim::Machine::FromJson(nlohmann::json::parse(machineDescription), "test");
    machine->PowerOn();
    win::HANDLE sleeper = win::CreateThread(nullptr, 0, BlockForever, nullptr, 0, nullptr);
    win::HANDLE recursing = win::CreateThread(nullptr, 0, body, nullptr, 0, nullptr);
    win::WaitForSingleObject(recursing, win::INFINITE);
    win::CloseHandle(sleeper);
}

TEST(ThreadsDeathTest, ARecursionWithoutEndStopsWithAMessageNamingTheThread) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The third thread (0x108) recurses on its 64 KiB stack, beside one that sleeps.
    EXPECT_DEATH(
        RunRecursion(R"({"clock": {"threadStackKiB": 64}})", RecurseWithoutEnd),
        "simulated PC: thread 0x108 ran past the end of its stack \\(64 KiB\\): a recursion without end\\?");
    // A recursion that fits its stack runs to its end.
    RunRecursion(R"({"clock": {"threadStackKiB": 64}})", RecurseALittle);
}

// A scenario with several threads that sleep, signal and post to each other; its event
// log must come out the same on every run.
struct Relay {
    win::HANDLE events[3]{};
    win::DWORD mainThread = 0;
    int index = 0;
};

win::DWORD OSTREL_WINAPI RelayWorker(win::LPVOID p) {
    auto* relay = static_cast<Relay*>(p);
    const int me = relay->index++;
    for (int round = 0; round < 5; ++round) {
        win::WaitForSingleObject(relay->events[me], win::INFINITE);
        win::Sleep(static_cast<win::DWORD>(3 * me + round));
        win::LARGE_INTEGER counter{};
        win::QueryPerformanceCounter(&counter);
        win::PostThreadMessageA(relay->mainThread, win::WM_APP, static_cast<win::WPARAM>(me),
                                counter.QuadPart);
        win::SetEvent(relay->events[(me + 1) % 3]);
    }
    return static_cast<win::DWORD>(me);
}

std::string RunRelay() {
    sim::Machine machine;
    machine.PowerOn();
    Relay relay;
    relay.mainThread = win::GetCurrentThreadId();
    for (auto& e : relay.events) {
        e = win::CreateEventA(nullptr, win::FALSE, win::FALSE, nullptr);
    }
    win::HANDLE threads[3];
    for (auto& t : threads) {
        t = win::CreateThread(nullptr, 0, RelayWorker, &relay, 0, nullptr);
    }
    win::SetEvent(relay.events[0]);
    int received = 0;
    while (received < 15) {
        if (win::MsgWaitForMultipleObjects(0, nullptr, win::FALSE, win::INFINITE, win::QS_ALLINPUT) ==
            win::WAIT_OBJECT_0) {
            win::MSG msg{};
            while (win::PeekMessageA(&msg, nullptr, 0, 0, win::PM_REMOVE)) {
                machine.Log().Add("relay", {{"from", msg.wParam}, {"counter", msg.lParam}});
                ++received;
            }
        }
    }
    win::WaitForMultipleObjects(3, threads, win::TRUE, win::INFINITE);
    return machine.Log().Text();
}

TEST(ThreadsDeterminism, SameScenarioGivesTheSameEventLog) {
    const std::string first = RunRelay();
    const std::string second = RunRelay();
    EXPECT_EQ(first, second);
    EXPECT_NE(first.find("\"ev\":\"relay\""), std::string::npos);
    EXPECT_NE(first.find("\"ev\":\"thread-exit\""), std::string::npos);
}

// A sleep is a wait whose condition is never true: the scheduler's short cut for sleeps
// must hand the baton over exactly as such a wait does. Each thread of a case runs its
// steps (a sleep of so many microseconds, or kSetFlag); the main thread waits for the flag
// (until kMainDeadline), then for every thread to end. The trace records who goes on when.
constexpr sim::Time kSetFlag = -1;
constexpr sim::Time kMainDeadline = 3000;
using Trace = std::vector<std::pair<int, sim::Time>>;

Trace RunSleepers(bool sleepAsWait, const std::vector<std::vector<sim::Time>>& steps) {
    sim::Scheduler clock;
    clock.AttachMainThread();
    Trace trace;
    bool flag = false;
    std::size_t ended = 0;
    const std::function<bool()> never = [] { return false; };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        clock.Spawn(
            [&, i] {
                for (const sim::Time step : steps[i]) {
                    if (step == kSetFlag) {
                        flag = true;
                        continue;
                    }
                    const sim::Time duration = step * sim::kMicrosecond;
                    if (sleepAsWait) {
                        clock.Block(never, clock.Now() + duration);
                    } else {
                        clock.SleepFor(duration);
                    }
                    trace.emplace_back(static_cast<int>(i), clock.Now() / sim::kMicrosecond);
                }
            },
            [&] { ++ended; });
    }
    const bool flagged = clock.Block([&] { return flag; }, kMainDeadline * sim::kMicrosecond);
    trace.emplace_back(flagged ? -1 : -2, clock.Now() / sim::kMicrosecond);
    clock.Block([&] { return ended == steps.size(); }, std::nullopt);
    clock.Shutdown();
    return trace;
}

TEST(ThreadsSleep, ASleepHandsTheBatonOverAsAWaitThatIsNeverSatisfied) {
    const std::vector<std::vector<std::vector<sim::Time>>> cases = {
        // equal deadlines: the thread after the sleeper in turn goes first
        {{1000, 1000, 1000}, {1000, 1000}, {2000, kSetFlag, 0}},
        // zero sleeps, and a flag set just before one: the waiter goes on at once
        {{0, 0, 5}, {0, 5}, {kSetFlag, 0, 0}},
        // the main thread's deadline at the same time as sleepers' (nobody sets the flag)
        {{1000, 2000, 3000}, {3000}, {2999, 1}},
        // a flag set between two sleeps of a thread that polls
        {{1000, kSetFlag, 1000}, {500, 500, 500, 500}},
        {{1, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (std::size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE("case " + std::to_string(c));
        const Trace asWait = RunSleepers(true, cases[c]);
        EXPECT_EQ(RunSleepers(false, cases[c]), asWait);
    }
    const Trace ties = RunSleepers(false, cases[0]);
    const Trace expected = {{0, 1000}, {1, 1000}, {2, 2000}, {-1, 2000},
                            {0, 2000}, {1, 2000}, {2, 2000}, {0, 3000}};
    EXPECT_EQ(ties, expected);
}

} // namespace

// Messages sent to a window of another thread.
namespace sent {

win::DWORD handledBy = 0;
win::LRESULT OSTREL_WINAPI AnsweringProc(win::HWND window, win::UINT message, win::WPARAM wParam,
                                         win::LPARAM lParam) {
    if (message == win::WM_APP) {
        handledBy = win::GetCurrentThreadId();
        return 42;
    }
    return win::DefWindowProcA(window, message, wParam, lParam);
}

struct Sender {
    win::HWND window = nullptr;
    bool answered = false;
    win::LRESULT result = 0;
};

win::DWORD OSTREL_WINAPI SendToWindow(win::LPVOID p) {
    auto* sender = static_cast<Sender*>(p);
    sender->result = win::SendMessageA(sender->window, win::WM_APP, 0, 0);
    sender->answered = true;
    return 0;
}

win::HWND MainThreadWindow() {
    win::WNDCLASSA cls{};
    cls.lpfnWndProc = AnsweringProc;
    cls.lpszClassName = "Answering";
    win::RegisterClassA(&cls);
    return win::CreateWindowExA(0, "Answering", "Main", win::WS_POPUP, 0, 0, 100, 100, nullptr, nullptr,
                                nullptr, nullptr);
}

std::string Hex(win::DWORD id) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(id));
    return text;
}

} // namespace sent

// As on Windows, the message waits until the window's own thread takes messages, runs on
// that thread, and the sender gets the procedure's result.
TEST_F(ThreadsTest, AMessageSentFromAnotherThreadRunsWhenTheWindowsThreadTakesMessages) {
    sent::Sender sender{sent::MainThreadWindow()};
    win::HANDLE worker = win::CreateThread(nullptr, 0, sent::SendToWindow, &sender, 0, nullptr);
    win::Sleep(100); // not taking messages: the worker waits
    EXPECT_FALSE(sender.answered);
    win::MSG msg{};
    EXPECT_FALSE(win::PeekMessageA(&msg, nullptr, 0, 0, win::PM_REMOVE)); // handled inside, never returned
    ASSERT_EQ(win::WaitForSingleObject(worker, 1000), win::WAIT_OBJECT_0);
    EXPECT_TRUE(sender.answered);
    EXPECT_EQ(sender.result, 42);
    EXPECT_EQ(sent::handledBy, win::GetCurrentThreadId());
}

// The main thread waits for a worker that waits for the main thread to take its message:
// on Windows both wait for ever. The simulator says so, naming both threads.
TEST_F(ThreadsTest, ASendToAThreadThatWaitsForTheSenderIsReportedAsStuck) {
    sent::Sender sender{sent::MainThreadWindow()};
    win::DWORD workerId = 0;
    win::HANDLE worker = win::CreateThread(nullptr, 0, sent::SendToWindow, &sender, 0, &workerId);
    try {
        win::WaitForSingleObject(worker, win::INFINITE);
        ADD_FAILURE() << "the wait ended";
    } catch (const sim::StuckError& error) {
        const std::string what = error.what();
        EXPECT_NE(what.find("thread " + sent::Hex(workerId) + " waits in SendMessage for thread " +
                            sent::Hex(win::GetCurrentThreadId())),
                  std::string::npos)
            << what;
        EXPECT_NE(
            what.find("thread " + sent::Hex(win::GetCurrentThreadId()) + " waits without taking messages"),
            std::string::npos)
            << what;
    }
    EXPECT_FALSE(sender.answered);
}

// Two threads that each own a window and send to each other.
namespace mutual {

struct Pair {
    win::HWND mainWindow = nullptr;
    win::HWND workerWindow = nullptr;
    win::HANDLE ready = nullptr; // the worker's window exists
    // The worker's procedure sends back to the main thread's window while it handles the
    // main thread's send; otherwise the worker sends to the main thread at the same time.
    bool nested = false;
    win::LRESULT workerGot = 0;
    bool mainAnswered = false;
    std::vector<bool> onOwnThread; // each message handled on its window's thread
};
Pair* pair = nullptr;

win::LRESULT OSTREL_WINAPI Proc(win::HWND window, win::UINT message, win::WPARAM wParam, win::LPARAM lParam) {
    if (message != win::WM_APP && message != win::WM_APP + 1) {
        return win::DefWindowProcA(window, message, wParam, lParam);
    }
    pair->onOwnThread.push_back(win::GetWindowThreadProcessId(window, nullptr) == win::GetCurrentThreadId());
    if (message == win::WM_APP + 1) {
        return 1;
    }
    return 10 + (pair->nested ? win::SendMessageA(pair->mainWindow, win::WM_APP + 1, 0, 0) : 0);
}

win::HWND MakeWindow(const char* caption) {
    return win::CreateWindowExA(0, "Mutual", caption, win::WS_POPUP, 0, 0, 100, 100, nullptr, nullptr,
                                nullptr, nullptr);
}

// Takes the messages sent and posted to this thread until `done`, waiting for input or `thread`.
void PumpUntil(const std::function<bool()>& done, win::HANDLE thread = nullptr) {
    for (;;) {
        win::MSG msg{};
        while (win::PeekMessageA(&msg, nullptr, 0, 0, win::PM_REMOVE)) {
            win::DispatchMessageA(&msg);
        }
        if (done()) {
            return;
        }
        win::MsgWaitForMultipleObjects(thread != nullptr ? 1 : 0, &thread, win::FALSE, win::INFINITE,
                                       win::QS_ALLINPUT);
    }
}

win::DWORD OSTREL_WINAPI Worker(win::LPVOID) {
    pair->workerWindow = MakeWindow("Worker");
    win::SetEvent(pair->ready);
    if (!pair->nested) {
        pair->workerGot = win::SendMessageA(pair->mainWindow, win::WM_APP + 1, 0, 0);
    }
    PumpUntil([] { return pair->mainAnswered; });
    win::DestroyWindow(pair->workerWindow);
    return 0;
}

} // namespace mutual

// As on Windows, a thread waiting in SendMessage handles the messages other threads send to
// its own windows meanwhile: two threads sending to each other both get their answers, and
// nothing is reported stuck.
TEST_F(ThreadsTest, ThreadsSendingToEachOtherBothGetTheirAnswers) {
    win::WNDCLASSA cls{};
    cls.lpfnWndProc = mutual::Proc;
    cls.lpszClassName = "Mutual";
    win::RegisterClassA(&cls);
    for (const bool nested : {false, true}) {
        SCOPED_TRACE(nested ? "a send back from inside the handling" : "sends at the same time");
        mutual::Pair pair;
        pair.nested = nested;
        mutual::pair = &pair;
        pair.mainWindow = mutual::MakeWindow("Main");
        pair.ready = win::CreateEventA(nullptr, win::TRUE, win::FALSE, nullptr);
        win::HANDLE worker = win::CreateThread(nullptr, 0, mutual::Worker, nullptr, 0, nullptr);
        ASSERT_EQ(win::WaitForSingleObject(pair.ready, 1000), win::WAIT_OBJECT_0);
        EXPECT_EQ(win::SendMessageA(pair.workerWindow, win::WM_APP, 0, 0), nested ? 11 : 10);
        pair.mainAnswered = true;
        win::PostMessageA(pair.workerWindow, win::WM_NULL, 0, 0); // wakes the worker to see it
        mutual::PumpUntil([&] { return win::WaitForSingleObject(worker, 0) == win::WAIT_OBJECT_0; }, worker);
        EXPECT_EQ(pair.workerGot, nested ? 0 : 1);
        EXPECT_EQ(pair.onOwnThread, std::vector<bool>(2, true));
        win::CloseHandle(worker);
        win::CloseHandle(pair.ready);
        win::DestroyWindow(pair.mainWindow);
    }
}
