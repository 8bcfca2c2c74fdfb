// Stand-ins for the opaque payload files the program carries (driver and library images):
// a text that says what the file is, then bytes of a fixed pattern up to the file's size.
// Only the simulated PC recognises them; they are never a program or a driver.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ostrel {

template <std::size_t N>
constexpr std::array<std::uint8_t, N> StandIn(std::string_view text, std::uint8_t seed) {
    std::array<std::uint8_t, N> image{};
    std::size_t i = 0;
    for (; i < text.size() && i < N; ++i) {
        image[i] = static_cast<std::uint8_t>(text[i]);
    }
    std::uint8_t value = seed;
    for (; i < N; ++i) {
        value = static_cast<std::uint8_t>(value * 5 + 1);
        image[i] = value;
    }
    return image;
}

} // namespace ostrel
