// Fixed values that this build's drive firmware expects from the updater. They are
// ours, chosen for this build; the simulated drive uses the same definitions.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace ostrel {

// Bytes 2-5 of the FD F1 command that unlocks the vendor write methods.
inline constexpr std::array<std::uint8_t, 4> kVendorSignature{0x4F, 0x53, 0x7E, 0xC3};

// Bytes 3-5 of the DF 00 0D command that lets the drive's controller be switched into
// flash mode over its IDE registers.
inline constexpr std::array<std::uint8_t, 3> kFlashModeUnlock{0x0D, 0x5E, 0xA7};

// Bytes 2-11 of the F0 00 command that opens the tray-open model for writing: nine
// ASCII characters and one marker byte.
inline constexpr std::array<std::uint8_t, 10> kTrayOpenSignature{'O', 'S', 'T', 'R', 'E',
                                                                 'L', '-', 'T', 'O', 0xA5};

// Mask1..Mask4 of the after-write handshake: Mask1 and Mask2 unmask the challenge
// bytes, Mask3 and Mask4 mask the two response bytes.
inline constexpr std::array<std::uint8_t, 4> kHandshakeMasks{0x5A, 0xC6, 0x3D, 0x97};

// Product text of the one drive model that is written with its tray open (15
// characters), looked for in the drive's vendor and product text.
inline constexpr std::string_view kTrayOpenModel = "SLIMTRAY DW-T16";

} // namespace ostrel
