// The main window's command line: "/S" for silent mode and the name of a firmware file
// that replaces the embedded image of slot 1 (its own revision becomes the target and
// the drive table is emptied, so every drive is accepted).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "package/options.h"
#include "package/parameter_block.h"

namespace ostrel {

struct CommandLineResult {
    // The application is to quit (an unknown argument or a refused file); the main
    // window turns this into the application's quit request.
    bool QuitRequested = false;
};

// `args` are the arguments after the program name. Sets SilentMode, ExternalImage and
// ImageCount, and for a firmware file rewrites BIN_SIZE1B, the ImageArea, NEW_FW1 and
// the DriveTable of `package`. The Orvo wizard's "/ORVOCHECK <drive> <revision>" start
// is left alone.
CommandLineResult ParseCommandLine(const std::vector<std::string>& args, Package& package, Options& options);

// Whether the arguments are the Orvo wizard's re-check start after a restart: exactly
// "/ORVOCHECK", the drive's row and the expected revision.
bool IsRecheckStart(const std::vector<std::string>& args);

// Whether the arguments carry the "/S" switch, as ParseCommandLine will read them. Start-up
// needs to know it before the rest of the command line is taken.
bool HasSilentSwitch(const std::vector<std::string>& args);

// Scans the first `size` bytes of the ImageArea for the image's INQUIRY template and
// makes its revision the NEW_FW1 value.
void ReadImageRevision(Package& package, std::uint32_t size);

// The platform's integer syntax: optional blanks, an optional sign, then decimal digits
// or hexadecimal digits after "$", "x" or "0x"; the whole text must be used.
bool IsPlatformInteger(std::string_view text);

} // namespace ostrel
