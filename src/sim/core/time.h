// Time as the simulated PC and its devices count it: nanoseconds since the machine was
// switched on. On its own so that a device (the drive) can be built without the scheduler.
#pragma once

#include <cstdint>

namespace sim {

using Time = std::int64_t;
constexpr Time kMicrosecond = 1000;
constexpr Time kMillisecond = 1000 * kMicrosecond;
constexpr Time kSecond = 1000 * kMillisecond;

} // namespace sim
