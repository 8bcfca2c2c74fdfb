// The system's ANSI code page at work: how 8-bit text becomes Unicode and back, as the
// system's MultiByteToWideChar and WideCharToMultiByte do it for the code pages the
// simulated PC offers (1252 Western, 932 Japanese, 950 Traditional Chinese).
//
// What survives the way there and back is what matters to a program that sets a window's
// text with an 8-bit function and reads it back: on the NT family the system keeps window
// texts in Unicode. Every byte of 1252 maps to a character of its own; so does every
// assigned double-byte pair of 932 and 950 and every pair of their user-defined ranges (to
// the private use area). What does not: a lead byte without a valid trail byte, and an
// unassigned pair outside those ranges. Each of these becomes the default character '?',
// so text written for another code page (Shift-JIS on a Big5 system) can come back changed.
#pragma once

#include <string>
#include <string_view>

namespace sim {

std::u16string AnsiToUnicode(std::string_view bytes, int codePage);
// A character the code page has no bytes for becomes '?'.
std::string UnicodeToAnsi(std::u16string_view text, int codePage);
// What the system hands back of `bytes` once it has stored them as Unicode.
std::string AnsiRoundTrip(std::string_view bytes, int codePage);

} // namespace sim
