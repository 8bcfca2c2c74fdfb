#include "show.h"

#include <iomanip>
#include <sstream>
#include <vector>

#include "package/options.h"
#include "package/parameter_block.h"
#include "package/texts.h"

namespace ostrel::pack {

namespace {

std::string Quoted(const std::string& bytes, TextLanguage language) {
    std::string text = bytes;
    try {
        text = FromCodePage(bytes, language);
    } catch (const std::runtime_error&) {
        // shown as stored
    }
    return "\"" + text + "\"";
}

} // namespace

std::string ShowPackage(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
    Package package(copy);
    const std::string options = package.OptionString();
    const TextLanguage language =
        LanguageOf(!options.empty() && std::isdigit(options[0]) ? options[0] - '0' : 0);
    std::ostringstream out;
    auto line = [&](const char* name, const std::string& value) {
        out << std::left << std::setw(16) << name << value << "\n";
    };
    line("Title", Quoted(package.WindowTitle(), language));
    line("Author tag", Quoted(package.AuthorTag(), language) +
                           (package.HandshakeAfterWrite() ? " (handshake after write)" : " (no handshake)"));
    line("Tool version", Quoted(package.ToolVersion(), language));
    line("Contact", Quoted(package.ContactText(), language));
    line("Build date", Quoted(package.BuildDate(), language));
    line("Build machine", Quoted(package.BuildMachineId(), language));
    line("Drive name", Quoted(package.DriveName(), language));
    line("FW_CONSTRAINTS", Quoted(package.FwConstraintsText(), language));
    line("TRAY_OUT_IN_NO", Quoted(package.TrayOutInNoText(), language));
    line("Edition", std::to_string(package.EditionCode()));
    line("Options", Quoted(options, language));
    for (const OptionPosition& entry : OptionTable()) {
        std::string digit =
            entry.Position <= static_cast<int>(options.size()) ? options.substr(entry.Position - 1, 1) : "";
        out << "  " << std::right << std::setw(2) << entry.Position << " " << std::left << std::setw(24)
            << entry.Name << (digit.empty() ? "(missing)" : digit) << "\n";
    }
    for (int s = 1; s <= SlotCount; ++s) {
        char marker = package.SlotMarker(s);
        out << "Slot " << s << ": start " << package.BinStart(s) << ", size " << package.BinSize(s)
            << ", marker '" << marker << "' (" << (marker == 'B' ? "scrambled" : "plain")
            << "), new revision " << Quoted(package.NewFw(s), language) << "\n";
        for (int r = 0; r < 8; ++r) {
            DriveTableEntry row = package.DriveTable(s - 1, r);
            out << "  row " << r << ": ";
            if (row.IsEmpty()) {
                out << "empty (" << row.RevisionLow() << ")\n";
            } else {
                out << "revisions " << Quoted(row.RevisionLow(), language) << ".."
                    << Quoted(row.RevisionHigh(), language) << ", vendor " << Quoted(row.VendorId(), language)
                    << ", product " << Quoted(row.ProductId(), language) << "\n";
            }
        }
    }
    return out.str();
}

} // namespace ostrel::pack
