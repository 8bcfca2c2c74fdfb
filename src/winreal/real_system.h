// The real Windows system: a win::System that forwards every function of the win layer to
// the platform's own API. Only the Windows program links it.
#pragma once

#include "win/system.h"

namespace winreal {

// The one real system of the process.
win::System& RealSystem();

} // namespace winreal
