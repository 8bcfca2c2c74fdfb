/*
 * Lays out a package byte image from a PackageBuild and throws BuildError for values that do not
 * fit their fields. MakePackage starts from an all-zero buffer, so any text shorter than its field
 * is NUL-filled with no extra work. It writes the fixed texts and keys, the edition code and the
 * option digits. Then, for each of the four slots, it writes the BIN_START, BIN_SIZE and NEW_FW
 * entries, the drive rows and the key table. Only after every entry is in place does it copy the
 * images and scramble those marked 'B', because Scramble's inputs are read back from the laid-out
 * key table and new revision.
 */
#include "package/package_writer.h"

#include <algorithm>
#include <cstdio>

#include "package/firmware_image.h"
#include "package/scramble.h"

namespace ostrel {

namespace {

void Put(std::vector<std::uint8_t>& bytes, std::size_t at, std::string_view text) {
    // Copies the bytes only, without a terminator; PutText and PutPadded check the width first.
    std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

// A text into a NUL-padded field that keeps room for its terminator.
void PutText(std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t size, const std::string& text,
             const std::string& field) {
    // At most size-1 characters, so at least one NUL from the zeroed buffer follows the text: a
    // 20-byte field takes 19.
    if (text.size() >= size) {
        throw BuildError(field, Quoted(text) + " is longer than " + std::to_string(size - 1) + " characters");
    }
    // An embedded NUL would end the text early when FieldText reads it back.
    if (text.find('\0') != std::string::npos) {
        throw BuildError(field, Quoted(text) + " contains a NUL character");
    }
    Put(bytes, at, text);
}

void PutPadded(std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t width, const std::string& text,
               const std::string& field) {
    if (text.size() > width) {
        throw BuildError(field, Quoted(text) + " is longer than " + std::to_string(width) + " characters");
    }
    // Blank padding instead of NULs: 'ACME' in an 8-wide vendor field becomes 'ACME    '.
    Put(bytes, at, text + std::string(width - text.size(), ' '));
}

std::string TenDigits(std::uint64_t value) {
    char digits[24];
    // Zero-padded to ten digits: 4096 becomes '0000004096', the form CheckTenDigits requires.
    std::snprintf(digits, sizeof digits, "%010llu", static_cast<unsigned long long>(value));
    return digits;
}

void CheckRevision(const std::string& revision, const std::string& field) {
    if (revision.size() > 7) {
        throw BuildError(field, Quoted(revision) + " is longer than 7 characters");
    }
}

void PutDriveGroup(std::vector<std::uint8_t>& bytes, int group, const std::vector<DriveRowBuild>& rows,
                   const std::string& field) {
    if (rows.size() > block::DriveTableRows) {
        throw BuildError(field, std::to_string(rows.size()) + " rows, at most 8 fit a group");
    }
    // The view writes rows into this same buffer through DriveTableEntry.
    Package view(bytes);
    for (int r = 0; r < block::DriveTableRows; ++r) {
        std::size_t at = block::DriveTable + group * block::DriveTableGroupSize +
                         static_cast<std::size_t>(r) * block::DriveTableRowSize;
        // Rows past those described become empty rows, so a slot with no rows gets eight empty
        // ones.
        if (static_cast<std::size_t>(r) >= rows.size()) {
            // Fresh empty rows are numbered from 1: "#FLSH13".."#FLSH18" in group 0.
            view.DriveTable(group, r).MakeEmpty(std::to_string(group + 1) + std::to_string(r + 1));
            continue;
        }
        const DriveRowBuild& row = rows[r];
        std::string rowField = field + "[" + std::to_string(r) + "]";
        if (row.EmptyMark) {
            const std::string& mark = *row.EmptyMark;
            // The mark must start with '#FLSH' and add at most two characters; the part after
            // '#FLSH' becomes MakeEmpty's number.
            if (mark.rfind("#FLSH", 0) != 0 || mark.size() > 7) {
                throw BuildError(rowField + ".empty",
                                 Quoted(mark) + " is not #FLSH and at most 2 characters");
            }
            view.DriveTable(group, r).MakeEmpty(mark.substr(5));
            continue;
        }
        // CheckRevision limits both revisions to 7 characters before PutText checks them against
        // the field width.
        CheckRevision(row.RevisionLow, rowField + ".low");
        CheckRevision(row.RevisionHigh, rowField + ".high");
        PutText(bytes, at + block::RevisionLow, block::RevisionSize, row.RevisionLow, rowField + ".low");
        PutText(bytes, at + block::RevisionHigh, block::RevisionSize, row.RevisionHigh, rowField + ".high");
        PutPadded(bytes, at + block::VendorId, block::VendorIdSize, row.VendorId, rowField + ".vendor");
        PutPadded(bytes, at + block::ProductId, block::ProductIdSize, row.ProductId, rowField + ".product");
    }
}

} // namespace

std::string Escaped(std::string_view text) {
    std::string escaped;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Control bytes, DEL and the backslash itself become \xNN, so every backslash in the
        // result starts an escape. A tab gives '\x09' and a backslash '\x5C'; bytes 0x80 and above
        // pass unchanged.
        if (byte < 0x20 || byte == 0x7F || c == '\\') {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            escaped += escape;
        } else {
            escaped += c;
        }
    }
    return escaped;
}

std::string Quoted(std::string_view text) {
    return "'" + Escaped(text) + "'";
}

std::array<std::uint8_t, ImageKeyTableSize> GenerateKeyTable(std::uint32_t seed, int slot) {
    std::array<std::uint8_t, ImageKeyTableSize> table{};
    // The slot number enters the starting state, so each slot's table starts from its own state
    // for the same seed. Each byte is the top 8 bits of the next generator output.
    std::uint32_t state = seed * 4u + static_cast<std::uint32_t>(slot) * 0x51ED27u + 1u;
    for (std::uint8_t& b : table) {
        b = static_cast<std::uint8_t>(NextRandom(state) >> 24);
    }
    return table;
}

std::vector<std::uint8_t> MakePackage(const PackageBuild& build) {
    std::vector<std::uint8_t> bytes(PackageSize, 0);

    PutText(bytes, block::AuthorTag, block::AuthorTagSize, build.AuthorTag, "author_tag");
    PutText(bytes, block::ToolVersion, block::ToolVersionSize, build.ToolVersion, "tool_version");
    PutText(bytes, block::ContactText, block::ContactTextSize, build.ContactText, "contact");
    PutText(bytes, block::WindowTitle, block::WindowTitleSize, build.WindowTitle, "window_title");
    PutText(bytes, block::BuildDate, block::BuildDateSize, build.BuildDate, "build_date");
    PutText(bytes, block::BuildMachineId, block::BuildMachineIdSize, build.BuildMachineId, "build_machine");
    PutText(bytes, block::DriveName, block::DriveNameSize, build.DriveName, "drive_name");

    Put(bytes, block::FwConstraintsKey, "FW_CONSTRAINTS=");
    PutText(bytes, block::FwConstraints, block::FwConstraintsSize, build.FwConstraints, "fw_constraints");
    Put(bytes, block::TrayOutInNoKey, "TRAY_OUT_IN_NO=");
    PutText(bytes, block::TrayOutInNo, block::TrayOutInNoSize, build.TrayOutInNo, "tray_out_in_no");

    // The edition is stored as one signed byte, which Package::EditionCode reads back as int8_t:
    // -1 is stored as 0xFF.
    if (build.EditionCode < -128 || build.EditionCode > 127) {
        throw BuildError("edition", std::to_string(build.EditionCode) + " does not fit a signed byte");
    }
    Put(bytes, block::ParaOptKey, "PARA_OPT=");
    bytes[block::EditionCode] = static_cast<std::uint8_t>(static_cast<std::int8_t>(build.EditionCode));
    // ImageCount decides how many slots are laid out.
    if (build.OptionString.size() != 31 || !std::all_of(build.OptionString.begin(), build.OptionString.end(),
                                                        [](char c) { return c >= '0' && c <= '9'; })) {
        throw BuildError("options", Quoted(build.OptionString) + " is not 31 decimal digits");
    }
    PutText(bytes, block::OptionString, block::OptionStringSize, build.OptionString, "options");
    // Digit 10 of the option string is ImageCount; it fixes how many Slots entries must be given.
    const int imageCount = build.OptionString[9] - '0';
    if (imageCount < 1 || imageCount > SlotCount) {
        throw BuildError("options.ImageCount", std::to_string(imageCount) + " is not 1..4");
    }
    if (build.Slots.size() != static_cast<std::size_t>(imageCount)) {
        throw BuildError("slots", std::to_string(build.Slots.size()) + " slots described, ImageCount is " +
                                      std::to_string(imageCount));
    }

    // Slot entries; unused slots read "0000000000", a blank marker and "N/A".
    std::uint64_t nextStart = 0;
    for (int s = 0; s < SlotCount; ++s) {
        const std::string digit = std::to_string(s + 1);
        const std::string field = "slots[" + std::to_string(s) + "]";
        const SlotBuild* slot = s < imageCount ? &build.Slots[s] : nullptr;
        std::uint64_t start = 0;
        std::uint64_t size = 0;
        char marker = ' ';
        std::string revision = "N/A    ";
        if (slot != nullptr) {
            // A slot without Start follows the previous one: images of 40000 and 1000 bytes get
            // starts 0 and 40000.
            start = slot->Start.value_or(nextStart);
            size = slot->Image.size();
            marker = slot->Marker;
            revision = slot->NewRevision;
            // Written as size > area - start so that the check itself cannot overflow.
            if (start > ImageAreaSize || size > ImageAreaSize - start) {
                throw BuildError(field + ".start", "image of " + std::to_string(size) + " bytes at " +
                                                       std::to_string(start) +
                                                       " ends beyond the 4194304-byte ImageArea");
            }
            nextStart = start + size;
            CheckRevision(revision, field + ".new_revision");
        }
        Put(bytes, block::BinStart + s * block::BinStartEntrySize,
            "BIN_START" + digit + "=" + TenDigits(start));
        Put(bytes, block::BinSize + s * block::BinSizeEntrySize,
            "BIN_SIZE" + digit + std::string(1, marker) + "=" + TenDigits(size));
        Put(bytes, block::NewFw + s * block::NewFwEntrySize, "NEW_FW" + digit + "=");
        PutText(bytes, block::NewFw + s * block::NewFwEntrySize + block::NewFwKeySize, block::NewFwValueSize,
                revision, field + ".new_revision");
        // Unused slots get an empty row list, so all eight of their rows become empty rows.
        PutDriveGroup(bytes, s, slot != nullptr ? slot->Drives : std::vector<DriveRowBuild>{},
                      field + ".drives");

        // Unused slots keep zero key tables.
        std::array<std::uint8_t, ImageKeyTableSize> key{};
        if (slot != nullptr) {
            // An explicit KeyTable wins over one generated from KeySeed and the 1-based slot
            // number.
            key = slot->KeyTable ? *slot->KeyTable : GenerateKeyTable(build.KeySeed, s + 1);
        }
        std::copy(key.begin(), key.end(),
                  bytes.begin() + static_cast<std::ptrdiff_t>(ImageKeyTableOffset + s * ImageKeyTableSize));
    }

    Package package(bytes);
    for (int s = 0; s < imageCount; ++s) {
        const SlotBuild& slot = build.Slots[s];
        auto image = package.SlotImage(s + 1);
        // SlotImage takes its range from the BIN_START and BIN_SIZE just written, so the image
        // lands at its start.
        std::copy(slot.Image.begin(), slot.Image.end(), image.begin());
        if (slot.Marker == 'B') {
            Scramble(image, package.ImageKeyTable(s + 1), package.NewFwSum(s + 1));
        }
    }
    return bytes;
}

} // namespace ostrel
