// The port-I/O library ("ntport.dll", with its kernel driver "zntport.sys" on the NT
// family): the five entry points the program binds by name, declared in our own words
// from what the program relies on. All use the standard Windows calling convention.
#pragma once

#include "win/types.h"

namespace win {

using PortInportFunction = BYTE(OSTREL_WINAPI*)(WORD port);
using PortOutportFunction = void(OSTREL_WINAPI*)(WORD port, BYTE value);
using PortInportWFunction = WORD(OSTREL_WINAPI*)(WORD port);
using PortOutportWFunction = void(OSTREL_WINAPI*)(WORD port, WORD value);
// 0 when the library and its driver work; otherwise a description goes into `text`.
using PortGetLastStateFunction = int(OSTREL_WINAPI*)(LPSTR text);

// The most the library writes into GetLastState's text, its terminating zero included.
constexpr int kPortStateTextRoom = 256;

} // namespace win
