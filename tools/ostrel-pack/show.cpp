#include "show.h"

#include <iomanip>
#include <sstream>
#include <vector>

#include "package/options.h"
#include "package/parameter_block.h"
#include "package/texts.h"

namespace ostrel::pack {

namespace {

std::string Hex(unsigned byte) {
    static const char digits[] = "0123456789abcdef";
    return {'\\', 'x', digits[(byte >> 4) & 0xF], digits[byte & 0xF]};
}

// A package's text as it may go to a terminal: control bytes are shown as \xNN (the C1
// controls of the UTF-8 text as \u0080..\u009f), so that a text cannot move the cursor, retitle or clear
// the terminal; a backslash is shown doubled. With `plain`, every byte above 0x7F is
// escaped as well (a text that is not in the build's code page).
std::string Escaped(const std::string& text, bool plain) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0u;
        if (byte < 0x20 || byte == 0x7F || (plain && byte > 0x7F)) {
            out += Hex(byte);
        } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
            out += "\\u00" + Hex(next).substr(2);
            ++i;
        } else if (byte == '\\') {
            out += "\\\\";
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

std::string Quoted(const std::string& bytes, TextLanguage language) {
    try {
        return "\"" + Escaped(FromCodePage(bytes, language), false) + "\"";
    } catch (const std::runtime_error&) {
        return "\"" + Escaped(bytes, true) + "\""; // shown as stored
    }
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
            << entry.Name << (digit.empty() ? "(missing)" : Escaped(digit, true)) << "\n";
    }
    for (int s = 1; s <= SlotCount; ++s) {
        char marker = package.SlotMarker(s);
        out << "Slot " << s << ": start " << package.BinStart(s) << ", size " << package.BinSize(s)
            << ", marker '" << Escaped(std::string(1, marker), true) << "' ("
            << (marker == 'B' ? "scrambled" : "plain") << "), new revision "
            << Quoted(package.NewFw(s), language) << "\n";
        for (int r = 0; r < 8; ++r) {
            DriveTableEntry row = package.DriveTable(s - 1, r);
            out << "  row " << r << ": ";
            if (row.IsEmpty()) {
                out << "empty (" << Escaped(row.RevisionLow(), true) << ")\n";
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
