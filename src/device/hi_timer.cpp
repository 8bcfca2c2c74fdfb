#include "device/hi_timer.h"

#include "win/api.h"

namespace ostrel {

HiTimer::HiTimer() {
    win::LARGE_INTEGER frequency{};
    if (!win::QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0) {
        unavailable_ = true;
        return;
    }
    frequency_ = frequency.QuadPart;
    // One reading's cost, measured once and subtracted from every interval.
    start_ = Read();
    Stop();
    overhead_ = total_;
    start_ = now_ = total_ = 0;
}

HiTimer::~HiTimer() {
    if (start_ != 0) {
        Stop();
    }
}

std::int64_t HiTimer::Read() const {
    win::LARGE_INTEGER counter{};
    win::QueryPerformanceCounter(&counter);
    return counter.QuadPart;
}

void HiTimer::Start(bool reset) {
    if (unavailable_) {
        return;
    }
    if (reset) {
        Reset();
    }
    start_ = Read();
}

void HiTimer::Stop() {
    if (unavailable_) {
        return;
    }
    // Stopping a stopped timer changes nothing (no caller relies on more).
    if (start_ == 0) {
        return;
    }
    now_ = Read();
    total_ += now_ - start_ - overhead_;
    start_ = 0;
}

void HiTimer::Reset() {
    if (start_ != 0) {
        Stop();
    }
    total_ = 0;
}

double HiTimer::Elapsed() {
    if (unavailable_ || start_ == 0) {
        return 0.0;
    }
    now_ = Read();
    return static_cast<double>(now_ - start_ - overhead_) / static_cast<double>(frequency_);
}

double HiTimer::Total() const {
    if (unavailable_) {
        return 0.0;
    }
    if (start_ == 0) {
        return static_cast<double>(total_) / static_cast<double>(frequency_);
    }
    return static_cast<double>(total_ + now_ - start_ - overhead_) / static_cast<double>(frequency_);
}

void HiTimer::PumpMessages() {
    // Dispatching is the form library's business; here the calling thread's queue is only
    // drained of what is pending so that its windows stay responsive.
    win::MSG msg{};
    while (win::PeekMessageA(&msg, nullptr, 0, 0, win::PM_REMOVE)) {
        if (msg.message == win::WM_QUIT) {
            // Leave the quit request for the thread's own message loop.
            win::PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        win::DispatchMessageA(&msg);
    }
}

void HiTimer::WaitSeconds(double seconds) {
    WaitMilliseconds(seconds * 1000.0);
}

void HiTimer::WaitMilliseconds(double milliseconds) {
    if (unavailable_) {
        // Without a counter Elapsed stays 0 and the busy wait would never end; callers
        // rely on the pause itself, so it is kept with the system's sleep instead.
        if (milliseconds > 0) {
            win::Sleep(static_cast<win::DWORD>(milliseconds + 0.999));
        }
        PumpMessages();
        return;
    }
    Start(true);
    while (Elapsed() * 1000.0 < milliseconds) {
        PumpMessages();
    }
    Stop();
}

} // namespace ostrel
