#include "sim/drive/drive_unit_config.h"

#include <cctype>
#include <cstdio>
#include <set>

#include "sim/drive/description_reader.h"

namespace sim {

namespace {

using Json = nlohmann::json;
using Reader = DescriptionReader;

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
                const std::string answer = fr.Choice(f, "answer", {"request-fails", "no-sense", "short"});
                fault.requestFails = answer == "request-fails";
                fault.senseLost = answer == "no-sense";
                fault.shortTransfer = answer == "short";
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

} // namespace

DriveSetup ReadDriveSetup(const Json& unit, const std::string& source, const std::string& where) {
    return ReadDrive(Reader(source, where), unit);
}

} // namespace sim
