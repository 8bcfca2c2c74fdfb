#include "rehearsal.h"

#include <algorithm>
#include <cstdio>

#include "package/image_sums.h"
#include "package/parameter_block.h"
#include "payload/firmware_layout.h"
#include "payload/vendor_values.h"

namespace ostrel_sim::rehearsal {

namespace {

using ostrel::DriveRowBuild;
using ostrel::Engine;
using ostrel::SlotBuild;

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A group whose first row is empty (or that has no rows) takes every drive.
bool TakesEveryDrive(const SlotBuild& slot) {
    return slot.Drives.empty() || slot.Drives[0].EmptyMark.has_value();
}

// A row as the build means it: a blank field leaves it open, the bounds are inclusive and
// compared byte by byte, vendor and product are the drive's without padding.
bool RowTakes(const DriveRowBuild& row, const DriveIdentity& drive) {
    if (row.EmptyMark) {
        return false;
    }
    const std::string low = Trimmed(row.RevisionLow), high = Trimmed(row.RevisionHigh);
    return (Trimmed(row.VendorId).empty() || Trimmed(row.VendorId) == drive.vendor) &&
           (Trimmed(row.ProductId).empty() || Trimmed(row.ProductId) == drive.product) &&
           (low.empty() || drive.revision >= low) && (high.empty() || drive.revision <= high);
}

// With the OEM signature check, a slot marked '4' takes only drives with the signature,
// one marked '5' only drives without it.
bool SignatureFits(const SlotBuild& slot, bool oemCheck, const DriveIdentity& drive) {
    if (!oemCheck) {
        return true;
    }
    return slot.Marker == '4' ? drive.oemSignature : slot.Marker == '5' ? !drive.oemSignature : true;
}

// The first slot (1-based) whose group takes the drive, as the build's table reads; 0 if none.
int SlotTaking(const ostrel::PackageBuild& build, int slotCount, bool oemCheck, const DriveIdentity& drive) {
    for (int s = 0; s < slotCount; ++s) {
        const SlotBuild& slot = build.Slots[static_cast<std::size_t>(s)];
        if (!SignatureFits(slot, oemCheck, drive)) {
            continue;
        }
        if (TakesEveryDrive(slot) ||
            std::any_of(slot.Drives.begin(), slot.Drives.end(),
                        [&](const DriveRowBuild& row) { return RowTakes(row, drive); })) {
            return s + 1;
        }
    }
    return 0;
}

// The revision next to `revision` in byte order (its last character moved by one), when
// that is still a printable character.
std::optional<std::string> Neighbour(std::string revision, int step) {
    if (revision.empty()) {
        return std::nullopt;
    }
    const int last = static_cast<unsigned char>(revision.back()) + step;
    if (last < 0x20 || last > 0x7E) {
        return std::nullopt;
    }
    revision.back() = static_cast<char>(last);
    return revision;
}

// The identity an image carries: its first INQUIRY template on a 16-byte boundary.
std::optional<DriveIdentity> ImageIdentity(const std::vector<std::uint8_t>& image) {
    const auto& header = ostrel::kInquiryTemplateHeader;
    const std::size_t need = ostrel::kInquiryTemplateRevision + 4;
    for (std::size_t at = 0; at + need <= image.size(); at += ostrel::kInquiryTemplateAlign) {
        if (std::equal(header.begin(), header.end(), image.begin() + static_cast<std::ptrdiff_t>(at))) {
            auto text = [&](std::size_t offset, std::size_t size) {
                return Trimmed(std::string(image.begin() + static_cast<std::ptrdiff_t>(at + offset),
                                           image.begin() + static_cast<std::ptrdiff_t>(at + offset + size)));
            };
            return DriveIdentity{text(ostrel::kInquiryTemplateVendor, 8),
                                 text(ostrel::kInquiryTemplateProduct, 16),
                                 text(ostrel::kInquiryTemplateRevision, 4)};
        }
    }
    return std::nullopt;
}

SlotTarget TargetOf(const SlotBuild& slot, Engine engine) {
    SlotTarget target{slot.Image, std::nullopt, slot.Marker == 'B' && engine == Engine::PortIo, slot.Marker,
                      slot.Image.size()};
    // Only the ATAPI engine unpacks a packaged image (and not one of the small size it
    // writes whole); every other path writes the image as it is stored.
    const bool unpacked = slot.Marker != 'B' && engine == Engine::Atapi && slot.Image.size() != 131072 &&
                          slot.Image.size() > ostrel::kPackageHeadSize + ostrel::kPackageTrailerSize;
    if (unpacked) {
        target.bytes.assign(slot.Image.begin() + ostrel::kPackageHeadSize,
                            slot.Image.end() - ostrel::kPackageTrailerSize);
    }
    if (auto identity = ImageIdentity(target.bytes)) {
        target.revision = identity->revision;
    }
    return target;
}

std::string Shown(const std::string& text, std::size_t width) {
    std::string line = text.substr(0, text.find('\n'));
    if (line.size() > width) {
        line = line.substr(0, width - 3) + "...";
    }
    return line;
}

const char* IntentName(Intent intent) {
    switch (intent) {
    case Intent::Update:
        return "update";
    case Intent::Either:
        return "update or leave (current)";
    case Intent::Untouched:
        break;
    }
    return "leave alone";
}

std::string Outcome(const Observation& seen) {
    if (seen.crashed) {
        return "crashed";
    }
    if (!seen.stopped.empty()) {
        return seen.written ? "written, then stopped for a question" : "stopped for a question";
    }
    if (!seen.written) {
        return seen.method.empty() ? "left alone" : "write refused";
    }
    return seen.slotHeld == 0 ? "written with other bytes"
                              : "updated with slot " + std::to_string(seen.slotHeld);
}

} // namespace

const char* ModeName(Mode mode) {
    return mode == Mode::Accept ? "accept" : "silent";
}

const char* EngineName(Engine engine) {
    switch (engine) {
    case Engine::Mtk:
        return "kernel driver";
    case Engine::PortIo:
        return "port I/O";
    case Engine::Atapi:
        break;
    }
    return "ATAPI";
}

Plan MakePlan(const ostrel::PackageBuild& build, std::span<const std::uint8_t> package) {
    std::vector<std::uint8_t> copy(package.begin(), package.end());
    const ostrel::Options options = ostrel::DecodeOptions(ostrel::Package(copy));
    Plan plan;
    plan.engine = ostrel::SelectedEngine(options);
    const int edition = options.EditionCode;
    const bool levelNotice = options.NoticeLevel == 1 || options.NoticeLevel == 2;
    if (edition == 1 && options.NoticeLevel != 0) {
        plan.noticeButton = "OK";
    } else if (levelNotice && (edition == 0 || edition == 2 || edition == 3 || edition == 5 || edition == 8 ||
                               edition == 10)) {
        plan.noticeButton = options.AutoCloseMessages && edition != 2 ? "" : "Yes";
    }
    const int slotCount =
        std::min({options.ImageCount, static_cast<int>(build.Slots.size()), ostrel::SlotCount});
    for (int s = 0; s < slotCount; ++s) {
        plan.targets.push_back(TargetOf(build.Slots[static_cast<std::size_t>(s)], plan.engine));
    }

    auto add = [&](int slot, int row, const std::string& place, const DriveIdentity& drive, bool named) {
        const int taking = SlotTaking(build, slotCount, options.OemSignatureCheck, drive);
        // A revision a row names is meant for that row's slot. When the table gives it to
        // another slot (an earlier row overlaps) or to none (the row refuses its own bound),
        // the build contradicts itself: the drive must still end up with the row's image.
        const int meant = named ? slot : taking;
        const bool contradicted = named && taking != slot;
        Intent intent = Intent::Untouched;
        if (meant != 0) {
            const std::string newRevision = build.Slots[static_cast<std::size_t>(meant - 1)].NewRevision;
            intent = drive.revision >= newRevision && !contradicted ? Intent::Either : Intent::Update;
        }
        for (Mode mode : {Mode::Accept, Mode::Silent}) {
            plan.cells.push_back({slot, row, place, drive, mode, intent, meant});
        }
    };

    plan.codePage = options.Language == 1 ? 950 : options.Language == 2 ? 932 : 1252;
    for (int s = 0; s < slotCount; ++s) {
        const SlotBuild& slot = build.Slots[static_cast<std::size_t>(s)];
        // The slot's drives carry the OEM signature when only such drives fit it.
        const bool signature = options.OemSignatureCheck && slot.Marker == '4';
        // A drive older than the slot's new revision, when nothing else names one.
        const std::string older = Neighbour(slot.NewRevision, -1).value_or(slot.NewRevision);
        if (TakesEveryDrive(slot)) {
            DriveIdentity drive =
                ImageIdentity(slot.Image).value_or(DriveIdentity{"OSTREL", "REHEARSAL DRIVE", ""});
            drive.revision = older;
            drive.oemSignature = signature;
            add(s + 1, -1, "any drive", drive, true);
            continue;
        }
        for (int r = 0; r < static_cast<int>(slot.Drives.size()); ++r) {
            const DriveRowBuild& row = slot.Drives[static_cast<std::size_t>(r)];
            if (row.EmptyMark) {
                continue;
            }
            DriveIdentity drive{Trimmed(row.VendorId), Trimmed(row.ProductId), "", signature};
            // An open vendor or product takes any: one of our own stands for it.
            if (drive.vendor.empty()) {
                drive.vendor = "OSTREL";
            }
            if (drive.product.empty()) {
                drive.product = "REHEARSAL DRIVE";
            }
            const std::string low = Trimmed(row.RevisionLow), high = Trimmed(row.RevisionHigh);
            auto at = [&](const std::string& place, const std::optional<std::string>& revision, bool named) {
                if (revision) {
                    drive.revision = *revision;
                    add(s + 1, r, place, drive, named);
                }
            };
            if (low.empty() && high.empty()) {
                at("any revision", older, true);
                continue;
            }
            at("below low", low.empty() ? std::nullopt : Neighbour(low, -1), false);
            at("low", low.empty() ? std::nullopt : std::optional(low), true);
            at("high", high.empty() || high == low ? std::nullopt : std::optional(high), true);
            at("above high", high.empty() ? std::nullopt : Neighbour(high, +1), false);
        }
    }
    return plan;
}

std::vector<std::string> WriteMethods(const Plan& plan, int slot, const DriveIdentity& drive) {
    if (plan.engine == Engine::PortIo) {
        return {"IDE registers"};
    }
    if (plan.engine == Engine::Mtk) {
        return {"kernel driver"};
    }
    const SlotTarget& target = plan.targets[static_cast<std::size_t>(slot - 1)];
    // The ATAPI engine's choice, in the order it makes it: a small image by banks (or by
    // download when the flash does not identify itself), the tray-open model by its own
    // blocks, a packaged slot by packaged blocks, anything else by the buffer method, which
    // loads by offsets or by banks when the drive asks for that.
    if (target.imageSize == 131072) {
        return {"banks", "download"};
    }
    if ((drive.vendor + " " + drive.product).find(ostrel::kTrayOpenModel) != std::string::npos) {
        return {"tray-open blocks"};
    }
    if (target.marker != 'B') {
        return {"packaged blocks"};
    }
    return {"buffer", "offsets", "banks"};
}

Verdict Judge(const Plan& plan, const Cell& cell, const Observation& seen) {
    Verdict v;
    auto problem = [&](const std::string& text) {
        v.ok = false;
        v.problems.push_back(text);
    };
    if (seen.crashed) {
        problem("the run crashed: " + seen.stopped);
        return v;
    }
    if (!seen.stopped.empty()) {
        if (cell.mode == Mode::Silent) {
            v.silentQuestion = true;
            problem("the silent run stopped for a question: " + seen.stopped);
        } else {
            problem("the run waited on a window the operator could not answer: " + seen.stopped);
        }
    }
    if (seen.written) {
        if (seen.slotHeld == 0) {
            v.wrongBytes = true;
            const int meant = cell.intendedSlot;
            const bool scrambledAsStored =
                meant != 0 && plan.targets[static_cast<std::size_t>(meant - 1)].scrambledAsStored;
            problem("the flash was written with bytes other than the build's image" +
                    std::string(scrambledAsStored ? " (slot " + std::to_string(meant) +
                                                        " is marked 'B', stored scrambled, and this engine "
                                                        "writes it as stored)"
                                                  : ""));
        } else if (cell.intendedSlot != 0 && seen.slotHeld != cell.intendedSlot) {
            v.wrongBytes = true;
            problem("written with slot " + std::to_string(seen.slotHeld) + "'s image; the build means slot " +
                    std::to_string(cell.intendedSlot));
        }
        if (cell.intent == Intent::Untouched) {
            problem("written, though no row of the build takes this drive");
        }
        if (const int slot = seen.slotHeld != 0 ? seen.slotHeld : cell.intendedSlot; slot != 0) {
            const std::vector<std::string> ways = WriteMethods(plan, slot, cell.drive);
            if (std::find(ways.begin(), ways.end(), seen.method) == ways.end()) {
                v.wrongMethod = true;
                std::string named;
                for (const std::string& way : ways) {
                    named += (named.empty() ? "" : " or ") + way;
                }
                problem("written by " +
                        (seen.method.empty() ? "no known method" : "the " + seen.method + " method") +
                        "; the build's engine writes slot " + std::to_string(slot) + " by " + named);
            }
        }
        if (seen.slotHeld != 0) {
            const auto& expected = plan.targets[static_cast<std::size_t>(seen.slotHeld - 1)].revision;
            if (expected && seen.revisionAfter != *expected) {
                problem("the drive reports \"" + seen.revisionAfter + "\" afterwards; the image carries \"" +
                        *expected + "\"");
            }
        }
        if (seen.stopped.empty() && seen.exitCode != 0 && seen.exitCode != 3010) {
            problem("exit code " + std::to_string(seen.exitCode) + " after an update");
        }
    } else {
        if (cell.intent == Intent::Update && seen.stopped.empty()) {
            problem(
                std::string(seen.method.empty() ? "not updated" : "the write failed (" + seen.method + ")") +
                (seen.said.empty() ? "" : ": \"" + Shown(seen.said, 200) + "\""));
        }
        if (seen.stopped.empty() && seen.exitCode != 0 && seen.exitCode != 258) {
            problem("exit code " + std::to_string(seen.exitCode) + " without an update");
        }
    }
    return v;
}

std::string TerminalTable(const Plan& plan, const std::vector<Result>& results) {
    std::string out;
    char line[512];
    std::snprintf(line, sizeof line, "Rehearsal of a build for the %s engine: %zu runs\n\n",
                  EngineName(plan.engine), results.size());
    out += line;
    std::snprintf(line, sizeof line, "   %-4s %-3s %-12s %-8s %-6s %-36s %-30s %-15s %-8s %-5s %s\n", "SLOT",
                  "ROW", "PLACE", "REVISION", "MODE", "MEANT", "OUTCOME", "METHOD", "REPORTS", "EXIT",
                  "PROGRAM SAID");
    out += line;
    int marked = 0;
    for (const Result& r : results) {
        marked += r.verdict.ok ? 0 : 1;
        const std::string meant = r.cell.intent == Intent::Untouched
                                      ? IntentName(r.cell.intent)
                                      : std::string(IntentName(r.cell.intent)) + " (slot " +
                                            std::to_string(r.cell.intendedSlot) + ")";
        std::snprintf(line, sizeof line, "%-2s %-4d %-3s %-12s %-8s %-6s %-36s %-30s %-15s %-8s %-5d %s\n",
                      r.verdict.ok ? "" : "!!", r.cell.slot,
                      r.cell.row < 0 ? "*" : std::to_string(r.cell.row).c_str(), r.cell.place.c_str(),
                      ("\"" + r.cell.drive.revision + "\"").c_str(), ModeName(r.cell.mode), meant.c_str(),
                      Outcome(r.seen).c_str(), r.seen.method.empty() ? "-" : r.seen.method.c_str(),
                      r.seen.revisionAfter.c_str(), r.seen.exitCode, Shown(r.seen.said, 60).c_str());
        out += line;
        for (const std::string& p : r.verdict.problems) {
            out += "      !! " + p + "\n";
        }
    }
    out += "\n";
    if (!plan.noticeButton.empty()) {
        out += "Note: the build shows its start-up notice in silent runs too; the silent runs answered it "
               "with " +
               plan.noticeButton + ". An unattended install needs a build without the notice.\n";
    }
    out += marked == 0 ? "Every run as the build intends.\n"
                       : std::to_string(marked) + " of " + std::to_string(results.size()) +
                             " runs not as the build intends (marked !!).\n";
    return out;
}

nlohmann::json JsonTable(const Plan& plan, const std::vector<Result>& results) {
    nlohmann::json cells = nlohmann::json::array();
    int marked = 0;
    for (const Result& r : results) {
        marked += r.verdict.ok ? 0 : 1;
        cells.push_back({{"slot", r.cell.slot},
                         {"row", r.cell.row},
                         {"place", r.cell.place},
                         {"vendor", r.cell.drive.vendor},
                         {"product", r.cell.drive.product},
                         {"revision", r.cell.drive.revision},
                         {"oemSignature", r.cell.drive.oemSignature},
                         {"mode", ModeName(r.cell.mode)},
                         {"meant", IntentName(r.cell.intent)},
                         {"meantSlot", r.cell.intendedSlot},
                         {"outcome", Outcome(r.seen)},
                         {"exitCode", r.seen.exitCode},
                         {"written", r.seen.written},
                         {"slotHeld", r.seen.slotHeld},
                         {"method", r.seen.method},
                         {"revisionBefore", r.seen.revisionBefore},
                         {"revisionAfter", r.seen.revisionAfter},
                         {"asked", r.seen.asked},
                         {"said", r.seen.said},
                         {"stopped", r.seen.stopped},
                         {"ok", r.verdict.ok},
                         {"wrongBytes", r.verdict.wrongBytes},
                         {"silentQuestion", r.verdict.silentQuestion},
                         {"wrongMethod", r.verdict.wrongMethod},
                         {"problems", r.verdict.problems}});
    }
    return {{"engine", EngineName(plan.engine)},
            {"silentNoticeAnswered",
             plan.noticeButton.empty() ? nlohmann::json() : nlohmann::json(plan.noticeButton)},
            {"cells", cells},
            {"marked", marked},
            {"ok", marked == 0}};
}

} // namespace ostrel_sim::rehearsal
