// The reason the system shows while the program refuses the end of the session (a logoff
// or shutdown during an update). The refusal itself is the main form's close query; the
// reason exists only from Windows Vista on and is looked up at run time.
#pragma once

#include "win/types.h"

namespace ostrel {

// Gives `window`'s reason for refusing the end of the session; nothing where the system
// has no such reason.
void GiveSessionBlockReason(win::HWND window);
// Takes the reason back once the update has ended.
void TakeSessionBlockReasonBack(win::HWND window);

} // namespace ostrel
