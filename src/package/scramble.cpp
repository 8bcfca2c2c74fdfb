/*
 * Each of the 1024 key bytes picks one position in its own stride of the image and XORs that image
 * byte with either the key byte or the revision byte.
 */
#include "package/scramble.h"

#include <stdexcept>

#include "package/parameter_block.h"

namespace ostrel {

void Descramble(std::span<std::uint8_t> image, std::span<const std::uint8_t> keyTable,
                std::int32_t revisionSum) {
    if (keyTable.size() < ImageKeyTableSize) {
        throw std::invalid_argument("key table shorter than 1024 bytes");
    }
    const std::uint8_t s = static_cast<std::uint8_t>(revisionSum & 0xFF);
    // A 1 MiB image gives stride 1024, so key 0x85 at i=3 lands on 3*1024+5 = 3077.
    const std::size_t stride = image.size() / ImageKeyTableSize;
    for (std::size_t i = 0; i < ImageKeyTableSize; ++i) {
        std::size_t position = stride * i + (keyTable[i] & ScrambleOffsetMask);
        if (position >= image.size()) {
            continue;
        }
        // Phases 2 and 7 fall at i=1, 6, 10, 15, …; those positions use the revision byte.
        int phase = static_cast<int>((i + 1) % ScrambleCyclePeriod);
        bool hit = phase == ScrambleCycleHits[0] || phase == ScrambleCycleHits[1];
        image[position] ^= hit ? s : keyTable[i];
    }
}

} // namespace ostrel
