// The after-write handshake's arithmetic, shared by the updater and the simulated drive:
// the drive's six seed words and its two challenge bytes give the two response bytes.
#pragma once

#include <array>
#include <cstdint>

#include "payload/vendor_values.h"

namespace ostrel {

// Response bytes (high, low) as one value: high in bits 8-15.
constexpr std::uint16_t HandshakeResponse(const std::array<std::uint16_t, 6>& seed, std::uint8_t challenge0,
                                          std::uint8_t challenge1) {
    std::array<std::uint32_t, 6> w{};
    for (std::size_t i = 0; i < w.size(); ++i) {
        w[i] = seed[i] == 0 ? 1 : seed[i]; // keeps the divisions below defined
    }
    const std::uint8_t c0 = challenge0 ^ kHandshakeMasks[0];
    const std::uint8_t c1 = challenge1 ^ kHandshakeMasks[1];
    const std::array<unsigned, 4> selectors{unsigned{c0} >> 4, unsigned{c0} & 15u, unsigned{c1} >> 4,
                                            unsigned{c1} & 15u};
    for (std::size_t k = 0; k < 4; ++k) {
        std::uint32_t v = 0;
        switch (selectors[k] % 4) {
        case 0:
            v = w[k] + w[k + 1];
            break;
        case 1:
            v = w[k] - w[k + 1];
            break;
        case 2:
            v = w[k] * w[k + 1];
            break;
        default:
            v = w[k] / w[k + 1];
            break;
        }
        v &= 0xFFFF;
        w[k + 1] = v == 0 ? 1 : v;
    }
    const std::uint32_t r = w[4];
    return static_cast<std::uint16_t>((((r >> 8) ^ kHandshakeMasks[2]) << 8) |
                                      ((r & 0xFF) ^ kHandshakeMasks[3]));
}

} // namespace ostrel
