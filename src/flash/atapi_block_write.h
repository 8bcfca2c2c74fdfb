// The block-write methods of the ATAPI engine: a packaged image or the tray-open
// model's image sent in 16384-byte FA blocks that carry the image's check sums, and
// the handshake some builds run after a write.
#pragma once

#include <cstdint>

#include "device/atapi_device.h"

namespace ostrel {

// Package: 36-byte head, body, additive sum and BSD checksum of the body (16 bits
// each, least significant byte first). Refused before any command when the sums do
// not match the body.
bool WritePackagedImage(AtapiDevice& device, const std::uint8_t* package, std::uint32_t size);
// The tray-open model's image, whose last 16 bytes are printable; the tray is open.
bool FlashTrayOpenModel(AtapiDevice& device, const std::uint8_t* image, std::uint32_t size);
// Answers the drive's challenge from its seed words.
bool DriveHandshake(AtapiDevice& device);

} // namespace ostrel
