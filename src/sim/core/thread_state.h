// Per-thread state of the simulated PC (last error, message queue). Shared by the
// machine's sources so that the machine can be built and destroyed where the thread
// functions are not.
#pragma once

#include <deque>

#include "sim/core/machine.h"

namespace sim {

struct Machine::ThreadState {
    win::DWORD lastError = 0;
    std::deque<win::MSG> queue;
    bool quitPosted = false;
    int quitCode = 0;
};

} // namespace sim
