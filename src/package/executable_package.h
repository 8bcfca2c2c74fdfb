// Finding the embedded package inside a built executable file (ELF or PE).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace ostrel {

class ExecutableError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The 32 marker bytes in front of the embedded package. Built at run time, so that a
// program that searches for the marker does not carry a copy of it in its own data.
std::vector<std::uint8_t> EmbeddedMarker();

// File offset of the package (just behind the marker). Throws ExecutableError when the
// file is neither ELF nor PE, when the marker is not found exactly once, or when the
// package does not lie whole inside one writable, file-backed data section.
std::size_t FindEmbeddedPackage(std::span<const std::uint8_t> executable);

} // namespace ostrel
