#include "payload/port_library.h"

#include "payload/stand_in.h"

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
