// HiTimer on the simulated PC's virtual performance counter.
#include <chrono>

#include <gtest/gtest.h>

#include "device/hi_timer.h"
#include "sim/core/machine.h"
#include "win/api.h"

namespace {

class HiTimerTest : public ::testing::Test {
protected:
    void SetUp() override { machine.PowerOn(); }
    double Seconds() { return static_cast<double>(machine.Clock().Now()) / sim::kSecond; }
    sim::Machine machine;
    // One count of the counter, in seconds: the precision of every reading.
    double tick = 1.0 / 3579545;
};

TEST_F(HiTimerTest, ElapsedIsZeroBeforeAnyStart) {
    ostrel::HiTimer timer;
    EXPECT_EQ(timer.Elapsed(), 0.0);
    EXPECT_EQ(timer.Total(), 0.0);
}

TEST_F(HiTimerTest, IntervalExcludesOneReadingsOverhead) {
    ostrel::HiTimer timer;
    timer.Start(true);
    win::Sleep(10);
    timer.Stop();
    // The stop's own reading is the overhead subtracted: the interval is the sleep.
    EXPECT_NEAR(timer.Total(), 0.010, 2 * tick);
}

TEST_F(HiTimerTest, StartWithoutResetAccumulates) {
    ostrel::HiTimer timer;
    timer.Start(true);
    win::Sleep(20);
    timer.Stop();
    timer.Start(false);
    win::Sleep(30);
    EXPECT_NEAR(timer.Elapsed(), 0.030, 2 * tick);
    timer.Stop();
    // The second interval also holds the reading Elapsed took.
    const double reading = static_cast<double>(machine.Facts().counterReadCost) / sim::kSecond;
    EXPECT_NEAR(timer.Total(), 0.050 + reading, 4 * tick);
    timer.Start(true);
    timer.Stop();
    EXPECT_NEAR(timer.Total(), 0.0, 2 * tick);
}

TEST_F(HiTimerTest, TotalWhileRunningUsesTheLastReading) {
    ostrel::HiTimer timer;
    timer.Start(true);
    win::Sleep(5);
    const double elapsed = timer.Elapsed();
    win::Sleep(100);
    EXPECT_DOUBLE_EQ(timer.Total(), elapsed);
}

TEST_F(HiTimerTest, LongWaitIsVirtual) {
    const auto realStart = std::chrono::steady_clock::now();
    ostrel::HiTimer timer;
    const double before = Seconds();
    timer.WaitSeconds(30.0);
    const double waited = Seconds() - before;
    // A busy wait overshoots by at most its last reading and the stop's (1 ms each at most).
    EXPECT_GE(waited, 30.0);
    EXPECT_LE(waited, 30.0021);
    EXPECT_NEAR(timer.Total(), 30.0, 0.0021);
    const auto real = std::chrono::steady_clock::now() - realStart;
    // Far below the 30 s a real wait takes, with room for a loaded build machine.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(real).count(), 5000);
}

TEST_F(HiTimerTest, ZeroWaitReturnsAfterOneReading) {
    ostrel::HiTimer timer;
    const auto before = machine.Clock().Now();
    timer.WaitMilliseconds(0);
    // Start, one Elapsed reading and Stop: three readings.
    EXPECT_EQ(machine.Clock().Now() - before, 3 * machine.Facts().counterReadCost);
}

TEST_F(HiTimerTest, WaitKeepsTheCallingThreadsQueueMoving) {
    win::PostThreadMessageA(win::GetCurrentThreadId(), win::WM_APP, 0, 0);
    ostrel::HiTimer timer;
    timer.WaitMilliseconds(1);
    win::MSG msg{};
    EXPECT_FALSE(win::PeekMessageA(&msg, nullptr, 0, 0, win::PM_NOREMOVE));
}

TEST(HiTimerNoCounter, ReadsZeroAndStillPauses) {
    sim::Machine machine;
    machine.Facts().hasPerformanceCounter = false;
    machine.PowerOn();
    ostrel::HiTimer timer;
    timer.Start(true);
    win::Sleep(50);
    EXPECT_EQ(timer.Elapsed(), 0.0);
    timer.Stop();
    EXPECT_EQ(timer.Total(), 0.0);
    const auto before = machine.Clock().Now();
    timer.WaitSeconds(2.0);
    EXPECT_EQ(machine.Clock().Now() - before, 2 * sim::kSecond);
}

} // namespace
