#include "sim/drive/drives.h"

#include <cctype>
#include <cstdio>
#include <set>

#include "sim/core/json_text.h"
#include "sim/core/machine.h"
#include "sim/drive/drive.h"
#include "sim/drive/drive_flash_config.h"
#include "sim/drive/drive_ide.h"

namespace sim {

namespace {

using Json = nlohmann::json;

// Reads one part of the description, naming the source and the field in errors.
class Reader {
public:
    Reader(const std::string& source, std::string where) : source_(source), where_(std::move(where)) {}
    Reader Sub(const std::string& part) const { return Reader(source_, where_ + "." + part); }

    [[noreturn]] void Fail(const std::string& field, const std::string& what) const {
        throw ConfigError(source_ + ": " + where_ + (field.empty() ? "" : "." + field) + ": " + what);
    }
    void Keys(const Json& object, const std::set<std::string>& allowed) const {
        if (!object.is_object()) {
            Fail("", "expected an object");
        }
        for (const auto& [key, value] : object.items()) {
            if (!allowed.contains(key)) {
                Fail(PrintableKey(key), "unknown field");
            }
        }
    }
    std::string Text(const Json& object, const std::string& field, std::size_t maxLength) const {
        const Json& value = object[field];
        if (!value.is_string()) {
            Fail(field, "expected a string");
        }
        const std::string text = value.get<std::string>();
        if (text.size() > maxLength) {
            Fail(field, "longer than " + std::to_string(maxLength) + " characters");
        }
        return text;
    }
    bool Flag(const Json& object, const std::string& field) const {
        if (!object[field].is_boolean()) {
            Fail(field, "expected true or false");
        }
        return object[field].get<bool>();
    }
    std::int64_t Number(const Json& object, const std::string& field, std::int64_t low,
                        std::int64_t high) const {
        const Json& value = object[field];
        if (!value.is_number_integer() || value.get<std::int64_t>() < low ||
            value.get<std::int64_t>() > high) {
            Fail(field,
                 "expected a whole number from " + std::to_string(low) + " to " + std::to_string(high));
        }
        return value.get<std::int64_t>();
    }
    std::string Choice(const Json& object, const std::string& field,
                       const std::set<std::string>& choices) const {
        const std::string text = Text(object, field, 64);
        if (!choices.contains(text)) {
            std::string list;
            for (const auto& choice : choices) {
                list += (list.empty() ? "\"" : ", \"") + choice + "\"";
            }
            Fail(field, "expected one of " + list);
        }
        return text;
    }
    // Hex bytes, spaces allowed: "3C 01" or "C2201400".
    std::vector<std::uint8_t> Hex(const Json& object, const std::string& field) const {
        std::string digits;
        for (char c : Text(object, field, 64)) {
            if (c == ' ') {
                continue;
            }
            if (!std::isxdigit(static_cast<unsigned char>(c))) {
                Fail(field, "expected hexadecimal bytes");
            }
            digits += c;
        }
        if (digits.empty() || digits.size() % 2 != 0 || digits.size() > 24) {
            Fail(field, "expected 1 to 12 hexadecimal bytes");
        }
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = 0; i < digits.size(); i += 2) {
            bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
        }
        return bytes;
    }
    std::uint32_t Id(const Json& object, const std::string& field) const {
        const auto bytes = Hex(object, field);
        if (bytes.size() != 4) {
            Fail(field, "expected 4 hexadecimal bytes");
        }
        return (std::uint32_t{bytes[0]} << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3];
    }
    Sense SenseText(const Json& object, const std::string& field) const {
        const std::string text = Text(object, field, 8);
        unsigned key = 0;
        unsigned asc = 0;
        unsigned ascq = 0;
        char end = 0;
        if (text.size() != 8 || std::sscanf(text.c_str(), "%2x/%2x/%2x%c", &key, &asc, &ascq, &end) != 3 ||
            key > 0x0F) {
            Fail(field, "expected sense as \"KK/AA/QQ\" in hexadecimal");
        }
        return Sense{static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(asc),
                     static_cast<std::uint8_t>(ascq)};
    }
    Time Milliseconds(const Json& object, const std::string& field) const {
        return Number(object, field, 0, 24LL * 3600 * 1000) * kMillisecond;
    }

private:
    const std::string& source_;
    std::string where_;
};

ScsiAddress ReadAddress(const Reader& r, const Json& value, const char* first) {
    r.Keys(value, {first, "path", "target", "lun"});
    ScsiAddress address;
    if (value.contains(first)) {
        address.port = static_cast<int>(r.Number(value, first, 0, 255));
    }
    if (value.contains("path")) {
        address.path = static_cast<int>(r.Number(value, "path", 0, 255));
    }
    if (value.contains("target")) {
        address.target = static_cast<int>(r.Number(value, "target", 0, 255));
    }
    if (value.contains("lun")) {
        address.lun = static_cast<int>(r.Number(value, "lun", 0, 255));
    }
    return address;
}

void ReadModel(const Reader& r, const Json& d, DriveModel& model) {
    if (d.contains("vendor")) {
        model.vendor = r.Text(d, "vendor", 8);
    }
    if (d.contains("product")) {
        model.product = r.Text(d, "product", 16);
    }
    if (d.contains("revision")) {
        model.revision = r.Text(d, "revision", 4);
    }
    if (d.contains("vendorSpecific")) {
        model.vendorSpecific = r.Text(d, "vendorSpecific", 16);
    }
    if (d.contains("oemSignature")) {
        model.oemSignature = r.Text(d, "oemSignature", 4);
    }
    if (d.contains("extendedId")) {
        model.extendedId = r.Text(d, "extendedId", 16);
    }
    if (d.contains("extendedInquiry")) {
        const Json& e = d["extendedInquiry"];
        const Reader er = r.Sub("extendedInquiry");
        er.Keys(e, {"tag", "length", "flashId", "flags"});
        ExtendedInquiryBlock block;
        if (e.contains("tag")) {
            block.tag = er.Text(e, "tag", 8);
        }
        if (e.contains("length")) {
            // The block ends at byte 240 of the answer.
            block.length = static_cast<std::uint16_t>(er.Number(e, "length", 0, 134));
        }
        if (e.contains("flashId")) {
            block.flashId = er.Id(e, "flashId");
        }
        if (e.contains("flags")) {
            block.flags = static_cast<std::uint8_t>(er.Number(e, "flags", 0, 255));
        }
        model.extendedInquiry = block;
    }
    if (d.contains("flashId")) {
        model.flashId = r.Id(d, "flashId");
    }
    if (d.contains("readBufferMode1")) {
        model.vendorReadBuffer = r.Flag(d, "readBufferMode1");
    }
    if (d.contains("bufferKiB")) {
        model.bufferSize = static_cast<std::uint32_t>(r.Number(d, "bufferKiB", 64, 16384) * 1024);
    }
    if (d.contains("discType")) {
        model.discType = r.Choice(d, "discType", {"cd-rom", "cd-rw", "dvd+rw"});
    }
    if (d.contains("trayLoads")) {
        model.trayLoads = r.Flag(d, "trayLoads");
    }
    if (d.contains("backgroundFormat")) {
        model.backgroundFormat = static_cast<std::uint8_t>(r.Number(d, "backgroundFormat", 0, 3));
    }
    if (d.contains("commandMs")) {
        model.commandTime = r.Milliseconds(d, "commandMs");
    }
    if (d.contains("trayMs")) {
        model.trayTime = r.Milliseconds(d, "trayMs");
    }
    if (d.contains("readyMs")) {
        model.readyTime = r.Milliseconds(d, "readyMs");
    }
    if (d.contains("faults")) {
        if (!d["faults"].is_array()) {
            r.Fail("faults", "expected an array");
        }
        for (std::size_t i = 0; i < d["faults"].size(); ++i) {
            const Json& f = d["faults"][i];
            const Reader fr = r.Sub("faults[" + std::to_string(i) + "]");
            fr.Keys(f, {"cdb", "sense", "delayMs", "times", "skip", "answer"});
            if (!f.contains("cdb")) {
                fr.Fail("cdb", "missing");
            }
            DriveFault fault;
            fault.match = fr.Hex(f, "cdb");
            if (f.contains("sense")) {
                fault.sense = fr.SenseText(f, "sense");
            }
            if (f.contains("delayMs")) {
                fault.delay = fr.Milliseconds(f, "delayMs");
            }
            if (f.contains("times")) {
                fault.times = static_cast<int>(fr.Number(f, "times", -1, 1000000));
            }
            if (f.contains("skip")) {
                fault.skip = static_cast<int>(fr.Number(f, "skip", 0, 1000000));
            }
            if (f.contains("answer")) {
                const std::string answer = fr.Choice(f, "answer", {"request-fails", "no-sense"});
                fault.requestFails = answer == "request-fails";
                fault.senseLost = answer == "no-sense";
            }
            model.faults.push_back(fault);
        }
    }
}

const std::set<std::string> kDriveKeys = {"name",
                                          "letter",
                                          "address",
                                          "accessDenied",
                                          "aspi",
                                          "noDataQuirk",
                                          "vendor",
                                          "product",
                                          "revision",
                                          "vendorSpecific",
                                          "oemSignature",
                                          "extendedId",
                                          "extendedInquiry",
                                          "flashId",
                                          "readBufferMode1",
                                          "bufferKiB",
                                          "tray",
                                          "disc",
                                          "locked",
                                          "trayLoads",
                                          "discType",
                                          "backgroundFormat",
                                          "unitAttention",
                                          "becomingReadyMs",
                                          "readyMs",
                                          "trayMs",
                                          "commandMs",
                                          "faults",
                                          "flash",
                                          "ide"};

DriveSetup ReadDrive(const Reader& r, const Json& d) {
    r.Keys(d, kDriveKeys);
    DriveSetup setup;
    if (d.contains("name")) {
        setup.name = r.Text(d, "name", 64);
    }
    if (d.contains("letter")) {
        const std::string letter = r.Text(d, "letter", 1);
        if (letter.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter[0]))) {
            r.Fail("letter", "expected one letter");
        }
        setup.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter[0])));
    }
    if (d.contains("address")) {
        const Json& a = d["address"];
        if (a.is_string()) {
            const std::string answer = r.Choice(d, "address", {"fail", "zero-length", "unfilled"});
            setup.addressAnswer = answer == "fail"          ? AddressAnswer::Fail
                                  : answer == "zero-length" ? AddressAnswer::ZeroLength
                                                            : AddressAnswer::Unfilled;
        } else {
            setup.address = ReadAddress(r.Sub("address"), a, "port");
        }
    }
    if (d.contains("accessDenied")) {
        setup.accessDenied = r.Flag(d, "accessDenied");
    }
    if (d.contains("aspi")) {
        setup.aspi = ReadAddress(r.Sub("aspi"), d["aspi"], "adapter");
    }
    if (d.contains("noDataQuirk")) {
        setup.noDataQuirk = r.Flag(d, "noDataQuirk");
    }
    ReadModel(r, d, setup.model);
    if (d.contains("tray")) {
        setup.trayOpen = r.Choice(d, "tray", {"open", "closed"}) == "open";
    }
    if (d.contains("disc")) {
        setup.disc = r.Flag(d, "disc");
    }
    if (d.contains("locked")) {
        setup.locked = r.Flag(d, "locked");
    }
    if (d.contains("unitAttention")) {
        const std::string ua = r.Choice(d, "unitAttention", {"none", "power-on", "medium-change"});
        if (ua == "power-on") {
            setup.unitAttention = sense::kPowerOnReset;
        } else if (ua == "medium-change") {
            setup.unitAttention = sense::kMediumChanged;
        }
    }
    if (d.contains("becomingReadyMs")) {
        setup.becomingReadyFor = r.Milliseconds(d, "becomingReadyMs");
    }
    if (setup.letter == 0 && !setup.aspi && !d.contains("ide")) {
        r.Fail("", "a drive needs a \"letter\", an \"aspi\" address or an \"ide\" position");
    }
    return setup;
}

// "ide": where the drive sits on an IDE channel and how its register face behaves.
DriveIdeSetup ReadIde(const Reader& r, const Json& d) {
    r.Keys(d, {"base", "position", "resetMs", "bootMs", "staysBusy", "busyAfterCommands", "noSignature",
               "flashModeStatus", "mailboxStopsAfter", "chipNeverReady", "misreadAddress", "multiwordDma",
               "ultraDma"});
    DriveIdeSetup setup;
    if (!d.contains("base")) {
        r.Fail("base", "missing");
    }
    // A port base as a number or as hexadecimal text ("0x1F0").
    if (d["base"].is_string()) {
        const std::string text = r.Text(d, "base", 6);
        unsigned value = 0;
        char end = 0;
        if (std::sscanf(text.c_str(), "0x%x%c", &value, &end) != 1 || value < 0x100 || value > 0xFFF8) {
            r.Fail("base", "expected a port from 0x100 to 0xFFF8");
        }
        setup.base = static_cast<std::uint16_t>(value);
    } else {
        setup.base = static_cast<std::uint16_t>(r.Number(d, "base", 0x100, 0xFFF8));
    }
    if (d.contains("position")) {
        setup.position = r.Choice(d, "position", {"master", "slave"}) == "slave" ? 1 : 0;
    }
    if (d.contains("resetMs")) {
        setup.resetTime = r.Milliseconds(d, "resetMs");
    }
    if (d.contains("bootMs")) {
        setup.bootTime = r.Milliseconds(d, "bootMs");
    }
    if (d.contains("staysBusy")) {
        setup.staysBusy = r.Flag(d, "staysBusy");
    }
    if (d.contains("busyAfterCommands")) {
        setup.busyAfterCommands = static_cast<int>(r.Number(d, "busyAfterCommands", 0, 1000000));
    }
    // The DMA modes selected at power-on: a mode number, or null for none.
    for (const char* field : {"multiwordDma", "ultraDma"}) {
        if (d.contains(field)) {
            const bool multiword = std::string(field) == "multiwordDma";
            (multiword ? setup.multiwordDma : setup.ultraDma) =
                d[field].is_null() ? -1 : static_cast<int>(r.Number(d, field, 0, multiword ? 2 : 5));
        }
    }
    if (d.contains("noSignature")) {
        setup.noSignature = r.Flag(d, "noSignature");
    }
    if (d.contains("flashModeStatus")) {
        const auto status = r.Number(d, "flashModeStatus", 0x71, 0x73);
        setup.flashMode.status = static_cast<std::uint8_t>(status);
    }
    if (d.contains("mailboxStopsAfter")) {
        setup.flashMode.stopsAnsweringAfter =
            static_cast<int>(r.Number(d, "mailboxStopsAfter", 0, 100000000));
    }
    std::optional<bool> neverReady;
    if (d.contains("chipNeverReady")) {
        neverReady = r.Flag(d, "chipNeverReady");
    }
    std::optional<std::uint32_t> misread;
    if (d.contains("misreadAddress")) {
        misread = static_cast<std::uint32_t>(r.Number(d, "misreadAddress", 0, 0xFFFFFF));
    }
    if (neverReady || misread) {
        // Faults of the part: its row is taken when the face is attached; here only marked.
        SpiPartConfig part;
        part.neverReady = neverReady.value_or(false);
        part.misreadAddress = misread;
        setup.part = part;
        setup.partFaultsOnly = true;
    }
    return setup;
}

void ReadAspi(const Reader& r, const Json& a, DriveBay& bay) {
    r.Keys(a, {"status", "adapters", "neverCompletes", "asynchronous"});
    if (a.contains("status")) {
        bay.aspiSupportStatus = static_cast<std::uint8_t>(r.Number(a, "status", 0, 255));
    }
    if (a.contains("adapters")) {
        bay.aspiAdapters = static_cast<int>(r.Number(a, "adapters", 0, 255));
    }
    if (a.contains("neverCompletes")) {
        bay.aspiNeverCompletes = r.Flag(a, "neverCompletes");
    }
    if (a.contains("asynchronous")) {
        bay.aspiAsynchronous = r.Flag(a, "asynchronous");
    }
}

} // namespace

void ConfigureDrives(Machine& machine, const nlohmann::json& drives, const std::string& source) {
    DriveBay& bay = Drives(machine);
    const Json* units = &drives;
    if (drives.is_object()) {
        Reader(source, "drives").Keys(drives, {"aspi", "units"});
        if (drives.contains("aspi")) {
            ReadAspi(Reader(source, "drives.aspi"), drives["aspi"], bay);
        }
        static const Json kNone = Json::array();
        units = drives.contains("units") ? &drives["units"] : &kNone;
    }
    if (!units->is_array()) {
        Reader(source, "drives")
            .Fail("", "expected an array of drives, or an object with \"aspi\" and \"units\"");
    }
    std::set<char> letters;
    for (std::size_t i = 0; i < units->size(); ++i) {
        const Reader r(source, "drives[" + std::to_string(i) + "]");
        DriveSetup setup = ReadDrive(r, (*units)[i]);
        if (setup.letter != 0 && !letters.insert(setup.letter).second) {
            r.Fail("letter", "drive letter used twice");
        }
        if (setup.aspi && bay.AtAspi(setup.aspi->port, setup.aspi->target, setup.aspi->lun) != nullptr) {
            r.Fail("aspi", "address used twice");
        }
        Drive& drive = AddDrive(machine, std::move(setup));
        if ((*units)[i].contains("flash")) {
            const std::string where = "drives[" + std::to_string(i) + "]";
            drive.Commands().State().flash =
                ReadDriveFlash((*units)[i]["flash"], drive.Commands().Model(), source, where);
        }
        if ((*units)[i].contains("ide")) {
            const Reader ir = r.Sub("ide");
            DriveIdeSetup ide = ReadIde(ir, (*units)[i]["ide"]);
            try {
                AttachIde(machine, bay.All().back(), std::move(ide));
            } catch (const std::invalid_argument& e) {
                ir.Fail("", e.what());
            }
        }
    }
}

} // namespace sim
