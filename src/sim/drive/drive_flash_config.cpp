#include "sim/drive/drive_flash_config.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "sim/core/config_error.h"
#include "sim/core/json_text.h"
#include "sim/drive/parallel_parts.h"
#include "sim/drive/spi_flash.h"

namespace sim {

namespace {

using Json = nlohmann::json;

class FlashReader {
public:
    FlashReader(const std::string& source, const std::string& where)
        : prefix_(source + ": " + where + ".flash") {}

    [[noreturn]] void Fail(const std::string& field, const std::string& what) const {
        throw ConfigError(prefix_ + (field.empty() ? "" : "." + field) + ": " + what);
    }
    std::uint64_t Number(const Json& o, const std::string& field, std::uint64_t low,
                         std::uint64_t high) const {
        const Json& v = o[field];
        if (!v.is_number_unsigned() || v.get<std::uint64_t>() < low || v.get<std::uint64_t>() > high) {
            Fail(field,
                 "expected a whole number from " + std::to_string(low) + " to " + std::to_string(high));
        }
        return v.get<std::uint64_t>();
    }
    bool Flag(const Json& o, const std::string& field) const {
        if (!o[field].is_boolean()) {
            Fail(field, "expected true or false");
        }
        return o[field].get<bool>();
    }

private:
    std::string prefix_;
};

const std::set<std::string> kFlashKeys = {"id",
                                          "sizeKiB",
                                          "sectorSize",
                                          "bootAreaKiB",
                                          "protectedAreas",
                                          "zeroWindow",
                                          "offsetMethod",
                                          "plainUnlock",
                                          "trayOpenModel",
                                          "readyMs",
                                          "comesBack",
                                          "handshakeSeed",
                                          "damagedAddress",
                                          "damagedTimes",
                                          "badPages",
                                          "checksProgram",
                                          "part",
                                          "parallel",
                                          "secondIdModeOnly",
                                          "failingBlocks",
                                          "misreadBytes",
                                          "eraseFails",
                                          "partTimes"};

// "parallel": a part of the simulator's parallel part table by its two ids ("BF D8"), with
// its faults. Ids of no row give a part the program cannot know: byte-program, of "sizeKiB"
// (512 by default), with the older parts' times. "partTimes": "typical" (the default) or
// "maximum", the datasheet's worst case.
void ReadParallel(const FlashReader& r, const Json& f, DriveFlashConfig& config) {
    if (!f.contains("parallel")) {
        for (const char* key :
             {"secondIdModeOnly", "failingBlocks", "misreadBytes", "eraseFails", "partTimes"}) {
            if (f.contains(key)) {
                r.Fail(key, "only for a \"parallel\" part");
            }
        }
        return;
    }
    unsigned b[2] = {};
    char end = 0;
    if (!f["parallel"].is_string() ||
        std::sscanf(f["parallel"].get<std::string>().c_str(), "%2x %2x%c", &b[0], &b[1], &end) != 2) {
        r.Fail("parallel", "expected 2 hexadecimal bytes");
    }
    ParallelPartConfig part;
    part.maker = static_cast<std::uint8_t>(b[0]);
    part.device = static_cast<std::uint8_t>(b[1]);
    bool maximum = false;
    if (f.contains("partTimes")) {
        if (!f["partTimes"].is_string() || (f["partTimes"] != "typical" && f["partTimes"] != "maximum")) {
            r.Fail("partTimes", "expected \"typical\" or \"maximum\"");
        }
        maximum = f["partTimes"] == "maximum";
    }
    config.chip.sectorSize = ParallelFlash::kBlock;
    if (const auto known = FindParallelPart(part.maker, part.device)) {
        const ParallelTimes& times = maximum ? known->maximum : known->typical;
        part.type = known->write == ParallelWrite::Page ? 0 : 1;
        part.pageWriteTime = times.pageWrite;
        part.byteProgramTime = times.byteProgram;
        part.chipEraseTime = times.chipErase;
        if (!f.contains("sizeKiB")) {
            config.chip.size = known->size;
        }
        if (config.chip.size % known->sectorSize == 0) {
            config.chip.sectorSize = known->sectorSize;
        }
    } else if (!f.contains("sizeKiB")) {
        config.chip.size = 512 * 1024;
    }
    config.chip.pageSize = ParallelFlash::kBlock;
    config.chip.bootAreaSize = 0;
    if (f.contains("secondIdModeOnly")) {
        part.secondIdModeOnly = r.Flag(f, "secondIdModeOnly");
    }
    if (f.contains("eraseFails")) {
        part.eraseFails = r.Flag(f, "eraseFails");
    }
    if (f.contains("misreadBytes")) {
        if (!f["misreadBytes"].is_array()) {
            r.Fail("misreadBytes", "expected an array of addresses");
        }
        for (const Json& a : f["misreadBytes"]) {
            if (!a.is_number_integer() || a.get<long long>() < 0 || a.get<long long>() > 0xFFFFFFFF) {
                r.Fail("misreadBytes", "expected an array of addresses");
            }
            part.misreadBytes.insert(a.get<std::uint32_t>());
        }
    }
    if (f.contains("failingBlocks")) {
        // [{"address": 0x400, "times": 3}]; times -1: every write of the block fails.
        const Json& blocks = f["failingBlocks"];
        if (!blocks.is_array()) {
            r.Fail("failingBlocks", "expected an array of {\"address\", \"times\"}");
        }
        for (const Json& block : blocks) {
            if (!block.is_object() || !block["address"].is_number_integer() ||
                block["address"].get<long long>() < 0 || block["address"].get<long long>() > 0xFFFFFFFF ||
                block["address"].get<std::uint64_t>() % ParallelFlash::kBlock != 0 ||
                !block["times"].is_number_integer() || block["times"].get<long long>() < -1 ||
                block["times"].get<long long>() > 1000000) {
                r.Fail("failingBlocks",
                       "expected {\"address\": a multiple of 128, \"times\": -1 or a count}");
            }
            part.failingBlocks[block["address"].get<std::uint32_t>()] = block["times"].get<int>();
        }
    }
    config.parallel = part;
}

} // namespace

std::shared_ptr<DriveFlash> ReadDriveFlash(const Json& f, const DriveModel& model, const std::string& source,
                                           const std::string& where) {
    const FlashReader r(source, where);
    if (!f.is_object()) {
        r.Fail("", "expected an object");
    }
    for (const auto& [key, value] : f.items()) {
        if (!kFlashKeys.contains(key)) {
            r.Fail(PrintableKey(key), "unknown field");
        }
    }
    DriveFlashConfig config;
    // The chip's identification: as given, else what the drive reports.
    std::uint32_t id =
        model.flashId.value_or(model.extendedInquiry ? model.extendedInquiry->flashId : 0xC2140021);
    if (f.contains("id")) {
        // Four hexadecimal bytes, as the drive's other identification fields: "C2 14 00 21".
        unsigned b[4] = {};
        char end = 0;
        if (!f["id"].is_string() || std::sscanf(f["id"].get<std::string>().c_str(), "%2x %2x %2x %2x%c",
                                                &b[0], &b[1], &b[2], &b[3], &end) != 4) {
            r.Fail("id", "expected 4 hexadecimal bytes");
        }
        id = (b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
    }
    if (f.contains("part")) {
        // A serial part of the chip table by its two identification bytes: its size and sectors.
        unsigned b[2] = {};
        char end = 0;
        if (!f["part"].is_string() ||
            std::sscanf(f["part"].get<std::string>().c_str(), "%2x %2x%c", &b[0], &b[1], &end) != 2) {
            r.Fail("part", "expected 2 hexadecimal bytes");
        }
        const auto part = SpiPartFromTable(static_cast<std::uint8_t>(b[0]), static_cast<std::uint8_t>(b[1]));
        if (!part) {
            r.Fail("part", "not a serial part of the chip table");
        }
        if (!f.contains("id")) {
            id = (b[0] << 24) | (b[1] << 16);
        }
        config.chip.size = part->size;
        config.chip.sectorSize = part->sectorSize;
        config.chip.bootAreaSize = std::min<std::uint32_t>(config.chip.bootAreaSize, part->size);
    }
    config.chip.id = {static_cast<std::uint8_t>(id >> 24), static_cast<std::uint8_t>(id >> 16),
                      static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id)};
    if (f.contains("sizeKiB")) {
        config.chip.size = static_cast<std::uint32_t>(r.Number(f, "sizeKiB", 4, 16384) * 1024);
    }
    if (f.contains("sectorSize")) {
        config.chip.sectorSize = static_cast<std::uint32_t>(r.Number(f, "sectorSize", 256, 65536));
    }
    if (f.contains("bootAreaKiB")) {
        config.chip.bootAreaSize = static_cast<std::uint32_t>(r.Number(f, "bootAreaKiB", 0, 16384) * 1024);
    }
    if (f.contains("protectedAreas")) {
        const Json& areas = f["protectedAreas"];
        if (!areas.is_array() || areas.size() > 15) {
            r.Fail("protectedAreas", "expected up to 15 [first, last] address pairs");
        }
        for (const Json& a : areas) {
            if (!a.is_array() || a.size() != 2 || !a[0].is_number_unsigned() || !a[1].is_number_unsigned()) {
                r.Fail("protectedAreas", "expected [first, last] address pairs");
            }
            config.chip.protectedAreas.emplace_back(a[0].get<std::uint32_t>(), a[1].get<std::uint32_t>());
        }
    }
    if (f.contains("zeroWindow")) {
        config.chip.zeroWindow = r.Flag(f, "zeroWindow");
    }
    if (model.extendedInquiry) {
        const std::uint8_t flags = model.extendedInquiry->flags;
        config.banked = (flags & 0x03) == 1;
        config.skipProfile = (flags & 0x04) != 0;
        config.blankProfile = (flags & 0x08) != 0;
    }
    if (f.contains("offsetMethod")) {
        config.offsetMethod = r.Flag(f, "offsetMethod");
    }
    if (f.contains("plainUnlock")) {
        config.plainUnlock = r.Flag(f, "plainUnlock");
    }
    if (f.contains("trayOpenModel")) {
        config.trayOpenModel = r.Flag(f, "trayOpenModel");
    }
    if (f.contains("readyMs")) {
        config.readyTime = static_cast<Time>(r.Number(f, "readyMs", 0, 3600000)) * kMillisecond;
    }
    if (f.contains("checksProgram")) {
        config.checksProgram = r.Flag(f, "checksProgram");
    }
    if (f.contains("comesBack")) {
        config.comesBack = r.Flag(f, "comesBack");
    }
    if (f.contains("handshakeSeed")) {
        const Json& seed = f["handshakeSeed"];
        if (!seed.is_array() || seed.size() != 6) {
            r.Fail("handshakeSeed", "expected six 16-bit words");
        }
        for (std::size_t i = 0; i < 6; ++i) {
            if (!seed[i].is_number_unsigned() || seed[i].get<std::uint64_t>() > 0xFFFF) {
                r.Fail("handshakeSeed", "expected six 16-bit words");
            }
            config.handshakeSeed[i] = seed[i].get<std::uint16_t>();
        }
    }
    if (f.contains("damagedAddress")) {
        config.damagedAddress = static_cast<std::uint32_t>(r.Number(f, "damagedAddress", 0, 0xFFFFFF));
    }
    if (f.contains("damagedTimes")) {
        const Json& t = f["damagedTimes"];
        if (!t.is_number_integer() || t.get<long long>() < -1 || t.get<long long>() > 1000000) {
            r.Fail("damagedTimes", "expected -1 (always) or a count");
        }
        config.damagedTimes = t.get<int>();
    }
    if (f.contains("badPages")) {
        if (!f["badPages"].is_array()) {
            r.Fail("badPages", "expected an array of addresses");
        }
        for (const Json& a : f["badPages"]) {
            if (!a.is_number_unsigned()) {
                r.Fail("badPages", "expected an array of addresses");
            }
            config.badPages.push_back(a.get<std::uint32_t>());
        }
    }
    ReadParallel(r, f, config);
    try {
        return std::make_shared<DriveFlash>(config);
    } catch (const std::invalid_argument& e) {
        r.Fail("", e.what());
    }
}

} // namespace sim
