// The embedded package: the ParameterBlock, four ImageKeyTables and the ImageArea, read at
// fixed offsets. A Package is a view over the package bytes (the embedded array, or a
// buffer a test or the build tool made); it never reads or writes outside them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ostrel {

inline constexpr std::size_t ParameterBlockSize = 2092;
inline constexpr std::size_t ImageKeyTableSize = 1024;
inline constexpr int SlotCount = 4;
inline constexpr std::size_t ImageAreaSize = 4 * 1024 * 1024;
inline constexpr std::size_t ImageKeyTableOffset = ParameterBlockSize;
inline constexpr std::size_t ImageAreaOffset = ImageKeyTableOffset + SlotCount * ImageKeyTableSize;
inline constexpr std::size_t PackageSize = ImageAreaOffset + ImageAreaSize;

// Field offsets inside the ParameterBlock.
namespace block {
inline constexpr std::size_t AuthorTag = 0, AuthorTagSize = 21;
inline constexpr std::size_t ToolVersion = 21, ToolVersionSize = 13;
inline constexpr std::size_t ContactText = 34, ContactTextSize = 15;
inline constexpr std::size_t WindowTitle = 49, WindowTitleSize = 64;
inline constexpr std::size_t BuildDate = 113, BuildDateSize = 12;
inline constexpr std::size_t BuildMachineId = 125, BuildMachineIdSize = 32;
inline constexpr std::size_t DriveName = 157, DriveNameSize = 65;
inline constexpr std::size_t FwConstraintsKey = 222, FwConstraintsKeySize = 16;
inline constexpr std::size_t FwConstraints = 238, FwConstraintsSize = 18;
inline constexpr std::size_t TrayOutInNoKey = 256, TrayOutInNoKeySize = 15;
inline constexpr std::size_t TrayOutInNo = 271, TrayOutInNoSize = 3;
inline constexpr std::size_t DriveTable = 274, DriveTableGroupSize = 384, DriveTableRowSize = 48;
inline constexpr int DriveTableRows = 8;
inline constexpr std::size_t ParaOptKey = 1810, ParaOptKeySize = 9;
inline constexpr std::size_t EditionCode = 1819;
inline constexpr std::size_t OptionString = 1820, OptionStringSize = 32;
inline constexpr std::size_t BinStart = 1852, BinStartEntrySize = 22;
inline constexpr std::size_t BinSize = 1940, BinSizeEntrySize = 22;
inline constexpr std::size_t NewFw = 2028, NewFwEntrySize = 16;
// Inside the entries: key length, then the value.
inline constexpr std::size_t BinKeySize = 11, NewFwKeySize = 8, NewFwValueSize = 8;
// Inside a DriveTable row.
inline constexpr std::size_t RevisionLow = 0, RevisionHigh = 8, VendorId = 16, ProductId = 28;
inline constexpr std::size_t RevisionSize = 8, VendorIdSize = 8, ProductIdSize = 16;
} // namespace block

// Leading decimal digits of a field converted until the first non-digit; an empty or
// non-numeric field gives 0.
std::uint64_t DecimalValue(std::span<const std::uint8_t> field);

// The field's text, at most maxChars characters, stopping early at a NUL.
std::string FieldText(std::span<const std::uint8_t> field, std::size_t maxChars);

// The text with surrounding blanks removed.
std::string_view TrimBlanks(std::string_view text);

// One 48-byte row of the DriveTable.
class DriveTableEntry {
public:
    explicit DriveTableEntry(std::span<std::uint8_t> row) : row_(row) {}

    // Each stops early at a NUL; the default lengths are the whole fields.
    std::string RevisionLow(std::size_t maxChars = block::RevisionSize) const;
    std::string RevisionHigh(std::size_t maxChars = block::RevisionSize) const;
    std::string VendorId(std::size_t maxChars = block::VendorIdSize) const;
    std::string ProductId(std::size_t maxChars = block::ProductIdSize) const;

    // An empty row starts with "#FLS" (only the prefix and the "#" marks count).
    bool IsEmpty() const;
    // Writes the empty-row form with the given number text ("#FLSH" + number).
    void MakeEmpty(std::string_view number);

    std::span<std::uint8_t> Bytes() const { return row_; }

private:
    std::span<std::uint8_t> row_;
};

class Package {
public:
    // Throws std::invalid_argument when `bytes` is shorter than PackageSize; only the
    // first PackageSize bytes are used.
    explicit Package(std::span<std::uint8_t> bytes);

    std::span<std::uint8_t> Bytes() const { return bytes_; }

    std::string AuthorTag() const;
    // The 20th character of the AuthorTag is '*': the worker runs the post-write handshake.
    bool HandshakeAfterWrite() const;
    std::string ToolVersion() const;
    std::string ContactText() const;
    std::string WindowTitle() const;
    std::string BuildDate() const;
    std::string BuildMachineId() const;
    std::string DriveName() const;
    std::string FwConstraintsText() const;
    std::uint64_t FwConstraints() const;
    std::string TrayOutInNoText() const;
    std::uint64_t TrayOutInNo() const;
    std::int8_t EditionCode() const;
    // The OptionString up to its NUL (at most 32 characters).
    std::string OptionString() const;

    // Slots are numbered 1..4; other numbers throw std::out_of_range.
    std::uint64_t BinStart(int slot) const;
    std::uint64_t BinSize(int slot) const;
    char SlotMarker(int slot) const;
    // The NEW_FW value up to its NUL (at most 8 characters).
    std::string NewFw(int slot) const;
    // Sum of the first four characters of the NEW_FW value, each a signed byte.
    std::int32_t NewFwSum(int slot) const;

    // Group 0..3 (slot group+1), row 0..7; others throw std::out_of_range.
    DriveTableEntry DriveTable(int group, int row) const;
    std::span<std::uint8_t> ImageKeyTable(int slot) const;
    std::span<std::uint8_t> ImageArea() const;
    // The slot's image, BIN_START and BIN_SIZE cut to the end of the ImageArea.
    std::span<std::uint8_t> SlotImage(int slot) const;

    // Start-up preparation: bytes 7 and 15 of every row become NUL. Returns LongRevisions:
    // some RevisionLow without surrounding blanks is longer than 4 characters and does
    // not contain "#FLS".
    bool PrepareDriveTable();
    // External firmware file: the BIN_SIZE1B value becomes `size` as 10 digits and a NUL.
    void SetExternalImageSize(std::uint32_t size);
    // External firmware file: the file's 4-character revision becomes the NEW_FW1 value
    // (written over its first 4 characters and ended there).
    void SetNewFwPrefix(std::span<const std::uint8_t, 4> revision);
    // External firmware file: every row not starting with "#" becomes "#FLSH<g><r>".
    void ClearDriveTable();
    // LongRevisions: byte 7 of the slot's NEW_FW value becomes NUL.
    void CutNewFw(int slot);

private:
    std::span<std::uint8_t> Field(std::size_t offset, std::size_t size) const;
    std::size_t SlotIndex(int slot) const;

    std::span<std::uint8_t> bytes_;
};

} // namespace ostrel
