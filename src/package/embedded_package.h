// The package carried in the program's initialised data: one global array that begins
// with a 32-byte marker, followed by the package itself. The build tool finds the marker
// in the executable file and overwrites the package behind it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "package/parameter_block.h"

namespace ostrel {

inline constexpr std::size_t EmbeddedMarkerSize = 32;

// The array, defined by the generated source of the default package.
extern std::uint8_t EmbeddedPackageRecord[EmbeddedMarkerSize + PackageSize];

// The program's own package (without the marker).
std::span<std::uint8_t> EmbeddedPackage();

} // namespace ostrel
