#include "payload/mtk_driver.h"

#include "payload/stand_in.h"

namespace ostrel {

#ifdef OSTREL_REAL_WINDOWS

// Real driver files are not part of the source: a Windows build carries the files its
// builder names (OSTREL_MTK_SYS, OSTREL_MTK_VXD; see the README), or none.
#ifdef OSTREL_MTK_PAYLOAD_FILES
namespace {
#include "mtk_payload.inc"
} // namespace
std::span<const std::uint8_t> MtkSysImage() {
    return kRealSYS;
}
std::span<const std::uint8_t> MtkVxdImage() {
    return kRealVXD;
}
#else
std::span<const std::uint8_t> MtkSysImage() {
    return {};
}
std::span<const std::uint8_t> MtkVxdImage() {
    return {};
}
#endif

#else

namespace {

constexpr auto kSys = StandIn<kMtkSysSize>(
    "OSTREL STAND-IN FOR MTK.SYS: recognised by the simulated PC only; not a driver.", 0x29);
constexpr auto kVxd = StandIn<kMtkVxdSize>(
    "OSTREL STAND-IN FOR MTKVXD.VXD: recognised by the simulated PC only; not a driver.", 0x47);

} // namespace

std::span<const std::uint8_t> MtkSysImage() {
    return kSys;
}
std::span<const std::uint8_t> MtkVxdImage() {
    return kVxd;
}

#endif

} // namespace ostrel
