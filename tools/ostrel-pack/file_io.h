// Whole-file reads and writes for the build tool; a write never leaves a half-written
// file behind (it goes to a temporary file that replaces the target at the end).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace ostrel::pack {

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path);

// Writes `bytes` to `path` through a temporary file in the same directory; the target
// keeps the permissions of `modeFrom` when given (an executable stays executable).
void WriteFileAtomic(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                     const std::filesystem::path& modeFrom = {});

} // namespace ostrel::pack
