/*
 * Reads wnaspi32.json from the library's folder into drive units, each holding a loaded flash
 * image and sharing one process-wide scaled clock and command log, and later writes the report of
 * their final state. ReadDoubleDescription checks the top-level keys. For each drive it takes out
 * "image" and "flash", hands the rest to the drive setup reader, rejects a repeated ASPI address,
 * and builds a host whose event callback counts command blocks and appends every event to the log.
 * WriteDoubleReport writes each drive's flash to its own file and puts its hash, revision and
 * counts into the report.
 */
#include "double_description.h"

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "sim/drive/content_hash.h"
#include "sim/drive/description_reader.h"
#include "sim/drive/drive_flash.h"
#include "sim/drive/drive_flash_config.h"
#include "sim/drive/drive_unit_config.h"

#include <windows.h>

namespace {

using Json = nlohmann::json;

constexpr const char* kDescriptionFile = "wnaspi32.json";

// The drives' time: the system's performance counter since the drives were made, times the
// scale. A wait of drive time sleeps the scaled-down real time.
class ScaledClock {
public:
    explicit ScaledClock(double scale) : scale_(scale) {
        QueryPerformanceFrequency(&frequency_);
        // start_ is taken here, so drive time counts from when the first description read makes
        // the clock.
        QueryPerformanceCounter(&start_);
    }
    sim::Time Now() const {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        const double seconds =
            static_cast<double>(now.QuadPart - start_.QuadPart) / static_cast<double>(frequency_.QuadPart);
        // Example: scale 20 with 0.5 s of counter elapsed gives 10 s of drive time, multiplied by
        // 1e9 to reach sim::Time units.
        return static_cast<sim::Time>(seconds * scale_ * 1e9);
    }
    void SleepFor(sim::Time time) const {
        // The inverse of Now: 10 s of drive time at scale 20 is 0.5 s, so 500 ms. Truncation makes
        // any wait under scale/1e6 of drive time sleep 0.
        const auto milliseconds = static_cast<DWORD>(static_cast<double>(time) / scale_ / 1e6);
        Sleep(milliseconds); // below a millisecond: Sleep(0), a yield
    }

private:
    double scale_;
    LARGE_INTEGER frequency_{};
    LARGE_INTEGER start_{};
};

// The command log beside the library, shared by the drives' threads.
class LogFile {
public:
    explicit LogFile(const std::string& path) {
        InitializeCriticalSection(&lock_);
        file_ = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    void Add(sim::Time now, const std::string& kind, const nlohmann::ordered_json& fields) {
        // Ordered JSON keeps insertion order, so each line starts with "ms" and "event". A field
        // of the same name overwrites them.
        nlohmann::ordered_json line = {{"ms", now / sim::kMillisecond}, {"event", kind}};
        for (const auto& [key, value] : fields.items()) {
            line[key] = value;
        }
        const std::string text = line.dump() + "\n";
        // Only the write is locked, so formatting happens outside. Each line goes out in one
        // WriteFile call, so lines from different threads do not interleave.
        EnterCriticalSection(&lock_);
        DWORD written = 0;
        WriteFile(file_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        LeaveCriticalSection(&lock_);
    }

private:
    CRITICAL_SECTION lock_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
};

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error(path + ": cannot be read");
    }
    // Binary mode keeps image bytes unaltered.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool WriteBytes(const std::string& path, const void* data, std::size_t size) {
    const HANDLE file =
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    // A short write counts as failure, as does a failed call.
    const bool ok =
        WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) != 0 && written == size;
    CloseHandle(file);
    return ok;
}

} // namespace

std::unique_ptr<DoubleDescription> ReadDoubleDescription(const std::string& folder) {
    const std::string source = folder + kDescriptionFile;
    Json json;
    try {
        json = Json::parse(ReadText(source));
    } catch (const Json::parse_error& e) {
        throw std::runtime_error(source + ": " + e.what());
    }
    const sim::DescriptionReader r(source, "top");
    r.Keys(json, {"timeScale", "drives"});
    // With no "timeScale", drive time runs at the system's rate.
    double scale = 1;
    if (json.contains("timeScale")) {
        if (!json["timeScale"].is_number() || json["timeScale"].get<double>() < 1 ||
            json["timeScale"].get<double>() > 1000) {
            r.Fail("timeScale", "expected a number from 1 to 1000");
        }
        scale = json["timeScale"].get<double>();
    }
    if (!json["drives"].is_array() || json["drives"].empty()) {
        r.Fail("drives", "expected an array of one drive or more");
    }
    // Shared by the drives' threads for the process's life.
    static ScaledClock* clock = new ScaledClock(scale);
    static LogFile* log = new LogFile(folder + "wnaspi32-log.jsonl");

    auto description = std::make_unique<DoubleDescription>();
    for (std::size_t i = 0; i < json["drives"].size(); ++i) {
        const std::string where = "drives[" + std::to_string(i) + "]";
        const sim::DescriptionReader dr(source, where);
        // A copy, so the erases below leave json untouched.
        Json unit = json["drives"][i];
        if (!unit.is_object() || !unit.contains("aspi")) {
            dr.Fail("aspi", "missing: the double's drives are reached through ASPI");
        }
        if (!unit.contains("flash") || !unit.contains("image")) {
            dr.Fail("", "a drive needs a \"flash\" and the \"image\" it holds");
        }
        const std::string image = dr.Text(unit, "image", 200);
        // "image" and "flash" are taken out here, leaving the remaining keys for ReadDriveSetup.
        unit.erase("image");
        const Json flash = unit["flash"];
        unit.erase("flash");
        auto drive = std::make_unique<DoubleDrive>();
        // The callback keeps this raw pointer. It stays valid because moving the unique_ptr into
        // the vector does not move the DoubleDrive it owns.
        DoubleDrive* counted = drive.get();
        sim::DriveSetup setup = sim::ReadDriveSetup(unit, source, where);
        // Compares only with drives already accepted, so the later drive of a duplicate pair is
        // the one reported.
        for (const auto& other : description->drives) {
            const auto& at = other->unit->Setup().aspi;
            if (at->port == setup.aspi->port && at->target == setup.aspi->target &&
                at->lun == setup.aspi->lun) {
                dr.Fail("aspi", "address used twice");
            }
        }
        sim::DriveHost host{[] { return clock->Now(); }, [](sim::Time t) { clock->SleepFor(t); },
                            [counted](const std::string& kind, const nlohmann::ordered_json& fields) {
                                if (kind == "cdb") {
                                    ++counted->commands;
                                    // The first two characters of the "cdb" text are the operation
                                    // code. A block logged as "28…" counts under "28".
                                    ++counted->opcodes[fields["cdb"].get<std::string>().substr(0, 2)];
                                }
                                // Every event kind is logged, not only command blocks, stamped
                                // with the clock at logging time.
                                log->Add(clock->Now(), kind, fields);
                            }};
        drive->unit = std::make_unique<sim::Drive>(std::move(host), std::move(setup));
        auto& commands = drive->unit->Commands();
        // The flash is read only after the drive exists, because its reader needs the drive's
        // model.
        commands.State().flash = sim::ReadDriveFlash(flash, commands.Model(), source, where);
        // The image is named relative to the library's folder, like the description.
        const std::string bytes = ReadText(folder + image);
        commands.State().flash->Chip().Load(
            {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        description->drives.push_back(std::move(drive));
    }
    return description;
}

void WriteDoubleReport(const std::string& folder, const DoubleDescription* description,
                       const std::string& error) {
    nlohmann::ordered_json report;
    if (description == nullptr) {
        // An empty error with no description means ReadDoubleDescription was never reached.
        report["error"] = error.empty() ? "the program never called the ASPI manager" : error;
    } else {
        report["drives"] = nlohmann::ordered_json::array();
        for (std::size_t i = 0; i < description->drives.size(); ++i) {
            const DoubleDrive& drive = *description->drives[i];
            sim::DriveCommandSet& commands = drive.unit->Commands();
            const auto contents = commands.State().flash->Chip().Contents();
            const std::string flashFile = "wnaspi32-flash-" + std::to_string(i) + ".bin";
            // A failed flash write is not reported; the report still names flashFile.
            WriteBytes(folder + flashFile, contents.data(), contents.size());
            report["drives"].push_back(
                {{"name", drive.unit->Name()},
                 {"vendor", commands.Model().vendor},
                 {"product", commands.Model().product},
                 {"revision", commands.State().flashRevision.value_or(commands.Model().revision)},
                 {"flash", sim::ContentHash(contents)},
                 {"flashFile", flashFile},
                 {"commits", commands.State().flash->Commits().size()},
                 {"commands", drive.commands},
                 {"opcodes", drive.opcodes}});
        }
    }
    const std::string text = report.dump(2) + "\n";
    // CREATE_ALWAYS replaces any report from an earlier run.
    WriteBytes(folder + "wnaspi32-report.json", text.data(), text.size());
}
