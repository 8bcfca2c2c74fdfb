// The port-I/O library and its kernel driver as the program carries them: opaque files
// written byte for byte into the system directory. This build carries stand-ins of the
// right sizes that only the simulated PC recognises; they must never reach a real
// system, so a build for real Windows carries them only when its builder supplies the
// real files, and is otherwise without them (empty spans).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace ostrel {

inline constexpr std::size_t kPortLibrarySize = 65536;
inline constexpr std::size_t kPortDriverSize = 6080;

// The library "ntport.dll"; empty when this build has none.
std::span<const std::uint8_t> PortLibraryImage();
// The kernel driver "zntport.sys"; empty when this build has none.
std::span<const std::uint8_t> PortDriverImage();

} // namespace ostrel
