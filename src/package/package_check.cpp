/*
 * Checks a complete package byte image against the layout rules and throws BuildError at the first
 * field that breaks one. CheckPackage works on a private copy, so Package, which wraps a mutable
 * span, can be built without touching the caller's bytes. It checks the size, then the fixed
 * fields, then the slot ranges, then each used slot. CheckFixedFields must run first because it
 * proves that the option string has 31 digits and that ImageCount is 1..4, which later steps read
 * without rechecking.
 */
#include "package/package_check.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "package/image_sums.h"
#include "package/package_writer.h"
#include "package/parameter_block.h"

namespace ostrel {

namespace {

// The largest transfer the ATAPI device object's 64 KiB buffers can take.
constexpr std::uint64_t kMaxBlockSize = 65536;

bool Printable(std::uint8_t c) {
    return c >= 0x20 && c <= 0x7E;
}

// Bytes become chars one for one; used only to quote a field in an error message.
std::string Text(std::span<const std::uint8_t> bytes) {
    return {bytes.begin(), bytes.end()};
}

std::string Hex16(unsigned value) {
    char text[8];
    // Four uppercase hex digits: 171 prints as 0x00AB.
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

// A NUL-terminated text field: at most size-1 characters that `allowed` accepts, then
// NULs to the end of the field (the form the writer leaves). Returns the text.
template <typename Allowed>
std::string CheckTextField(std::span<const std::uint8_t> field, const std::string& name, const char* what,
                           Allowed allowed) {
    auto end = std::find(field.begin(), field.end(), 0);
    const std::string text(field.begin(), end);
    // A field needs at least one NUL and nothing but NULs after it. For a 4-byte field, 'AB\0\0'
    // passes, while 'ABCD' (no NUL) and 'AB\0C' fail.
    if (end == field.end() || !std::all_of(end, field.end(), [](std::uint8_t c) { return c == 0; })) {
        throw BuildError(name, Quoted(Text(field)) + " is not a text ended by NULs");
    }
    if (!std::all_of(text.begin(), text.end(),
                     [&](char c) { return allowed(static_cast<std::uint8_t>(c)); })) {
        throw BuildError(name, Quoted(text) + " is not " + what);
    }
    return text;
}

std::string CheckPrintableText(std::span<const std::uint8_t> field, const std::string& name) {
    return CheckTextField(field, name, "printable ASCII", Printable);
}

std::string CheckDigits(std::span<const std::uint8_t> field, const std::string& name) {
    return CheckTextField(field, name, "decimal digits", [](std::uint8_t c) { return c >= '0' && c <= '9'; });
}

// BIN_START and BIN_SIZE values: exactly 10 digits, so that no damaged digit cuts the
// decimal value short.
void CheckTenDigits(std::span<const std::uint8_t> field, const std::string& name) {
    const std::string digits = CheckDigits(field, name);
    // Shorter values such as '123' fail too. Package::BinStart and BinSize stop at the first
    // non-digit, so only a full run of ten digits is read as the whole value.
    if (digits.size() != 10) {
        throw BuildError(name, Quoted(digits) + " is not 10 decimal digits");
    }
}

// A blank-padded identification: exactly the field's width of printable characters.
void CheckIdentification(std::span<const std::uint8_t> field, const std::string& name) {
    // Unlike text fields, no NUL is allowed here: the identification fills its whole width, padded
    // with blanks.
    if (!std::all_of(field.begin(), field.end(), Printable)) {
        throw BuildError(name, Quoted(Text(field)) + " is not printable ASCII");
    }
}

void CheckDriveRow(const DriveTableEntry& row, const std::string& name) {
    const auto bytes = row.Bytes();
    // The low revision is checked for every row, empty or not; an empty row's '#FLSH' mark is
    // itself printable text.
    CheckPrintableText(bytes.subspan(block::RevisionLow, block::RevisionSize), name + ".low");
    if (row.IsEmpty()) {
        // Matching takes the "#" marks for a vendor, product and bound no drive has; blank
        // ones would let this row match every drive.
        const std::pair<std::size_t, const char*> marks[] = {
            {block::RevisionHigh, ".high"}, {block::VendorId, ".vendor"}, {block::ProductId, ".product"}};
        // If any of the three marks is not '#', the row fails. For empty rows, the high revision,
        // vendor and product texts are not checked any further.
        for (auto [offset, field] : marks) {
            if (bytes[offset] != '#') {
                throw BuildError(name + field, Quoted(std::string(1, static_cast<char>(bytes[offset]))) +
                                                   " starts a row marked empty, which holds '#' there");
            }
        }
        return;
    }
    CheckPrintableText(bytes.subspan(block::RevisionHigh, block::RevisionSize), name + ".high");
    CheckIdentification(bytes.subspan(block::VendorId, block::VendorIdSize), name + ".vendor");
    CheckIdentification(bytes.subspan(block::ProductId, block::ProductIdSize), name + ".product");
}

void CheckAuthorTag(std::span<const std::uint8_t> field) {
    const std::string tag = CheckPrintableText(field, "author_tag");
    // The last character must be ']' or '*'; Package::HandshakeAfterWrite reads a '*' in this last
    // position.
    if (tag.size() != 20 || tag.front() != '[' || (tag.back() != ']' && tag.back() != '*')) {
        throw BuildError("author_tag",
                         Quoted(tag) + " is not 20 characters from '[' to ']' (or '*' for the handshake)");
    }
}

void CheckFixedFields(const Package& package) {
    const auto bytes = package.Bytes();
    CheckAuthorTag(bytes.subspan(block::AuthorTag, block::AuthorTagSize));

    const std::string blockSize =
        CheckDigits(bytes.subspan(block::FwConstraints, block::FwConstraintsSize), "fw_constraints");
    // Because the text is first proved to be all digits, FwConstraints (leading digits) is the
    // whole field's value: '0' and '70000' fail, '4096' passes.
    if (blockSize.empty() || package.FwConstraints() == 0 || package.FwConstraints() > kMaxBlockSize) {
        throw BuildError("fw_constraints", Quoted(blockSize) + " is not a transfer size of 1..65536 bytes");
    }
    const std::string trayCycles =
        CheckDigits(bytes.subspan(block::TrayOutInNo, block::TrayOutInNoSize), "tray_out_in_no");
    if (trayCycles.size() != 2) {
        throw BuildError("tray_out_in_no", Quoted(trayCycles) + " is not 2 decimal digits");
    }

    const std::string options =
        CheckDigits(bytes.subspan(block::OptionString, block::OptionStringSize), "options");
    // 31 digits with ImageCount 1..4 is what start-up needs to decode them.
    if (options.size() != 31) {
        throw BuildError("options", Quoted(options) + " is not 31 decimal digits");
    }
    // Position 10 of the option string is ImageCount, the same digit DecodeOptions reads.
    const int imageCount = options[9] - '0';
    if (imageCount < 1 || imageCount > SlotCount) {
        throw BuildError("options.ImageCount", std::to_string(imageCount) + " is not 1..4");
    }
}

// Each used slot's image lies inside the ImageArea, is not empty and overlaps no other.
void CheckSlotRanges(const Package& package, int imageCount) {
    const auto bytes = package.Bytes();
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    // Only the first imageCount slots are checked; entries of unused slots are not read.
    for (int s = 1; s <= imageCount; ++s) {
        const std::string name = "slots[" + std::to_string(s - 1) + "]";
        // Slot s's BIN_START and BIN_SIZE entries lie one entry size past slot s-1's; each value
        // follows a key of BinKeySize bytes.
        const std::size_t startEntry = block::BinStart + (s - 1) * block::BinStartEntrySize;
        const std::size_t sizeEntry = block::BinSize + (s - 1) * block::BinSizeEntrySize;
        CheckTenDigits(
            bytes.subspan(startEntry + block::BinKeySize, block::BinStartEntrySize - block::BinKeySize),
            name + ".start");
        CheckTenDigits(
            bytes.subspan(sizeEntry + block::BinKeySize, block::BinSizeEntrySize - block::BinKeySize),
            name + ".image");
        const std::uint64_t start = package.BinStart(s);
        const std::uint64_t size = package.BinSize(s);
        if (size == 0) {
            throw BuildError(name + ".image", "is empty");
        }
        // Written as size > area - start so that start + size cannot overflow. Start 4194000 with
        // size 1000 fails, since only 304 bytes remain.
        if (start > ImageAreaSize || size > ImageAreaSize - start) {
            throw BuildError(name + ".start", "image of " + std::to_string(size) + " bytes at " +
                                                  std::to_string(start) +
                                                  " ends beyond the 4194304-byte ImageArea");
        }
        for (auto [otherStart, otherEnd] : ranges) {
            // Ranges are half-open: [0,100) and [100,200) touch but do not overlap, since 100 <
            // 100 is false.
            if (start < otherEnd && otherStart < start + size) {
                throw BuildError(name + ".start",
                                 "image at " + std::to_string(start) + ".." + std::to_string(start + size) +
                                     " overlaps an earlier slot's image at " + std::to_string(otherStart) +
                                     ".." + std::to_string(otherEnd));
            }
        }
        ranges.emplace_back(start, start + size);
    }
}

void CheckSlot(const Package& package, int s) {
    const std::string name = "slots[" + std::to_string(s - 1) + "]";
    const char marker = package.SlotMarker(s);
    // A blank marker passes this check; '=' is the only printable character refused.
    if (!Printable(static_cast<std::uint8_t>(marker)) || marker == '=') {
        throw BuildError(name + ".marker", Quoted(std::string(1, marker)) + " is not a printable character");
    }
    // MakePackage stores images marked 'B' scrambled, so only images with other markers are
    // checked as plain packaged images.
    if (marker != 'B') {
        CheckPackagedImage(package.SlotImage(s), name + ".image");
    }
    const std::size_t newFw = block::NewFw + (s - 1) * block::NewFwEntrySize + block::NewFwKeySize;
    // The new revision must be printable, NUL-ended and not empty.
    if (CheckPrintableText(package.Bytes().subspan(newFw, block::NewFwValueSize), name + ".new_revision")
            .empty()) {
        throw BuildError(name + ".new_revision", "is empty");
    }
    for (int r = 0; r < block::DriveTableRows; ++r) {
        CheckDriveRow(package.DriveTable(s - 1, r), name + ".drives[" + std::to_string(r) + "]");
    }
}

} // namespace

void CheckPackagedImage(std::span<const std::uint8_t> image, const std::string& field) {
    const std::size_t frame = kPackageHeadSize + kPackageTrailerSize;
    const std::string shape = "a packaged image of " + std::to_string(image.size()) + " bytes";
    // The body must be at least one whole block. With the 36-byte head and 4-byte trailer, 36 +
    // 2*16384 + 4 = 32808 bytes passes with 2 blocks, while 32809 fails.
    if (image.size() < frame + kFaBlockSize || (image.size() - frame) % kFaBlockSize != 0) {
        throw BuildError(field, shape + " is not a 36-byte head, whole 16384-byte blocks and 4 bytes of sums "
                                        "(only marker B holds other images)");
    }
    const std::size_t count = (image.size() - frame) / kFaBlockSize;
    // The count is the number of whole blocks in the body; more than 255 fail.
    if (count > kFaMaxBlocks) {
        throw BuildError(field,
                         shape + " holds " + std::to_string(count) + " blocks, at most 255 can be sent");
    }
    const auto body = image.subspan(kPackageHeadSize, image.size() - frame);
    const auto trailer = image.last(kPackageTrailerSize);
    // Both sums are stored little-endian: trailer bytes 0x34 0x12 give 0x1234.
    const unsigned storedSum = trailer[0] | trailer[1] << 8;
    const unsigned storedBsd = trailer[2] | trailer[3] << 8;
    const unsigned sum = AdditiveSum16(body);
    const unsigned bsd = BsdChecksum16(body);
    if (sum != storedSum || bsd != storedBsd) {
        throw BuildError(field, shape + " carries the sums " + Hex16(storedSum) + " and " + Hex16(storedBsd) +
                                    ", its body sums to " + Hex16(sum) + " and " + Hex16(bsd));
    }
}

void CheckPackage(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
    // Only an exact size passes here, although the Package constructor accepts longer buffers.
    if (copy.size() != PackageSize) {
        throw BuildError("package", std::to_string(copy.size()) + " bytes, a package has " +
                                        std::to_string(PackageSize));
    }
    const Package package(copy);
    CheckFixedFields(package);
    // CheckFixedFields has already required this digit to be 1..4.
    const int imageCount = package.OptionString()[9] - '0';
    CheckSlotRanges(package, imageCount);
    for (int s = 1; s <= imageCount; ++s) {
        CheckSlot(package, s);
    }
}

} // namespace ostrel
