// Waits of the window thread that still answer what is sent to its windows. The system asks
// a window whether the session may end (a logoff, a shutdown) by sending it the question;
// a window thread that does not take it for seconds counts as hung, and the session's end
// then ends the program. These waits take only sent messages: nothing posted (input,
// timers, queued calls) runs meanwhile, so none of the program's handlers can come in.
#pragma once

#include <functional>

#include "win/types.h"

namespace ostrel {

// Runs `work` on a thread of its own and waits for it to end, answering sent messages
// meanwhile. `work` must not touch the windows. Where no thread can be made, `work` runs
// here, unanswering, as before.
void RunAnswering(const std::function<void()>& work);

// Sleeps `milliseconds`, answering sent messages meanwhile.
void SleepAnswering(win::DWORD milliseconds);

} // namespace ostrel
