// What the simulated drive's firmware expects from the updater, worked out by the
// drive itself: the flash profile rows, the after-write handshake's answer and the
// sums that packaged and tray-open images carry. Deliberately not the updater's own
// arithmetic (src/payload, src/package): a misreading on one side fails against the
// other. Only fixed values (masks, profile bodies) are shared.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace sim {

// A profile row as the drive knows it: the four identification bytes, the body
// length and the group whose body it shares.
struct ExpectedProfileRow {
    std::array<std::uint8_t, 4> id;
    std::uint16_t bodyLength;
    std::uint8_t group;
};

// The first row naming `id`; null when the drive knows no profile for it.
const ExpectedProfileRow* ExpectedProfile(std::span<const std::uint8_t, 4> id);
// Where the row's body starts among the build's profile bodies.
std::size_t ExpectedBodyOffset(const ExpectedProfileRow& row);

// The two response bytes (high byte first, as one value) for the drive's seed words
// and the two challenge bytes it handed out.
std::uint16_t ExpectedHandshakeAnswer(const std::array<std::uint16_t, 6>& seed, std::uint8_t challenge0,
                                      std::uint8_t challenge1);

// The packaged image's additive sum and BSD checksum, and the tray-open image's sum
// of 32-bit words (most significant byte first).
std::uint16_t ExpectedAdditiveSum(std::span<const std::uint8_t> body);
std::uint16_t ExpectedBsdSum(std::span<const std::uint8_t> body);
std::uint32_t ExpectedWordSum(std::span<const std::uint8_t> image);

} // namespace sim
