/*
 * Folds each byte into a 64-bit FNV-1a hash and renders it as sixteen zero-padded lowercase hex
 * digits.
 */
#include "sim/drive/content_hash.h"

#include <cstdio>

namespace sim {

std::string ContentHash(std::span<const std::uint8_t> bytes) {
    std::uint64_t hash = 0xCBF29CE484222325ULL;
    for (std::uint8_t b : bytes) {
        hash = (hash ^ b) * 0x100000001B3ULL;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

} // namespace sim
