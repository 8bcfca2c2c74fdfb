#include "description.h"

#include <cstdio>
#include <set>

#include "file_io.h"
#include "package/firmware_image.h"
#include "package/options.h"
#include "package/scramble.h"
#include "package/texts.h"

namespace ostrel::pack {

using nlohmann::json;

namespace {

void CheckKeys(const json& object, const std::string& field, const std::set<std::string>& allowed) {
    if (!object.is_object()) {
        throw BuildError(field.empty() ? "description" : field, "is not a JSON object");
    }
    for (const auto& item : object.items()) {
        if (!allowed.contains(item.key())) {
            throw BuildError(field.empty() ? item.key() : field + "." + item.key(), "is not a known field");
        }
    }
}

std::string String(const json& object, const std::string& key, const std::string& field,
                   const std::string& fallback) {
    if (!object.contains(key)) {
        return fallback;
    }
    if (!object[key].is_string()) {
        throw BuildError(field, "is not a text");
    }
    return object[key].get<std::string>();
}

std::int64_t Integer(const json& object, const std::string& key, const std::string& field,
                     std::int64_t fallback) {
    if (!object.contains(key)) {
        return fallback;
    }
    if (!object[key].is_number_integer()) {
        throw BuildError(field, "is not an integer");
    }
    return object[key].get<std::int64_t>();
}

std::string OptionString(const json& options, std::size_t slotCount) {
    if (options.is_string()) {
        return options.get<std::string>();
    }
    if (!options.is_object()) {
        throw BuildError("options", "is neither 31 digits nor an object of option names");
    }
    std::string digits(31, '0');
    // ImageCount follows the described slots unless given.
    digits[9] = static_cast<char>('0' + std::min<std::size_t>(slotCount, 9));
    for (const auto& item : options.items()) {
        const std::string field = "options." + item.key();
        auto table = OptionTable();
        auto entry = std::find_if(table.begin(), table.end(),
                                  [&](const OptionPosition& p) { return p.Name == item.key(); });
        if (entry == table.end()) {
            throw BuildError(field, "is not an option");
        }
        std::int64_t value = 0;
        if (item.value().is_boolean()) {
            value = item.value().get<bool>() ? 1 : 0;
        } else if (item.value().is_number_integer()) {
            value = item.value().get<std::int64_t>();
        } else {
            throw BuildError(field, "is neither a digit nor true/false");
        }
        if (value < 0 || value > 9) {
            throw BuildError(field, std::to_string(value) + " is not a single digit");
        }
        digits[entry->Position - 1] = static_cast<char>('0' + value);
    }
    return digits;
}

std::vector<std::uint8_t> SlotImage(const json& image, const std::string& field,
                                    const std::filesystem::path& base) {
    CheckKeys(image, field, {"file", "generate"});
    if (image.contains("file") == image.contains("generate")) {
        throw BuildError(field, "needs exactly one of \"file\" and \"generate\"");
    }
    if (image.contains("file")) {
        std::filesystem::path path = String(image, "file", field + ".file", "");
        if (path.is_relative()) {
            path = base / path;
        }
        try {
            return ReadFile(path);
        } catch (const std::exception& e) {
            throw BuildError(field + ".file", e.what());
        }
    }
    const json& g = image["generate"];
    const std::string gf = field + ".generate";
    CheckKeys(
        g, gf,
        {"size", "vendor", "product", "revision", "template_offset", "form", "seed", "tag", "packaged"});
    TestImageSpec wanted;
    wanted.Size = static_cast<std::size_t>(
        std::max<std::int64_t>(0, Integer(g, "size", gf + ".size", 2 * 1024 * 1024)));
    wanted.Vendor = String(g, "vendor", gf + ".vendor", "");
    wanted.Product = String(g, "product", gf + ".product", "");
    wanted.Revision = String(g, "revision", gf + ".revision", "");
    wanted.TemplateOffset = static_cast<std::size_t>(
        std::max<std::int64_t>(0, Integer(g, "template_offset", gf + ".template_offset", 0x100)));
    std::string form = String(g, "form", gf + ".form", "A");
    wanted.Form = form.size() == 1 ? form[0] : '?';
    wanted.Seed = static_cast<std::uint32_t>(Integer(g, "seed", gf + ".seed", 1));
    wanted.Tag = String(g, "tag", gf + ".tag", "");
    if (g.contains("packaged") && !g["packaged"].is_boolean()) {
        throw BuildError(gf + ".packaged", "is not true or false");
    }
    wanted.Packaged = g.value("packaged", false);
    try {
        return MakeTestImage(wanted);
    } catch (const std::invalid_argument& e) {
        throw BuildError(gf + "." + std::string(e.what()).substr(0, std::string(e.what()).find(':')),
                         std::string(e.what()).substr(std::string(e.what()).find(':') + 2));
    }
}

std::array<std::uint8_t, ImageKeyTableSize> KeyTableFromHex(const std::string& hex,
                                                            const std::string& field) {
    if (hex.size() != 2 * ImageKeyTableSize) {
        throw BuildError(field, "is not 2048 hexadecimal digits");
    }
    std::array<std::uint8_t, ImageKeyTableSize> table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        unsigned value = 0;
        if (std::sscanf(hex.substr(2 * i, 2).c_str(), "%2x", &value) != 1 || !std::isxdigit(hex[2 * i]) ||
            !std::isxdigit(hex[2 * i + 1])) {
            throw BuildError(field, "is not 2048 hexadecimal digits");
        }
        table[i] = static_cast<std::uint8_t>(value);
    }
    return table;
}

// Undoes the blank padding of the vendor and product fields.
std::string TrailingBlanksRemoved(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

} // namespace

PackageBuild ReadDescription(const json& d, const std::filesystem::path& base) {
    CheckKeys(d, "",
              {"author_tag", "tool_version", "contact", "window_title", "build_date", "build_machine",
               "drive_name", "fw_constraints", "tray_out_in_no", "edition", "options", "key_seed", "slots"});
    if (!d.contains("slots") || !d["slots"].is_array()) {
        throw BuildError("slots", "is missing or not a list");
    }
    if (!d.contains("options")) {
        throw BuildError("options", "is missing");
    }
    PackageBuild build;
    build.OptionString = OptionString(d["options"], d["slots"].size());
    // Texts are written in the code page of the build's language.
    const TextLanguage language = LanguageOf(
        build.OptionString.empty() || !std::isdigit(build.OptionString[0]) ? 0 : build.OptionString[0] - '0');
    auto text = [&](const std::string& key, const std::string& fallback) {
        std::string value = String(d, key, key, fallback);
        try {
            return ToCodePage(value, language);
        } catch (const std::runtime_error&) {
            throw BuildError(key, "'" + value + "' cannot be written in the build language's code page");
        }
    };
    build.AuthorTag = String(d, "author_tag", "author_tag", "");
    build.ToolVersion = text("tool_version", "v1.0.0");
    build.ContactText = text("contact", "");
    build.WindowTitle = text("window_title", "");
    build.BuildDate = text("build_date", "");
    build.BuildMachineId = text("build_machine", "");
    build.DriveName = text("drive_name", "");
    build.FwConstraints = String(d, "fw_constraints", "fw_constraints", "4096");
    build.TrayOutInNo = String(d, "tray_out_in_no", "tray_out_in_no", "00");
    build.EditionCode = static_cast<int>(Integer(d, "edition", "edition", 0));
    build.KeySeed = static_cast<std::uint32_t>(Integer(d, "key_seed", "key_seed", 1));

    for (std::size_t s = 0; s < d["slots"].size(); ++s) {
        const json& js = d["slots"][s];
        const std::string field = "slots[" + std::to_string(s) + "]";
        CheckKeys(js, field, {"image", "start", "marker", "new_revision", "key_table", "drives"});
        SlotBuild slot;
        if (!js.contains("image")) {
            throw BuildError(field + ".image", "is missing");
        }
        slot.Image = SlotImage(js["image"], field + ".image", base);
        if (js.contains("start")) {
            std::int64_t start = Integer(js, "start", field + ".start", 0);
            if (start < 0) {
                throw BuildError(field + ".start", "is negative");
            }
            slot.Start = static_cast<std::uint64_t>(start);
        }
        std::string marker = String(js, "marker", field + ".marker", "B");
        if (marker.size() != 1) {
            throw BuildError(field + ".marker", "'" + marker + "' is not one character");
        }
        slot.Marker = marker[0];
        slot.NewRevision = String(js, "new_revision", field + ".new_revision", "");
        if (js.contains("key_table")) {
            slot.KeyTable =
                KeyTableFromHex(String(js, "key_table", field + ".key_table", ""), field + ".key_table");
        }
        if (js.contains("drives")) {
            if (!js["drives"].is_array()) {
                throw BuildError(field + ".drives", "is not a list");
            }
            for (std::size_t r = 0; r < js["drives"].size(); ++r) {
                const json& jr = js["drives"][r];
                const std::string rf = field + ".drives[" + std::to_string(r) + "]";
                CheckKeys(jr, rf, {"low", "high", "vendor", "product"});
                slot.Drives.push_back(
                    {String(jr, "low", rf + ".low", ""), String(jr, "high", rf + ".high", ""),
                     String(jr, "vendor", rf + ".vendor", ""), String(jr, "product", rf + ".product", "")});
            }
        }
        build.Slots.push_back(std::move(slot));
    }
    return build;
}

json DescribePackage(std::span<const std::uint8_t> bytes, const std::filesystem::path& imageDirectory) {
    std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
    Package package(copy);
    const TextLanguage language =
        LanguageOf(package.OptionString().empty() ? 0 : package.OptionString()[0] - '0');
    auto text = [&](const std::string& value) {
        try {
            return FromCodePage(value, language);
        } catch (const std::runtime_error&) {
            return value;
        }
    };
    json d;
    d["author_tag"] = package.AuthorTag();
    d["tool_version"] = text(package.ToolVersion());
    d["contact"] = text(package.ContactText());
    d["window_title"] = text(package.WindowTitle());
    d["build_date"] = text(package.BuildDate());
    d["build_machine"] = text(package.BuildMachineId());
    d["drive_name"] = text(package.DriveName());
    d["fw_constraints"] = package.FwConstraintsText();
    d["tray_out_in_no"] = package.TrayOutInNoText();
    d["edition"] = package.EditionCode();
    d["options"] = package.OptionString();
    d["slots"] = json::array();
    const std::string options = package.OptionString();
    const int imageCount = options.size() >= 10 && std::isdigit(options[9]) ? options[9] - '0' : 0;
    for (int s = 1; s <= std::min(imageCount, SlotCount); ++s) {
        json js;
        js["start"] = package.BinStart(s);
        js["marker"] = std::string(1, package.SlotMarker(s));
        js["new_revision"] = package.NewFw(s);
        std::string hex;
        for (std::uint8_t b : package.ImageKeyTable(s)) {
            char digits[3];
            std::snprintf(digits, sizeof digits, "%02x", b);
            hex += digits;
        }
        js["key_table"] = hex;
        std::vector<std::uint8_t> image(package.SlotImage(s).begin(), package.SlotImage(s).end());
        if (package.SlotMarker(s) == 'B') {
            Descramble(image, package.ImageKeyTable(s), package.NewFwSum(s));
        }
        std::filesystem::path file = imageDirectory / ("slot" + std::to_string(s) + ".bin");
        WriteFileAtomic(file, image);
        js["image"] = {{"file", std::filesystem::absolute(file).string()}};
        js["drives"] = json::array();
        for (int r = 0; r < block::DriveTableRows; ++r) {
            DriveTableEntry row = package.DriveTable(s - 1, r);
            if (row.IsEmpty()) {
                break; // rows after the first empty one are taken as empty
            }
            js["drives"].push_back({{"low", row.RevisionLow()},
                                    {"high", row.RevisionHigh()},
                                    {"vendor", TrailingBlanksRemoved(row.VendorId())},
                                    {"product", TrailingBlanksRemoved(row.ProductId())}});
        }
        d["slots"].push_back(js);
    }
    return d;
}

} // namespace ostrel::pack
