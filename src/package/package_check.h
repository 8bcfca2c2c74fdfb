// The rules a package must meet before the build tool writes it anywhere: what the
// program trusts without checking (option digits, slot ranges inside the ImageArea,
// decimal fields) and what keeps a build from flashing the wrong drive or a broken
// image (printable drive rows, packaged images whole and with matching sums). Errors
// name the field as build descriptions name it and the value found.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace ostrel {

// Throws BuildError (package/package_writer.h) for the first field that breaks a rule.
void CheckPackage(std::span<const std::uint8_t> package);

// A slot image stored plain: the 36-byte head, a body of 1..255 whole 16384-byte blocks
// and the additive sum and BSD checksum of the body. Throws BuildError naming `field`.
void CheckPackagedImage(std::span<const std::uint8_t> image, const std::string& field);

} // namespace ostrel
