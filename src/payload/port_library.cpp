#include "payload/port_library.h"

#include <array>
#include <string_view>

namespace ostrel {

#ifdef OSTREL_REAL_WINDOWS

// Real payloads are not part of the source: a Windows build carries the files its builder
// names (OSTREL_NTPORT_DLL, OSTREL_NTPORT_SYS; see the README), or none.
#ifdef OSTREL_PORT_PAYLOAD_FILES
namespace {
#include "port_payload.inc"
} // namespace
std::span<const std::uint8_t> PortLibraryImage() {
    return kRealLIBRARY;
}
std::span<const std::uint8_t> PortDriverImage() {
    return kRealDRIVER;
}
#else
std::span<const std::uint8_t> PortLibraryImage() {
    return {};
}
std::span<const std::uint8_t> PortDriverImage() {
    return {};
}
#endif

#else

namespace {

// A stand-in: a text that says what it is, then bytes of a fixed pattern up to the size.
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

constexpr auto kLibrary = StandIn<kPortLibrarySize>(
    "OSTREL STAND-IN FOR NTPORT.DLL: recognised by the simulated PC only; not a program.", 0x3B);
constexpr auto kDriver = StandIn<kPortDriverSize>(
    "OSTREL STAND-IN FOR ZNTPORT.SYS: recognised by the simulated PC only; not a driver.", 0x6D);

} // namespace

std::span<const std::uint8_t> PortLibraryImage() {
    return kLibrary;
}
std::span<const std::uint8_t> PortDriverImage() {
    return kDriver;
}

#endif

} // namespace ostrel
