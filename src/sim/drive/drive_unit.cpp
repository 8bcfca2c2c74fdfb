#include "sim/drive/drive_unit.h"

namespace sim {

Drive::Drive(DriveHost host, DriveSetup setup)
    : host_(std::move(host)), setup_(std::move(setup)), commands_(setup_.model) {
    const Time now = host_.now();
    commands_.State().trayOpen = setup_.trayOpen;
    commands_.SetDisc(setup_.disc);
    commands_.State().persistentPrevent = setup_.locked;
    commands_.SetStartState(setup_.unitAttention, setup_.becomingReadyFor, now);
}

Drive::Outcome Drive::Run(const char* via, const Cdb& cdb, DataDirection direction,
                          std::span<std::uint8_t> data, std::optional<Time> limit) {
    Outcome outcome;
    outcome.result = commands_.Execute(cdb, direction, data, host_.now());
    const auto length = static_cast<std::uint32_t>(data.size());
    if (limit && outcome.result.latency > *limit) {
        host_.sleepFor(*limit);
        outcome.timedOut = true;
        LogCommand(via, cdb, direction, length, "timeout", nullptr);
        // The system resets the bus after a time-out; the drive reports it next.
        commands_.Reset(host_.now());
        return outcome;
    }
    host_.sleepFor(outcome.result.latency);
    const bool good = outcome.result.status == kStatusGood;
    LogCommand(via, cdb, direction, length,
               !good                     ? "check condition"
               : outcome.result.cutShort ? "short"
                                         : "good",
               good ? nullptr : &outcome.result.sense);
    return outcome;
}

void Drive::LogResult(const char* via, const Cdb& cdb, DataDirection direction, std::uint32_t length,
                      const CommandResult& result) {
    const bool good = result.status == kStatusGood;
    LogCommand(via, cdb, direction, length, good ? "good" : "check condition",
               good ? nullptr : &result.sense);
}

void Drive::LogDropped(const char* via, const Cdb& cdb, DataDirection direction, std::uint32_t length) {
    LogCommand(via, cdb, direction, length, "dropped", nullptr);
}

void Drive::LogCommand(const char* via, const Cdb& cdb, DataDirection direction, std::uint32_t length,
                       const char* outcome, const Sense* sense) {
    // `via` and `outcome` are literals; the texts are made when the log is read.
    auto build = [name = setup_.name, via, cdb, direction, length, outcome,
                  sense = sense != nullptr ? std::optional<Sense>(*sense)
                                           : std::nullopt](nlohmann::ordered_json& event) {
        event["drive"] = name;
        event["via"] = via;
        event["cdb"] = CdbText(cdb);
        event["dir"] = DirectionName(direction);
        event["len"] = length;
        event["outcome"] = outcome;
        if (sense) {
            event["sense"] = sense->Text();
        }
    };
    if (host_.logLater) {
        host_.logLater("cdb", std::move(build));
        return;
    }
    nlohmann::ordered_json fields = nlohmann::ordered_json::object();
    build(fields);
    host_.log("cdb", fields);
}

} // namespace sim
