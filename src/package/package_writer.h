// Making packages: the build tool's side of the package layout. Every field and key is
// laid out at its fixed offset and images of slots marked 'B' are scrambled with their
// key tables. MakePackage refuses only what cannot be laid out; the rules a build must
// meet are CheckPackage's (package/package_check.h), which the build tool applies to
// every package it makes or fills. Tests lay out packages the tool would refuse, to see
// how the program copes with them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "package/parameter_block.h"

namespace ostrel {

// A build description that cannot be made; the message names the field first.
class BuildError : public std::runtime_error {
public:
    BuildError(const std::string& field, const std::string& problem)
        : std::runtime_error(field + ": " + problem), field_(field) {}
    const std::string& Field() const { return field_; }

private:
    std::string field_;
};

// `text` with control characters and backslashes written as \xNN, so that an error
// naming a value or a key given stays one line; Quoted puts it in single quotes.
std::string Escaped(std::string_view text);
std::string Quoted(std::string_view text);

struct DriveRowBuild {
    std::string RevisionLow;  // at most 7 characters
    std::string RevisionHigh; // at most 7 characters
    std::string VendorId;     // at most 8 characters, blank-padded
    std::string ProductId;    // at most 16 characters, blank-padded
    // Set: an empty row with this RevisionLow ("#FLSH" and at most 2 characters) and "#"
    // in the other fields; the texts above are not used.
    std::optional<std::string> EmptyMark;
};

struct SlotBuild {
    std::vector<std::uint8_t> Image;    // as the drive receives it (unscrambled)
    std::optional<std::uint64_t> Start; // default: right after the previous slot's image
    char Marker = 'B';
    std::string NewRevision;                                             // at most 7 characters
    std::optional<std::array<std::uint8_t, ImageKeyTableSize>> KeyTable; // default: from the seed
    std::vector<DriveRowBuild> Drives; // at most 8; none: the slot accepts every drive
};

struct PackageBuild {
    std::string AuthorTag; // 20 characters: "[" ... "]" or "*"
    std::string ToolVersion;
    std::string ContactText;
    std::string WindowTitle;
    std::string BuildDate;
    std::string BuildMachineId;
    std::string DriveName;
    std::string FwConstraints = "4096";
    std::string TrayOutInNo = "00";
    int EditionCode = 0;
    std::string OptionString; // 31 digits; position 10 (ImageCount) must equal the slot count
    std::vector<SlotBuild> Slots;
    std::uint32_t KeySeed = 1;
};

// Key table of slot 1..4 generated from a seed.
std::array<std::uint8_t, ImageKeyTableSize> GenerateKeyTable(std::uint32_t seed, int slot);

// Texts are taken as 8-bit bytes (the caller converts them to the build's code page).
// Throws BuildError for a value that does not fit its field.
std::vector<std::uint8_t> MakePackage(const PackageBuild& build);

} // namespace ostrel
