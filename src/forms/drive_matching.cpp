/*
 * Decides which detected drives the package can flash, and builds the main window's drive list
 * from them. MatchDrives walks the engine's table and looks for a DriveTable row of an active slot
 * that admits each valid record's vendor, product and revision. It sets Supported and SlotIndex,
 * then the Newer, Same and NoUpdate flags by comparing the drive's revision with that slot's
 * NEW_FW. BuildDriveList runs that matching first, because it filters and preselects rows by those
 * flags; DriveLine formats each record as a fixed-width text line.
 */
#include "forms/drive_matching.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace ostrel {

namespace {

// Primary weight of a byte in the word sort: class first, then the letter or value.
int PrimaryWeight(unsigned char c) {
    // Blanks and punctuation sort below digits, digits below letters, and bytes of 0x80 and above
    // last; e.g. '-' (0x2D) < '7' (0x137) < 'a' and 'A' (both 0x241).
    if (std::isdigit(c)) {
        return 0x100 + c;
    }
    if (std::isalpha(c)) {
        return 0x200 + std::toupper(c);
    }
    if (c < 0x80) {
        return c; // punctuation, blanks and controls
    }
    return 0x300 + c;
}

// One character each way, so the result is -1, 0 or 1 in the same word order; 'a' against 'A'
// gives -1.
int CompareChar(char a, char b) {
    return LocaleCompare(std::string_view(&a, 1), std::string_view(&b, 1));
}

// The text up to `max` characters, stopping at a NUL.
std::string Text(const char* field, std::size_t max) {
    return std::string(field, strnlen(field, max));
}

// An empty field counts as blank, so in RowMatches it admits any drive.
bool IsBlank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' '; });
}

// Characters are numbered from 1 as the rules give them; past the end reads NUL.
char At(std::string_view text, std::size_t position) {
    // Position 1 is the first character; a revision shorter than the position asked for compares
    // its NUL, which has the lowest weight of all.
    return position <= text.size() ? text[position - 1] : '\0';
}

char Upper(char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

bool RowMatches(const DriveTableEntry& row, int rowIndex, bool longRevisions, const std::string& vendor,
                const std::string& product, const std::string& revision) {
    // With long revisions the bounds are the whole trimmed fields; otherwise only their first four
    // characters, like the drive's own 4-byte revision.
    const std::string low = longRevisions ? std::string(TrimBlanks(row.RevisionLow())) : row.RevisionLow(4);
    const std::string high =
        longRevisions ? std::string(TrimBlanks(row.RevisionHigh())) : row.RevisionHigh(4);
    const std::string v = row.VendorId(8);
    // LocaleCompare returns 0 only for identical bytes, so a named vendor or product must match
    // exactly, case included.
    const std::string p = row.ProductId(16);
    // Wildcard group: its first row marked "#FLS" with "#" in the other fields takes every drive.
    if (rowIndex == 0 && low.substr(0, 4) == "#FLS" && !v.empty() && v[0] == '#' && !high.empty() &&
        high[0] == '#' && !p.empty() && p[0] == '#') {
        return true;
    }
    // The bounds compare byte by byte; both are inclusive.
    return (IsBlank(v) || LocaleCompare(vendor, v) == 0) && (IsBlank(p) || LocaleCompare(product, p) == 0) &&
           (IsBlank(low) || revision.compare(low) >= 0) && (IsBlank(high) || revision.compare(high) <= 0);
}

void CompareRevisions(DriveRecord& record, const std::string& d, const std::string& n, bool structured,
                      bool longRevisions, bool warnNewer) {
    // All three flags are cleared first; a drive revision older than NEW_FW leaves all three at 0.
    record.NoUpdate = 0;
    record.Same = 0;
    record.Newer = 0;
    // Structured revisions compare by position, e.g. drive "1A5C" against "1A5B" agrees on
    // characters 1 to 3, and 'C' > 'B' at the fourth makes it Newer.
    if (structured) {
        if (CompareChar(At(d, 1), At(n, 1)) != 0 || CompareChar(At(d, 2), At(n, 2)) != 0) {
            // Another model line: neither newer nor the same.
        } else if (CompareChar(At(d, 3), At(n, 3)) == 0) {
            const int fourth = CompareChar(At(d, 4), At(n, 4));
            if (fourth > 0) {
                record.Newer = 1;
            } else if (fourth == 0) {
                // Long revisions also weigh the sixth character when both are at least six long;
                // the fifth is never compared.
                if (longRevisions && d.size() >= 6 && n.size() >= 6) {
                    const int sixth = CompareChar(At(d, 6), At(n, 6));
                    record.Newer = sixth > 0;
                    record.Same = sixth == 0;
                } else {
                    record.Same = 1;
                }
            }
        } else {
            // When the third characters differ, a 'T' or 'V' in either leaves both flags clear;
            // otherwise characters 3 and 4 compare as a two-letter text, and Same is never set
            // here.
            const auto special = [](char c) { return Upper(c) == 'T' || Upper(c) == 'V'; };
            if (!special(At(d, 3)) && !special(At(n, 3))) {
                const std::string dTail{At(d, 3), At(d, 4)};
                const std::string nTail{At(n, 3), At(n, 4)};
                record.Newer = LocaleCompare(dTail, nTail) > 0;
            }
        }
    } else {
        // Without a structured revision the whole strings compare in word order.
        const int order = LocaleCompare(d, n);
        record.Newer = order > 0;
        record.Same = order == 0;
    }
    // With WarnNewer, a drive already ahead of the image is marked not to be updated.
    if (record.Newer && warnNewer) {
        record.NoUpdate = 1;
    }
}

// Lines longer than 127 characters are cut short by snprintf.
std::string Format(const char* format, auto... args) {
    char line[128];
    std::snprintf(line, sizeof line, format, args...);
    return line;
}

} // namespace

int LocaleCompare(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int wa = PrimaryWeight(static_cast<unsigned char>(a[i]));
        const int wb = PrimaryWeight(static_cast<unsigned char>(b[i]));
        if (wa != wb) {
            return wa < wb ? -1 : 1;
        }
    }
    if (a.size() != b.size()) {
        return a.size() < b.size() ? -1 : 1;
    }
    // Same letters: the first difference in case decides, lower case first.
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) {
            return std::islower(static_cast<unsigned char>(a[i])) ? -1 : 1;
        }
    }
    return 0;
}

void MatchDrives(DriveEngineView& engine, Package& package, const Options& options) {
    const bool atapi = engine.EngineKind() == DriveEngineView::Kind::Atapi;
    // The kernel-driver engine always compares the short 4-character revision.
    const bool longRevisions = options.LongRevisions && engine.EngineKind() != DriveEngineView::Kind::Mtk;
    // Only the loaded images' slots take part; a firmware file from the command line sets
    // ImageCount to 1.
    const int slots = std::min(options.ImageCount, SlotCount);
    for (int i = 0; i < engine.Count(); ++i) {
        DriveRecord* record = engine.RecordAt(i);
        if (record == nullptr) {
            continue;
        }
        bool hasSignature = false;
        // Every ATAPI position is selected, even one with an invalid record, so the INQUIRY and
        // the later READ BUFFER probe go to drive i.
        if (atapi) {
            engine.SelectPosition(i);
            if (options.OemSignatureCheck) {
                const std::uint8_t* inquiry = engine.Inquiry96();
                // Bytes 84 to 87 of the 96-byte INQUIRY answer are checked against the OEM
                // signature.
                hasSignature = inquiry != nullptr && std::memcmp(inquiry + 84, kOemSignature, 4) == 0;
            }
        }
        if (!record->Valid) {
            record->Supported = 0;
            continue;
        }
        // The name check ignores case; such a device is listed as supported without any revision
        // comparison, and its SlotIndex is left untouched.
        if (engine.EngineKind() == DriveEngineView::Kind::PortIo) {
            std::string name = Text(record->DisplayName, sizeof record->DisplayName);
            std::transform(name.begin(), name.end(), name.begin(), Upper);
            if (name.find("ABNORMAL") != std::string::npos) {
                // A device present on the channel that does not identify itself.
                record->Supported = 1;
                record->NoUpdate = 0;
                record->Same = 0;
                continue;
            }
        }
        record->Supported = 0;
        const std::string vendor = Text(record->Vendor, 8);
        const std::string product = Text(record->Product, 16);
        const std::string revision =
            longRevisions ? std::string(TrimBlanks(Text(record->ExtendedId, sizeof record->ExtendedId)))
                          : Text(record->Revision, 4);
        // Slots are tried in order, and rows within a slot in order; the first admitting row
        // decides, so an earlier slot wins over a later one.
        for (int s = 0; s < slots && !record->Supported; ++s) {
            for (int k = 0; k < block::DriveTableRows; ++k) {
                if (!RowMatches(package.DriveTable(s, k), k, longRevisions, vendor, product, revision)) {
                    continue;
                }
                if (options.OemSignatureCheck) {
                    // Slot markers are numbered from 1: '4' admits only drives with the signature,
                    // '5' only drives without it; with the check off, markers are ignored.
                    const char marker = package.SlotMarker(s + 1);
                    if ((marker == '4' && !hasSignature) || (marker == '5' && hasSignature)) {
                        continue;
                    }
                }
                record->Supported = 1;
                record->SlotIndex = static_cast<std::uint16_t>(s);
                std::string newFw;
                if (longRevisions) {
                    package.CutNewFw(s + 1);
                    newFw = std::string(TrimBlanks(package.NewFw(s + 1)));
                } else {
                    newFw = package.NewFw(s + 1).substr(0, 4);
                }
                // The probe goes to the drive selected at the top of the loop; its success alone
                // chooses the positional comparison.
                const bool structured = atapi && engine.ReadBufferProbe();
                CompareRevisions(*record, revision, newFw, structured, longRevisions, options.WarnNewer);
                break;
            }
        }
    }
}

std::string DriveLine(DriveRecord& record, DriveEngineView::Kind kind, const Options& options) {
    // The record itself is changed, so a leading '0' of the root path shows as a blank in this and
    // every later call.
    if (record.RootPath[0] == '0') {
        record.RootPath[0] = ' ';
    }
    // Edition 2 drops the adapter-path-target-lun address from the line.
    const bool edition2 = options.EditionCode == 2;
    std::string line = edition2
                           ? Format("%.2s%24s %4s", record.RootPath, record.DisplayName, record.Revision)
                           : Format("%2d-%d-%d-%d %.2s%24s %4s", record.Adapter, record.Path, record.Target,
                                    record.Lun, record.RootPath, record.DisplayName, record.Revision);
    if (options.LongRevisions && kind != DriveEngineView::Kind::Mtk) {
        line = edition2 ? Format("%.2s%24s %8s", record.RootPath, record.DisplayName, record.ExtendedId)
                        : Format("%2d-%d-%d-%d %.2s%24s %8s", record.Adapter, record.Path, record.Target,
                                 record.Lun, record.RootPath, record.DisplayName, record.ExtendedId);
    }
    // The port engine's line replaces any built above; e.g. PortBase 0x1F0 with a nonzero Lun
    // gives "[01F0/B0] " followed by up to 28 characters of the name.
    if (kind == DriveEngineView::Kind::PortIo) {
        // The port engine keeps the slave flag where the lun stands.
        line =
            Format("[%04X/%02X] %.28s", record.PortBase, record.Lun != 0 ? 0xB0 : 0xA0, record.DisplayName);
    }
    return line;
}

DriveList BuildDriveList(DriveEngineView& engine, Package& package, const Options& options) {
    DriveList list;
    // Matching runs first because the filter and the preselection below read Supported.
    MatchDrives(engine, package, options);
    for (int i = 0; i < engine.Count() && static_cast<int>(list.Lines.size()) < kMaxDriveRows; ++i) {
        DriveRecord* record = engine.RecordAt(i);
        if (record == nullptr || (options.ListMatchedOnly && !(record->Valid && record->Supported))) {
            continue;
        }
        std::string line = DriveLine(*record, engine.EngineKind(), options);
        list.DetectedDrives += line + "\n";
        list.Lines.push_back(std::move(line));
        // DriveMap runs parallel to Lines and holds each row's drive number, which for the
        // kernel-driver engine differs from its position.
        list.DriveMap.push_back(engine.NumberAt(i));
    }
    if (!list.Lines.empty()) {
        list.SelectedRow = 0;
    }
    // The last row whose drive is valid and supported wins the preselection; e.g. with rows 0 and
    // 2 supported, row 2 is selected, and with none the first row stays.
    for (int row = 0; row < static_cast<int>(list.DriveMap.size()); ++row) {
        const DriveRecord* record = engine.RecordOfNumber(list.DriveMap[row]);
        if (record != nullptr && record->Valid && record->Supported) {
            list.SelectedRow = row;
        }
    }
    return list;
}

} // namespace ostrel
