#include "stored_slots.h"

#include "package/options.h"
#include "payload/vendor_values.h"

namespace ostrel::pack {

namespace {

std::string Padded(std::string text, std::size_t width) {
    text.resize(std::max(text.size(), width), ' ');
    return text;
}

// The first row of the group whose vendor and product, laid out as the drive reports
// them (8 + 16 characters), contain the tray-open model's text; -1 if none does.
int TrayOpenModelRow(const Package& package, int group) {
    for (int r = 0; r < 8; ++r) {
        const DriveTableEntry row = package.DriveTable(group, r);
        if (row.IsEmpty()) {
            continue;
        }
        const std::string shown = Padded(row.VendorId(8), 8) + Padded(row.ProductId(16), 16);
        if (shown.find(kTrayOpenModel) != std::string::npos) {
            return r;
        }
    }
    return -1;
}

bool WritesThroughPorts(const Package& package) {
    try {
        return SelectedEngine(DecodeOptions(package)) == Engine::PortIo;
    } catch (const std::runtime_error&) {
        return false; // options the program refuses at start-up: it writes nothing
    }
}

} // namespace

std::vector<std::string> StoredScrambledSlotWarnings(const Package& package) {
    std::vector<std::string> warnings;
    const bool ports = WritesThroughPorts(package);
    for (int s = 1; s <= SlotCount; ++s) {
        if (package.SlotMarker(s) != 'B' || package.BinSize(s) == 0) {
            continue;
        }
        const std::string slot = "warning: slot " + std::to_string(s) +
                                 " is marked 'B' (scrambled) but will be written as stored, without "
                                 "descrambling: ";
        if (ports) {
            warnings.push_back(slot + "the build writes through the port-I/O engine, which sends every image "
                                      "as stored");
        } else if (const int row = TrayOpenModelRow(package, s - 1); row >= 0) {
            warnings.push_back(slot + "its drive table row " + std::to_string(row) + " names the model \"" +
                               std::string(kTrayOpenModel) +
                               "\", which is written as stored with its tray open");
        }
    }
    return warnings;
}

} // namespace ostrel::pack
