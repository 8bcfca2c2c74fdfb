/*
 * Turns a package's option digits into one Options value and keeps the program-wide copy.
 * DecodeOptions walks Table, whose entries pair a 1-based digit position with a pointer to either
 * an int or a bool member, so one loop fills both kinds; it then adds the edition code and two
 * capped numeric fields. ApplySilentOverrides and SelectedEngine only adjust or read a decoded
 * value. FixProgramOptions copies the finished value into the file-local programOptions, which
 * ProgramOptions hands out by reference.
 */
#include "package/options.h"

#include <array>

#include "package/parameter_block.h"

namespace ostrel {

ConvertError::ConvertError(const std::string& text)
    : std::runtime_error("'" + text + "' is not a valid integer value") {}

namespace {

// Each entry sets exactly one of the two member pointers; DecodeOptions tells integers from flags
// by which one is non-null.
constexpr OptionPosition Int(int position, std::string_view name, int Options::*member) {
    return {position, name, member, nullptr};
}

constexpr OptionPosition Flag(int position, std::string_view name, bool Options::*member) {
    return {position, name, nullptr, member};
}

// Positions 2, 15, 24 and 28..31 have no effect and are not read.
constexpr std::array Table{
    Int(1, "Language", &Options::Language),
    Flag(3, "WarnNewer", &Options::WarnNewer),
    Flag(4, "CheckDisc", &Options::CheckDisc),
    Flag(5, "IncludeBootArea", &Options::IncludeBootArea),
    Flag(6, "RestartAfterUpdate", &Options::RestartAfterUpdate),
    Flag(7, "AutoUpdateAll", &Options::AutoUpdateAll),
    Flag(8, "QuitWhenDone", &Options::QuitWhenDone),
    Int(9, "NoticeLevel", &Options::NoticeLevel),
    Int(10, "ImageCount", &Options::ImageCount),
    Flag(11, "UseMtkDriver", &Options::UseMtkDriver),
    Flag(12, "ListMatchedOnly", &Options::ListMatchedOnly),
    Flag(13, "ShowSuccessMessage", &Options::ShowSuccessMessage),
    Flag(14, "AskBeforeRestart", &Options::AskBeforeRestart),
    Flag(16, "WarnSame", &Options::WarnSame),
    Flag(17, "SkipSameRevision", &Options::SkipSameRevision),
    Flag(18, "VerifyAfterWrite", &Options::VerifyAfterWrite),
    Flag(19, "CheckBatteryPower", &Options::CheckBatteryPower),
    Flag(20, "UsePortIo", &Options::UsePortIo),
    Flag(21, "OemSignatureCheck", &Options::OemSignatureCheck),
    Flag(22, "SkipAdminCheck", &Options::SkipAdminCheck),
    Flag(23, "CheckRevisionAfterWrite", &Options::CheckRevisionAfterWrite),
    Flag(25, "AutoCloseMessages", &Options::AutoCloseMessages),
    Flag(26, "AutoCloseAnswer", &Options::AutoCloseAnswer),
    Flag(27, "MessagesInSilentMode", &Options::MessagesInSilentMode),
};

// The one-character text at `position` converted as a decimal number.
int DigitAt(const std::string& optionString, int position) {
    // Clamping the start to the text length makes a position past the end give an empty text
    // instead of an out-of-range throw from substr: for a 20-character text, position 25 gives '',
    // which then fails as ConvertError.
    std::string text = optionString.substr(std::min<std::size_t>(optionString.size(), position - 1), 1);
    if (text.empty() || text[0] < '0' || text[0] > '9') {
        throw ConvertError(text);
    }
    // Only one digit is read, so integer positions hold 0..9.
    return text[0] - '0';
}

Options programOptions;

} // namespace

std::span<const OptionPosition> OptionTable() {
    return Table;
}

Options DecodeOptions(const Package& package) {
    Options options;
    options.EditionCode = package.EditionCode();
    const std::string optionString = package.OptionString();
    for (const OptionPosition& entry : Table) {
        int value = DigitAt(optionString, entry.Position);
        if (entry.Integer != nullptr) {
            options.*entry.Integer = value;
        } else {
            // Any nonzero digit sets a flag: '1' and '7' both give true.
            options.*entry.Flag = value != 0;
        }
    }
    if (options.ImageCount > SlotCount) {
        // Only four slots exist; matching must never look beyond them.
        throw PackageError("ImageCount " + std::to_string(options.ImageCount) + " is above " +
                           std::to_string(SlotCount));
    }
    // Both values are the fields' leading decimal digits. TrayCycles is capped at 999 and
    // BlockSize at the largest 32-bit value before narrowing, so large field values saturate
    // rather than wrap.
    options.TrayCycles = static_cast<int>(std::min<std::uint64_t>(package.TrayOutInNo(), 999));
    options.BlockSize =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(package.FwConstraints(), 0xFFFFFFFFu));
    return options;
}

void ApplySilentOverrides(Options& options) {
    if (!options.SilentMode) {
        return;
    }
    options.AutoUpdateAll = true;
    options.QuitWhenDone = true;
    // The flags set here win over the decoded digits. With MessagesInSilentMode set, the
    // message-related flags keep their decoded values.
    if (!options.MessagesInSilentMode) {
        options.WarnNewer = false;
        options.CheckDisc = false;
        options.AskBeforeRestart = false;
        options.WarnSame = false;
        options.ShowSuccessMessage = false;
    }
}

Engine SelectedEngine(const Options& options) {
    // When both driver flags are set, the order decides: UseMtkDriver wins over UsePortIo.
    if (options.UseMtkDriver) {
        return Engine::Mtk;
    }
    if (options.UsePortIo) {
        return Engine::PortIo;
    }
    return Engine::Atapi;
}

const Options& ProgramOptions() {
    return programOptions;
}

void FixProgramOptions(const Options& options) {
    programOptions = options;
}

} // namespace ostrel
