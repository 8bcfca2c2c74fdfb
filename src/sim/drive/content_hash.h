// The hash the logs and reports give a drive's flash contents.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace sim {

// 64-bit FNV-1a of the bytes, as 16 hex digits.
std::string ContentHash(std::span<const std::uint8_t> bytes);

} // namespace sim
