// The package as C++ source: the definition of the embedded array (marker, then the
// package) that the program's libraries are built with.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace ostrel::pack {

std::string EmbeddedSource(std::span<const std::uint8_t> package);

} // namespace ostrel::pack
