// A message one simulated thread sends to a window of another thread. As on Windows it
// waits in the receiving thread's list of sent messages until that thread takes messages
// (reads its queue, waits for input, runs a modal loop or waits for a send of its own);
// the sender waits meanwhile and gets the window procedure's result.
#pragma once

#include "win/types.h"

namespace sim {

struct SentMessage {
    win::HWND window = nullptr;
    win::UINT message = 0;
    win::WPARAM wParam = 0;
    win::LPARAM lParam = 0;
    win::DWORD from = 0; // the sending thread
    win::DWORD to = 0;   // the thread the window belongs to
    win::LRESULT result = 0;
    bool done = false; // handled (or the receiving thread has ended: the result stays 0)
};

} // namespace sim
