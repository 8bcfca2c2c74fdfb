// Small types shared by the simulated drive's command set and its faces.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "sim/core/time.h"

namespace sim {

// Fixed-format sense: key, additional sense code, qualifier.
struct Sense {
    std::uint8_t key = 0;
    std::uint8_t asc = 0;
    std::uint8_t ascq = 0;

    bool Good() const { return key == 0 && asc == 0 && ascq == 0; }
    bool operator==(const Sense&) const = default;
    // "05/20/00"
    std::string Text() const;
};

namespace sense {
constexpr Sense kNone{0, 0, 0};
constexpr Sense kBecomingReady{2, 0x04, 0x01};
constexpr Sense kNoMediumTrayClosed{2, 0x3A, 0x01};
constexpr Sense kNoMediumTrayOpen{2, 0x3A, 0x02};
constexpr Sense kInvalidOpcode{5, 0x20, 0x00};
constexpr Sense kDataPhaseError{0x0B, 0x4B, 0x00}; // the host's data phase is not the one the block asks for
constexpr Sense kInvalidField{5, 0x24, 0x00};
constexpr Sense kInvalidParameter{5, 0x26, 0x00};
constexpr Sense kSavingNotSupported{5, 0x39, 0x00};
constexpr Sense kRemovalPrevented{5, 0x53, 0x02};
constexpr Sense kMediumChanged{6, 0x28, 0x00};
constexpr Sense kPowerOnReset{6, 0x29, 0x00};
} // namespace sense

// Direction of a command's data phase, as the host sets it up.
enum class DataDirection { None, In, Out };
const char* DirectionName(DataDirection direction);

constexpr std::size_t kCdbLength = 12;
using Cdb = std::array<std::uint8_t, kCdbLength>;
// "12 00 00 00 60 00 00 00 00 00 00 00"
std::string CdbText(const Cdb& cdb);

constexpr std::uint8_t kStatusGood = 0x00;
constexpr std::uint8_t kStatusCheckCondition = 0x02;

// What one command block did.
struct CommandResult {
    std::uint8_t status = kStatusGood;
    Sense sense;                   // valid when status is CHECK CONDITION
    std::uint32_t transferred = 0; // bytes moved in the data phase
    Time latency = 0;              // how long the drive took
    // How the answer reaches the host, for injected faults: the request fails on its way
    // (the system reports an I/O error), or CHECK CONDITION arrives without its sense data.
    bool requestFails = false;
    bool senseLost = false;
    bool cutShort = false; // GOOD, but the data phase ended before the length asked
};

} // namespace sim
