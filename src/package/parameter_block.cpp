/*
 * Reads and edits a package held in a caller's byte buffer. Package keeps a span over the buffer's
 * first PackageSize bytes, so every getter reads that buffer and every setter writes it directly.
 * The buffer must outlive the Package and any DriveTableEntry or span it hands out. Text fields
 * are read up to their first NUL, numeric fields as their leading run of decimal digits. Slot
 * numbers are 1..4, checked by SlotIndex. DriveTableEntry wraps one drive row the same way; '#FLS'
 * at the start of its low revision marks an unused row.
 */
#include "package/parameter_block.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace ostrel {

// Reads only the leading digits: '0000004096' gives 4096, '12a3' gives 12, and a field starting
// with a non-digit or NUL gives 0.
std::uint64_t DecimalValue(std::span<const std::uint8_t> field) {
    std::uint64_t value = 0;
    for (std::uint8_t c : field) {
        if (c < '0' || c > '9') {
            break;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

std::string FieldText(std::span<const std::uint8_t> field, std::size_t maxChars) {
    std::string text;
    // Stops at the first NUL, the field's end or maxChars, whichever comes first.
    for (std::size_t i = 0; i < field.size() && i < maxChars && field[i] != 0; ++i) {
        text.push_back(static_cast<char>(field[i]));
    }
    return text;
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    return text;
}

namespace {

void WriteText(std::span<std::uint8_t> field, std::string_view text) {
    // Zero-fills the whole field first, so no part of a longer old text remains; a text longer
    // than the field is cut to fit.
    std::fill(field.begin(), field.end(), 0);
    std::copy_n(text.begin(), std::min(text.size(), field.size()), field.begin());
}

} // namespace

std::string DriveTableEntry::RevisionLow(std::size_t maxChars) const {
    return FieldText(row_.subspan(block::RevisionLow, block::RevisionSize), maxChars);
}

std::string DriveTableEntry::RevisionHigh(std::size_t maxChars) const {
    return FieldText(row_.subspan(block::RevisionHigh, block::RevisionSize), maxChars);
}

std::string DriveTableEntry::VendorId(std::size_t maxChars) const {
    return FieldText(row_.subspan(block::VendorId, block::VendorIdSize), maxChars);
}

std::string DriveTableEntry::ProductId(std::size_t maxChars) const {
    return FieldText(row_.subspan(block::ProductId, block::ProductIdSize), maxChars);
}

bool DriveTableEntry::IsEmpty() const {
    // Only the first four characters count, so any row starting '#FLSH', with any suffix, is
    // empty.
    return RevisionLow(4) == "#FLS";
}

void DriveTableEntry::MakeEmpty(std::string_view number) {
    WriteText(row_.subspan(block::RevisionLow, block::RevisionSize),
              std::string("#FLSH") + std::string(number));
    WriteText(row_.subspan(block::RevisionHigh, block::RevisionSize), "#");
    WriteText(row_.subspan(block::VendorId, block::VendorIdSize), "#");
    WriteText(row_.subspan(block::ProductId, block::ProductIdSize), "#");
}

Package::Package(std::span<std::uint8_t> bytes) {
    if (bytes.size() < PackageSize) {
        throw std::invalid_argument("package of " + std::to_string(bytes.size()) + " bytes is shorter than " +
                                    std::to_string(PackageSize));
    }
    // Longer buffers are accepted; bytes past PackageSize are ignored.
    bytes_ = bytes.first(PackageSize);
}

std::span<std::uint8_t> Package::Field(std::size_t offset, std::size_t size) const {
    return bytes_.subspan(offset, size);
}

std::size_t Package::SlotIndex(int slot) const {
    // Slot numbers are 1-based; 0 or 5 throws out_of_range.
    if (slot < 1 || slot > SlotCount) {
        throw std::out_of_range("image slot " + std::to_string(slot) + " is not 1..4");
    }
    return static_cast<std::size_t>(slot - 1);
}

std::string Package::AuthorTag() const {
    return FieldText(Field(block::AuthorTag, block::AuthorTagSize), block::AuthorTagSize);
}

bool Package::HandshakeAfterWrite() const {
    // Index 19 is the 20th and last character of an author tag.
    return bytes_[block::AuthorTag + 19] == '*';
}

std::string Package::ToolVersion() const {
    return FieldText(Field(block::ToolVersion, block::ToolVersionSize), block::ToolVersionSize);
}

std::string Package::ContactText() const {
    return FieldText(Field(block::ContactText, block::ContactTextSize), block::ContactTextSize);
}

std::string Package::WindowTitle() const {
    return FieldText(Field(block::WindowTitle, block::WindowTitleSize), block::WindowTitleSize);
}

std::string Package::BuildDate() const {
    return FieldText(Field(block::BuildDate, block::BuildDateSize), block::BuildDateSize);
}

std::string Package::BuildMachineId() const {
    return FieldText(Field(block::BuildMachineId, block::BuildMachineIdSize), block::BuildMachineIdSize);
}

std::string Package::DriveName() const {
    return FieldText(Field(block::DriveName, block::DriveNameSize), block::DriveNameSize);
}

std::string Package::FwConstraintsText() const {
    return FieldText(Field(block::FwConstraints, block::FwConstraintsSize), block::FwConstraintsSize);
}

std::uint64_t Package::FwConstraints() const {
    return DecimalValue(Field(block::FwConstraints, block::FwConstraintsSize));
}

std::string Package::TrayOutInNoText() const {
    return FieldText(Field(block::TrayOutInNo, block::TrayOutInNoSize), block::TrayOutInNoSize);
}

std::uint64_t Package::TrayOutInNo() const {
    return DecimalValue(Field(block::TrayOutInNo, block::TrayOutInNoSize));
}

std::int8_t Package::EditionCode() const {
    // The byte is reinterpreted as signed: 0xFF reads as -1.
    return static_cast<std::int8_t>(bytes_[block::EditionCode]);
}

std::string Package::OptionString() const {
    return FieldText(Field(block::OptionString, block::OptionStringSize), block::OptionStringSize);
}

std::uint64_t Package::BinStart(int slot) const {
    std::size_t entry = block::BinStart + SlotIndex(slot) * block::BinStartEntrySize;
    // The value starts BinKeySize bytes into the entry and runs to the entry's end.
    return DecimalValue(Field(entry + block::BinKeySize, block::BinStartEntrySize - block::BinKeySize));
}

std::uint64_t Package::BinSize(int slot) const {
    std::size_t entry = block::BinSize + SlotIndex(slot) * block::BinSizeEntrySize;
    return DecimalValue(Field(entry + block::BinKeySize, block::BinSizeEntrySize - block::BinKeySize));
}

char Package::SlotMarker(int slot) const {
    // "BIN_SIZE" and the slot digit come first.
    return static_cast<char>(bytes_[block::BinSize + SlotIndex(slot) * block::BinSizeEntrySize + 9]);
}

std::string Package::NewFw(int slot) const {
    std::size_t entry = block::NewFw + SlotIndex(slot) * block::NewFwEntrySize;
    return FieldText(Field(entry + block::NewFwKeySize, block::NewFwValueSize), block::NewFwValueSize);
}

std::int32_t Package::NewFwSum(int slot) const {
    std::size_t value = block::NewFw + SlotIndex(slot) * block::NewFwEntrySize + block::NewFwKeySize;
    std::int32_t sum = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // Each of the first four value bytes counts as a signed byte: '1.02' gives 49+46+48+50 =
        // 193, and a byte of 0x80 or above subtracts.
        sum += static_cast<std::int8_t>(bytes_[value + i]);
    }
    return sum;
}

DriveTableEntry Package::DriveTable(int group, int row) const {
    // Groups are 0-based, unlike slots: group 0 is slot 1's drive table.
    if (group < 0 || group >= SlotCount || row < 0 || row >= block::DriveTableRows) {
        throw std::out_of_range("DriveTable group " + std::to_string(group) + " row " + std::to_string(row));
    }
    return DriveTableEntry(Field(block::DriveTable +
                                     static_cast<std::size_t>(group) * block::DriveTableGroupSize +
                                     static_cast<std::size_t>(row) * block::DriveTableRowSize,
                                 block::DriveTableRowSize));
}

std::span<std::uint8_t> Package::ImageKeyTable(int slot) const {
    return Field(ImageKeyTableOffset + SlotIndex(slot) * ImageKeyTableSize, ImageKeyTableSize);
}

std::span<std::uint8_t> Package::ImageArea() const {
    return Field(ImageAreaOffset, ImageAreaSize);
}

std::span<std::uint8_t> Package::SlotImage(int slot) const {
    // Both bounds are clamped so the span stays inside the ImageArea. Start 4194000 with size 1000
    // yields 304 bytes; a start beyond the area yields an empty span.
    std::uint64_t start = std::min<std::uint64_t>(BinStart(slot), ImageAreaSize);
    std::uint64_t size = std::min<std::uint64_t>(BinSize(slot), ImageAreaSize - start);
    return ImageArea().subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(size));
}

bool Package::PrepareDriveTable() {
    bool longRevisions = false;
    for (int group = 0; group < SlotCount; ++group) {
        for (int row = 0; row < block::DriveTableRows; ++row) {
            auto bytes = DriveTable(group, row).Bytes();
            // Bytes 7 and 15 of every row are set to NUL before reading, so any text running
            // through those positions is cut there.
            bytes[7] = 0;
            bytes[15] = 0;
            std::string low = DriveTable(group, row).RevisionLow();
            // Blanks around the low revision are ignored. Any row whose low revision is longer
            // than 4 characters and contains no '#FLS' makes the result true.
            if (TrimBlanks(low).size() > 4 && low.find("#FLS") == std::string::npos) {
                longRevisions = true;
            }
        }
    }
    return longRevisions;
}

void Package::SetExternalImageSize(std::uint32_t size) {
    char digits[16];
    // Changes only slot 1's BIN_SIZE value: a size of 4096 becomes '0000004096'.
    std::snprintf(digits, sizeof digits, "%010lu", static_cast<unsigned long>(size));
    // Ten digits and their NUL fill the value exactly.
    WriteText(Field(block::BinSize + block::BinKeySize, block::BinSizeEntrySize - block::BinKeySize), digits);
}

void Package::SetNewFwPrefix(std::span<const std::uint8_t, 4> revision) {
    // Points at the value of slot 1's NEW_FW entry: the four bytes are copied in and a NUL follows
    // them.
    const auto value = bytes_.begin() + block::NewFw + block::NewFwKeySize;
    std::copy(revision.begin(), revision.end(), value);
    // The file's revision is the whole new revision: no embedded characters after it.
    value[4] = 0;
}

void Package::ClearDriveTable() {
    for (int group = 0; group < SlotCount; ++group) {
        for (int row = 0; row < block::DriveTableRows; ++row) {
            DriveTableEntry entry = DriveTable(group, row);
            // Rows whose first byte is '#' stay as they are. Every other row is made empty,
            // numbered from 0: group 1 row 2 becomes '#FLSH12'.
            if (entry.Bytes()[0] != '#') {
                entry.MakeEmpty(std::to_string(group) + std::to_string(row));
            }
        }
    }
}

void Package::CutNewFw(int slot) {
    // A NUL at value byte 7 keeps at most seven characters of the slot's new revision.
    bytes_[block::NewFw + SlotIndex(slot) * block::NewFwEntrySize + block::NewFwKeySize + 7] = 0;
}

} // namespace ostrel
