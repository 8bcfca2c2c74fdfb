/*
 * Reads a JSON build description into a PackageBuild and turns a made package back into such a
 * description. ReadDescription checks every object against its allowed keys and every value
 * against its type and range, and throws BuildError with a dotted field path such as
 * "slots[1].drives[0].low". The options are read first, because their first digit picks the
 * language whose code page the display texts are written in. DescribePackage goes the other way:
 * it writes the slot images to files, builds a description, and rebuilds from it through
 * MakeFromDescription to prove the description makes the same bytes.
 */
#include "description.h"

#include <cstdio>
#include <limits>
#include <set>

#include "file_io.h"
#include "json_file.h"
#include "package/firmware_image.h"
#include "package/options.h"
#include "package/package_check.h"
#include "package/scramble.h"
#include "package/texts.h"

namespace ostrel::pack {

using nlohmann::json;

namespace {

// A value as given, on one line.
std::string Shown(const json& value) {
    // The replace handler keeps text that is not valid UTF-8 from throwing while an error message
    // is being built.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// An empty `field` means the top-level object, so a stray key there is named alone, e.g. "colour",
// rather than ".colour".
void CheckKeys(const json& object, const std::string& field, const std::set<std::string>& allowed) {
    if (!object.is_object()) {
        throw BuildError(field.empty() ? "description" : field, Shown(object) + " is not a JSON object");
    }
    for (const auto& item : object.items()) {
        if (!allowed.contains(item.key())) {
            const std::string key = Escaped(item.key());
            throw BuildError(field.empty() ? key : field + "." + key, "is not a known field");
        }
    }
}

// A missing key gives the fallback; a present key must hold a string, though the string may be
// empty.
std::string String(const json& object, const std::string& key, const std::string& field,
                   const std::string& fallback) {
    if (!object.contains(key)) {
        return fallback;
    }
    if (!object[key].is_string()) {
        throw BuildError(field, Shown(object[key]) + " is not a text");
    }
    return object[key].get<std::string>();
}

// An integer within min..max; never wrapped or clamped.
std::int64_t IntegerValue(const json& value, const std::string& field, std::int64_t min, std::int64_t max) {
    if (!value.is_number_integer()) {
        throw BuildError(field, Shown(value) + " is not an integer");
    }
    // Values parsed as unsigned may exceed int64's range, so they are compared as uint64 and only
    // against max. For example, a seed of 4294967296 is refused as "is not 0..4294967295".
    const bool inRange = value.is_number_unsigned()
                             ? value.get<std::uint64_t>() <= static_cast<std::uint64_t>(max)
                             : value.get<std::int64_t>() >= min && value.get<std::int64_t>() <= max;
    if (!inRange) {
        throw BuildError(field, Shown(value) + " is not " + std::to_string(min) + ".." + std::to_string(max));
    }
    return value.get<std::int64_t>();
}

std::int64_t Integer(const json& object, const std::string& key, const std::string& field,
                     std::int64_t fallback, std::int64_t min, std::int64_t max) {
    return object.contains(key) ? IntegerValue(object[key], field, min, max) : fallback;
}

constexpr std::int64_t kMaxSeed = std::numeric_limits<std::uint32_t>::max();
constexpr std::int64_t kAreaSize = ImageAreaSize;

// A string is taken as the option digits unchanged. An object starts from 31 zeros, and each named
// option writes its one digit.
std::string OptionString(const json& options, std::size_t slotCount) {
    if (options.is_string()) {
        return options.get<std::string>();
    }
    if (!options.is_object()) {
        throw BuildError("options", Shown(options) + " is neither 31 digits nor an object of option names");
    }
    // With three described slots, index 9 becomes '3', and more than nine slots still give '9'. A
    // named option written at position 10 later in the loop overwrites this digit.
    std::string digits(31, '0');
    // ImageCount follows the described slots unless given.
    digits[9] = static_cast<char>('0' + std::min<std::size_t>(slotCount, 9));
    for (const auto& item : options.items()) {
        const std::string field = "options." + Escaped(item.key());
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
            value = IntegerValue(item.value(), field, 0, 9);
        } else {
            throw BuildError(field, Shown(item.value()) + " is neither a digit nor true/false");
        }
        // OptionTable positions count from 1, so position 10 is written to index 9.
        digits[entry->Position - 1] = static_cast<char>('0' + value);
    }
    return digits;
}

// A slot image is either read from a file or generated from a recipe; exactly one of the two must
// be given.
std::vector<std::uint8_t> SlotImage(const json& image, const std::string& field,
                                    const std::filesystem::path& base) {
    CheckKeys(image, field, {"file", "generate"});
    if (image.contains("file") == image.contains("generate")) {
        throw BuildError(field, "needs exactly one of \"file\" and \"generate\"");
    }
    if (image.contains("file")) {
        std::filesystem::path path = String(image, "file", field + ".file", "");
        // Relative paths are resolved against the description's directory, not the working
        // directory.
        if (path.is_relative()) {
            path = base / path;
        }
        try {
            return ReadFile(path);
        } catch (const std::exception& e) {
            throw BuildError(field + ".file", Escaped(e.what()));
        }
    }
    const json& g = image["generate"];
    const std::string gf = field + ".generate";
    CheckKeys(
        g, gf,
        {"size", "vendor", "product", "revision", "template_offset", "form", "seed", "tag", "packaged"});
    TestImageRecipe wanted;
    // When not given, the image is 2 MiB with its template at offset 0x100. Both values are
    // limited to the image area size.
    wanted.Size = static_cast<std::size_t>(Integer(g, "size", gf + ".size", 2 * 1024 * 1024, 0, kAreaSize));
    wanted.Vendor = String(g, "vendor", gf + ".vendor", "");
    wanted.Product = String(g, "product", gf + ".product", "");
    wanted.Revision = String(g, "revision", gf + ".revision", "");
    wanted.TemplateOffset =
        static_cast<std::size_t>(Integer(g, "template_offset", gf + ".template_offset", 0x100, 0, kAreaSize));
    std::string form = String(g, "form", gf + ".form", "A");
    // Any form other than one character becomes '?', so "AB" is not silently cut to 'A'.
    wanted.Form = form.size() == 1 ? form[0] : '?';
    wanted.Seed = static_cast<std::uint32_t>(Integer(g, "seed", gf + ".seed", 1, 0, kMaxSeed));
    wanted.Tag = String(g, "tag", gf + ".tag", "");
    if (g.contains("packaged") && !g["packaged"].is_boolean()) {
        throw BuildError(gf + ".packaged", Shown(g["packaged"]) + " is not true or false");
    }
    // The type is checked first because value() would throw a JSON type error, not a BuildError,
    // on a non-boolean.
    wanted.Packaged = g.value("packaged", false);
    try {
        return MakeTestImage(wanted);
    } catch (const std::invalid_argument& e) {
        // The message is split at its first colon. For example, "size: too small" becomes field
        // "slots[0].image.generate.size" with the problem "too small".
        const std::string what = e.what(); // "field: problem"
        throw BuildError(gf + "." + what.substr(0, what.find(':')), Escaped(what.substr(what.find(':') + 2)));
    }
}

std::array<std::uint8_t, ImageKeyTableSize> KeyTableFromHex(const std::string& hex,
                                                            const std::string& field) {
    // Each table byte takes two hex digits, so only the exact length is accepted.
    if (hex.size() != 2 * ImageKeyTableSize) {
        throw BuildError(field, std::to_string(hex.size()) + " characters are not 2048 hexadecimal digits");
    }
    std::array<std::uint8_t, ImageKeyTableSize> table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        unsigned value = 0;
        // sscanf alone would accept "fg" by reading just "f". The isxdigit checks require both
        // characters to be hex digits.
        if (std::sscanf(hex.substr(2 * i, 2).c_str(), "%2x", &value) != 1 || !std::isxdigit(hex[2 * i]) ||
            !std::isxdigit(hex[2 * i + 1])) {
            throw BuildError(field, Quoted(hex.substr(2 * i, 2)) + " at " + std::to_string(2 * i) +
                                        " is not two hexadecimal digits");
        }
        table[i] = static_cast<std::uint8_t>(value);
    }
    return table;
}

// A row names all four fields ("" leaves one open), since a forgotten field would read
// as blank and a blank field matches every drive; or it is an empty row.
DriveRowBuild DriveRow(const json& jr, const std::string& field) {
    // A non-object falls through to CheckKeys below, which reports that it is not an object.
    if (jr.is_object() && jr.contains("empty")) {
        CheckKeys(jr, field, {"empty"});
        DriveRowBuild row;
        row.EmptyMark = String(jr, "empty", field + ".empty", "");
        return row;
    }
    CheckKeys(jr, field, {"low", "high", "vendor", "product"});
    for (const char* key : {"low", "high", "vendor", "product"}) {
        if (!jr.contains(key)) {
            throw BuildError(field + "." + key, "is missing; a row names low, high, vendor and product");
        }
    }
    DriveRowBuild row{String(jr, "low", field + ".low", ""), String(jr, "high", field + ".high", ""),
                      String(jr, "vendor", field + ".vendor", ""),
                      String(jr, "product", field + ".product", "")};
    // An empty row is recognised by a low revision starting "#FLS", so a real row must not start
    // that way. Otherwise it would be described back as empty.
    if (row.RevisionLow.starts_with("#FLS")) {
        throw BuildError(field + ".low",
                         Quoted(row.RevisionLow) +
                             " would make an empty row; write {\"empty\": \"#FLSH..\"} for one");
    }
    return row;
}

// Used only in error messages about texts the build's code page cannot hold.
const char* CodePageName(TextLanguage language) {
    switch (language) {
    case TextLanguage::Chinese:
        return "Big5";
    case TextLanguage::Japanese:
        return "Shift-JIS";
    case TextLanguage::English:
        break;
    }
    return "ASCII";
}

// Undoes the blank padding of the vendor and product fields.
std::string TrailingBlanksRemoved(std::string text) {
    // If the text is all blanks, find_last_not_of gives npos, and npos + 1 wraps to 0, so
    // everything is erased. "ABC  " becomes "ABC", and "   " becomes "".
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
    // The slot count is checked before the options, since OptionString uses it for the image
    // count.
    if (d["slots"].size() > static_cast<std::size_t>(SlotCount)) {
        throw BuildError("slots", std::to_string(d["slots"].size()) + " slots described, at most " +
                                      std::to_string(SlotCount));
    }
    if (!d.contains("options")) {
        throw BuildError("options", "is missing");
    }
    PackageBuild build;
    // This must come before the texts, because its first digit chooses their code page. An empty
    // or non-digit start falls back to language 0.
    build.OptionString = OptionString(d["options"], d["slots"].size());
    // Texts are written in the code page of the build's language.
    const TextLanguage language = LanguageOf(
        build.OptionString.empty() || !std::isdigit(build.OptionString[0]) ? 0 : build.OptionString[0] - '0');
    // Texts shown to the user are converted to the build language's code page. A character the
    // code page lacks becomes a BuildError that names the field.
    auto text = [&](const std::string& key, const std::string& fallback) {
        std::string value = String(d, key, key, fallback);
        try {
            return ToCodePage(value, language);
        } catch (const std::runtime_error&) {
            throw BuildError(key, Quoted(value) + " cannot be written in " + CodePageName(language) +
                                      ", the code page of the build's language");
        }
    };
    // The author tag, firmware constraints and tray number are stored as given, without code page
    // conversion.
    build.AuthorTag = String(d, "author_tag", "author_tag", "");
    build.ToolVersion = text("tool_version", "v1.0.0");
    build.ContactText = text("contact", "");
    build.WindowTitle = text("window_title", "");
    build.BuildDate = text("build_date", "");
    build.BuildMachineId = text("build_machine", "");
    build.DriveName = text("drive_name", "");
    build.FwConstraints = String(d, "fw_constraints", "fw_constraints", "4096");
    build.TrayOutInNo = String(d, "tray_out_in_no", "tray_out_in_no", "00");
    // The edition must fit a signed byte, -128..127.
    build.EditionCode = static_cast<int>(Integer(d, "edition", "edition", 0, -128, 127));
    build.KeySeed = static_cast<std::uint32_t>(Integer(d, "key_seed", "key_seed", 1, 0, kMaxSeed));

    for (std::size_t s = 0; s < d["slots"].size(); ++s) {
        const json& js = d["slots"][s];
        const std::string field = "slots[" + std::to_string(s) + "]";
        CheckKeys(js, field, {"image", "start", "marker", "new_revision", "key_table", "drives"});
        // A forgotten image, revision or row list is refused rather than defaulted; no rows
        // would take every drive.
        for (const char* key : {"image", "new_revision", "drives"}) {
            // Each of these keys must be present; a defaulted row list would be empty and would
            // take every drive.
            if (!js.contains(key)) {
                throw BuildError(field + "." + key, "is missing");
            }
        }
        SlotBuild slot;
        slot.Image = SlotImage(js["image"], field + ".image", base);
        // Without "start", the slot keeps SlotBuild's own default start.
        if (js.contains("start")) {
            slot.Start = static_cast<std::uint64_t>(Integer(js, "start", field + ".start", 0, 0, kAreaSize));
        }
        // The marker defaults to 'B', the marker DescribePackage descrambles.
        std::string marker = String(js, "marker", field + ".marker", "B");
        if (marker.size() != 1) {
            throw BuildError(field + ".marker", Quoted(marker) + " is not one character");
        }
        slot.Marker = marker[0];
        slot.NewRevision = String(js, "new_revision", field + ".new_revision", "");
        if (js.contains("key_table")) {
            slot.KeyTable =
                KeyTableFromHex(String(js, "key_table", field + ".key_table", ""), field + ".key_table");
        }
        if (!js["drives"].is_array()) {
            throw BuildError(field + ".drives", Shown(js["drives"]) + " is not a list");
        }
        // Row order is kept, and each row's error path carries its index.
        for (std::size_t r = 0; r < js["drives"].size(); ++r) {
            slot.Drives.push_back(DriveRow(js["drives"][r], field + ".drives[" + std::to_string(r) + "]"));
        }
        build.Slots.push_back(std::move(slot));
    }
    return build;
}

std::vector<std::uint8_t> MakeFromDescription(const json& description, const std::filesystem::path& base) {
    std::vector<std::uint8_t> package = MakePackage(ReadDescription(description, base));
    // Every made package is checked before it is returned, so a description that builds an
    // inconsistent package fails here.
    CheckPackage(package);
    return package;
}

std::vector<std::uint8_t> MakeFromDescriptionFile(const std::filesystem::path& path) {
    return MakeFromDescription(ReadJsonFile(path), path.parent_path());
}

json DescribePackage(std::span<const std::uint8_t> bytes, const std::filesystem::path& imageDirectory) {
    // The bytes are copied into a vector for Package; this copy is also what the rebuilt package
    // is compared against.
    std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
    Package package(copy);
    const TextLanguage language =
        LanguageOf(package.OptionString().empty() ? 0 : package.OptionString()[0] - '0');
    // Texts the code page cannot decode are given back as their raw bytes rather than failing the
    // description.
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
    // The image count is the digit at index 9 of the options, capped at SlotCount. Slots are
    // numbered from 1, but the drive tables are indexed from 0 (s - 1).
    const int imageCount = options.size() >= 10 && std::isdigit(options[9]) ? options[9] - '0' : 0;
    for (int s = 1; s <= std::min(imageCount, SlotCount); ++s) {
        json js;
        js["start"] = package.BinStart(s);
        js["marker"] = std::string(1, package.SlotMarker(s));
        js["new_revision"] = package.NewFw(s);
        std::string hex;
        for (std::uint8_t b : package.ImageKeyTable(s)) {
            char digits[3];
            // Each key byte becomes two lowercase hex digits, the form KeyTableFromHex reads back.
            std::snprintf(digits, sizeof digits, "%02x", b);
            hex += digits;
        }
        js["key_table"] = hex;
        std::vector<std::uint8_t> image(package.SlotImage(s).begin(), package.SlotImage(s).end());
        // Images marked 'B' are stored scrambled, so the file holds the descrambled image, using
        // the slot's key table and new firmware sum.
        if (package.SlotMarker(s) == 'B') {
            Descramble(image, package.ImageKeyTable(s), package.NewFwSum(s));
        }
        std::filesystem::path file = imageDirectory / ("slot" + std::to_string(s) + ".bin");
        WriteFileAtomic(file, image);
        // An absolute path keeps the file reachable whatever base directory the description is
        // later read with.
        js["image"] = {{"file", std::filesystem::absolute(file).string()}};
        // Rows up to the last one that differs from the empty row a build leaves there.
        int rows = block::DriveTableRows;
        // Trailing rows still holding the build's filler are dropped. In slot 2, the fourth row
        // (rows = 4) is dropped while its low revision is "#FLSH24", and trimming stops at the
        // first row that differs.
        while (rows > 0 && package.DriveTable(s - 1, rows - 1).RevisionLow() ==
                               "#FLSH" + std::to_string(s) + std::to_string(rows)) {
            --rows;
        }
        js["drives"] = json::array();
        for (int r = 0; r < rows; ++r) {
            DriveTableEntry row = package.DriveTable(s - 1, r);
            // Empty rows before the last real row are kept in {"empty": ...} form, since DriveRow
            // refuses a "#FLS" low in an ordinary row.
            if (row.IsEmpty()) {
                js["drives"].push_back({{"empty", row.RevisionLow()}});
            } else {
                js["drives"].push_back({{"low", row.RevisionLow()},
                                        {"high", row.RevisionHigh()},
                                        {"vendor", TrailingBlanksRemoved(row.VendorId())},
                                        {"product", TrailingBlanksRemoved(row.ProductId())}});
            }
        }
        d["slots"].push_back(js);
    }

    // What is given back must make this very package.
    std::vector<std::uint8_t> again;
    try {
        // The rebuild reads the slot images from the files just written, so imageDirectory serves
        // as the base.
        again = MakeFromDescription(d, imageDirectory);
    } catch (const BuildError& e) {
        throw std::runtime_error("the package cannot be described: " + std::string(e.what()));
    }
    // Only the first differing byte is reported, as an offset into the package.
    const auto differ = std::mismatch(again.begin(), again.end(), copy.begin());
    if (differ.first != again.end()) {
        throw std::runtime_error(
            "the package cannot be described: the description makes another byte at offset " +
            std::to_string(differ.first - again.begin()));
    }
    return d;
}

} // namespace ostrel::pack
