// A simulated optical drive as one unit: its command set, how it is reached (drive letter,
// SCSI address, ASPI address) and the faults of its faces. It needs only a clock and a
// place to log (DriveHost), so the same drive serves the simulated PC (virtual clock, event
// log; drive.h) and the ASPI test double of the Windows build (the system's clock, a file).
// Every command block that reaches it is logged as one "cdb" event.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "sim/drive/drive_command_set.h"

namespace sim {

struct ScsiAddress {
    int port = 0; // the host adapter number for ASPI
    int path = 0;
    int target = 0;
    int lun = 0;
};

// How IOCTL_SCSI_GET_ADDRESS answers: the address, a failure, success with a zero
// Length, or success without writing the block at all.
enum class AddressAnswer { Normal, Fail, ZeroLength, Unfilled };

struct DriveSetup {
    std::string name; // in the event log; defaults to "D:" or "ha0 t1 l0"
    char letter = 0;  // drive letter; 0 = none
    ScsiAddress address;
    AddressAnswer addressAnswer = AddressAnswer::Normal;
    bool accessDenied = false;       // opening the device fails with error 5
    std::optional<ScsiAddress> aspi; // reachable through ASPI at this address
    bool noDataQuirk = false;        // on a WOW64 machine, commands without data never arrive
    DriveModel model;
    std::optional<Sense> unitAttention; // pending at start
    Time becomingReadyFor = 0;          // at start
    bool trayOpen = false;
    bool disc = false;
    bool locked = false; // another program holds the tray locked (a persistent PREVENT)
};

// What a drive needs from whoever holds it: the time now, a wait of the drive's own time
// (a command's latency), and a place for its events.
struct DriveHost {
    std::function<Time()> now;
    std::function<void(Time)> sleepFor;
    std::function<void(const std::string& kind, const nlohmann::ordered_json& fields)> log;
    // Optional: adds an event whose fields `build` fills in when the host reads its log, so
    // the many command events cost no JSON while the drive runs. Without it they go to `log`.
    std::function<void(const std::string& kind, std::function<void(nlohmann::ordered_json&)> build)> logLater;
};

class Drive {
public:
    Drive(DriveHost host, DriveSetup setup);

    const std::string& Name() const { return setup_.name; }
    const DriveSetup& Setup() const { return setup_; }
    DriveCommandSet& Commands() { return commands_; }
    Time Now() const { return host_.now(); }

    struct Outcome {
        CommandResult result;
        bool timedOut = false; // the face gave up after `limit`; the drive was reset
    };
    // Runs one block arriving through face `via` (a literal: the log may keep the pointer), advancing the
    // host's clock by the drive's time (at most `limit`, after which the face gives up and resets the bus).
    Outcome Run(const char* via, const Cdb& cdb, DataDirection direction, std::span<std::uint8_t> data,
                std::optional<Time> limit);
    // Logs a block that a register face ran on the command set itself.
    void LogResult(const char* via, const Cdb& cdb, DataDirection direction, std::uint32_t length,
                   const CommandResult& result);
    // A block the system dropped on its way: it never reaches the drive.
    void LogDropped(const char* via, const Cdb& cdb, DataDirection direction, std::uint32_t length);
    // Another event of the drive or one of its faces.
    void Log(const std::string& kind, const nlohmann::ordered_json& fields) { host_.log(kind, fields); }

private:
    void LogCommand(const char* via, const Cdb& cdb, DataDirection direction, std::uint32_t length,
                    const char* outcome, const Sense* sense);

    DriveHost host_;
    DriveSetup setup_;
    DriveCommandSet commands_;
};

} // namespace sim
