// Interval timing with the performance counter, and two busy waits that keep the
// calling thread's window messages flowing.
#pragma once

#include <cstdint>

namespace ostrel {

class HiTimer {
public:
    HiTimer();
    ~HiTimer();
    HiTimer(const HiTimer&) = delete;
    HiTimer& operator=(const HiTimer&) = delete;

    void Start(bool reset);
    void Stop();
    void Reset();
    // Seconds of the running interval; 0 when not running.
    double Elapsed();
    // Seconds of all completed intervals, plus the running one up to the last reading.
    double Total() const;
    void WaitSeconds(double seconds);
    void WaitMilliseconds(double milliseconds);

private:
    std::int64_t Read() const;
    void PumpMessages();

    std::int64_t frequency_ = 0;
    std::int64_t start_ = 0;
    std::int64_t now_ = 0;
    std::int64_t total_ = 0;
    std::int64_t overhead_ = 0;
    bool unavailable_ = false;
};

} // namespace ostrel
