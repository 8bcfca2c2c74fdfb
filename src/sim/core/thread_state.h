// Per-thread state of the simulated PC (last error, message queue, messages sent to it). Shared by the
// machine's sources so that the machine can be built and destroyed where the thread
// functions are not.
#pragma once

#include <deque>
#include <memory>

#include "sim/core/machine.h"
#include "sim/core/sent_message.h"

namespace sim {

struct Machine::ThreadState {
    win::DWORD lastError = 0;
    std::deque<win::MSG> queue;
    std::deque<std::shared_ptr<SentMessage>> sent; // sent by other threads, not yet taken
    bool quitPosted = false;
    int quitCode = 0;
};

} // namespace sim
