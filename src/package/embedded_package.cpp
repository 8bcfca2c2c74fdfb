#include "package/embedded_package.h"

namespace ostrel {

std::span<std::uint8_t> EmbeddedPackage() {
    return std::span<std::uint8_t>(EmbeddedPackageRecord).subspan(EmbeddedMarkerSize);
}

} // namespace ostrel
