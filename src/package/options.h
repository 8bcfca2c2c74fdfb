// The option digits and the edition code of the package, decoded once at start-up into
// one settings object that the rest of the program reads.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ostrel {

class Package;

// A text that is not a decimal number where one is required; the message follows the
// platform's wording ("'x' is not a valid integer value"). Shown by the application's
// exception display; the program does not start.
class ConvertError : public std::runtime_error {
public:
    explicit ConvertError(const std::string& text);
};

// A package that cannot be run as built (for example more image slots than exist).
class PackageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class Engine { Mtk, PortIo, Atapi };

struct Options {
    // Option positions (their numbers are in OptionTable()).
    int Language = 0;
    bool WarnNewer = false;
    bool CheckDisc = false;
    bool IncludeBootArea = false;
    bool RestartAfterUpdate = false;
    bool AutoUpdateAll = false;
    bool QuitWhenDone = false;
    int NoticeLevel = 0;
    int ImageCount = 0;
    bool UseMtkDriver = false;
    bool ListMatchedOnly = false;
    bool ShowSuccessMessage = false;
    bool AskBeforeRestart = false;
    bool WarnSame = false;
    bool SkipSameRevision = false;
    bool VerifyAfterWrite = false;
    bool CheckBatteryPower = false;
    bool UsePortIo = false;
    bool OemSignatureCheck = false;
    bool SkipAdminCheck = false;
    bool CheckRevisionAfterWrite = false;
    bool AutoCloseMessages = false;
    bool AutoCloseAnswer = false;
    bool MessagesInSilentMode = false;

    int EditionCode = 0; // signed byte of the package
    // Set at start-up from other package fields and the command line.
    bool SilentMode = false;
    bool ExternalImage = false;
    bool LongRevisions = false;
    int TrayCycles = 0;          // decimal value of TRAY_OUT_IN_NO
    std::uint32_t BlockSize = 0; // decimal value of FW_CONSTRAINTS

    // Start-up stop messages are shown: not silent, or silent with MessagesInSilentMode.
    bool ShownUnlessSilent() const { return !SilentMode || MessagesInSilentMode; }
};

// One interpreted position of the OptionString: either an integer or a flag member.
struct OptionPosition {
    int Position; // 1-based
    std::string_view Name;
    int Options::*Integer;
    bool Options::*Flag;
};

std::span<const OptionPosition> OptionTable();

// EditionCode, then every interpreted position in increasing order; also TrayCycles and
// BlockSize. Throws ConvertError for a non-digit at an interpreted position (a position
// past the end of the text is an empty text) and PackageError for ImageCount above 4.
Options DecodeOptions(const Package& package);

// Silent mode: AutoUpdateAll and QuitWhenDone on; unless MessagesInSilentMode, WarnNewer,
// CheckDisc, AskBeforeRestart, WarnSame and ShowSuccessMessage off.
void ApplySilentOverrides(Options& options);

// UseMtkDriver first, then UsePortIo, otherwise the ATAPI engine.
Engine SelectedEngine(const Options& options);

// The program-wide settings: start-up fixes them after the command line; everything
// else only reads them.
const Options& ProgramOptions();
void FixProgramOptions(const Options& options);

} // namespace ostrel
