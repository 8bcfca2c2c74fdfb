#include "sim/drive/drive.h"

#include <algorithm>

#include "sim/drive/aspi.h"
#include "sim/drive/drive_pass_through.h"

namespace sim {

namespace {
constexpr const char* kBayName = "sim:drive-bay";
} // namespace

Drive::Drive(Machine& machine, DriveSetup setup)
    : machine_(machine), setup_(std::move(setup)), commands_(setup_.model) {
    const Time now = machine_.Clock().Now();
    commands_.State().trayOpen = setup_.trayOpen;
    commands_.SetDisc(setup_.disc);
    commands_.State().persistentPrevent = setup_.locked;
    commands_.SetStartState(setup_.unitAttention, setup_.becomingReadyFor, now);
}

Drive::Outcome Drive::Run(const char* via, const Cdb& cdb, DataDirection direction,
                          std::span<std::uint8_t> data, std::optional<Time> limit) {
    Outcome outcome;
    outcome.result = commands_.Execute(cdb, direction, data, machine_.Clock().Now());
    const auto length = static_cast<std::uint32_t>(data.size());
    if (limit && outcome.result.latency > *limit) {
        machine_.Clock().SleepFor(*limit);
        outcome.timedOut = true;
        Log(via, cdb, direction, length, "timeout", nullptr);
        // The system resets the bus after a time-out; the drive reports it next.
        commands_.Reset(machine_.Clock().Now());
        return outcome;
    }
    machine_.Clock().SleepFor(outcome.result.latency);
    const bool good = outcome.result.status == kStatusGood;
    Log(via, cdb, direction, length, good ? "good" : "check condition",
        good ? nullptr : &outcome.result.sense);
    return outcome;
}

void Drive::LogResult(const char* via, const Cdb& cdb, DataDirection direction, std::uint32_t length,
                      const CommandResult& result) {
    const bool good = result.status == kStatusGood;
    Log(via, cdb, direction, length, good ? "good" : "check condition", good ? nullptr : &result.sense);
}

void Drive::LogDropped(const char* via, const Cdb& cdb, DataDirection direction, std::uint32_t length) {
    Log(via, cdb, direction, length, "dropped", nullptr);
}

void Drive::Log(const char* via, const Cdb& cdb, DataDirection direction, std::uint32_t length,
                const char* outcome, const Sense* sense) {
    // `via` and `outcome` are literals; the texts are made when the log is read.
    machine_.Log().AddLater("cdb", [name = setup_.name, via, cdb, direction, length, outcome,
                                    sense = sense != nullptr ? std::optional<Sense>(*sense)
                                                             : std::nullopt](EventLog::Fields& event) {
        event["drive"] = name;
        event["via"] = via;
        event["cdb"] = CdbText(cdb);
        event["dir"] = DirectionName(direction);
        event["len"] = length;
        event["outcome"] = outcome;
        if (sense) {
            event["sense"] = sense->Text();
        }
    });
}

Drive* DriveBay::Find(const std::string& name) {
    for (auto& drive : drives_) {
        if (drive->Name() == name) {
            return drive.get();
        }
    }
    return nullptr;
}

Drive* DriveBay::AtAspi(int adapter, int target, int lun) {
    for (auto& drive : drives_) {
        const auto& at = drive->Setup().aspi;
        if (at && at->port == adapter && at->target == target && at->lun == lun) {
            return drive.get();
        }
    }
    return nullptr;
}

int DriveBay::AspiAdapterCount() const {
    if (aspiAdapters >= 0) {
        return aspiAdapters;
    }
    int count = 1;
    for (const auto& drive : drives_) {
        if (drive->Setup().aspi) {
            count = std::max(count, drive->Setup().aspi->port + 1);
        }
    }
    return count;
}

DriveBay& Drives(Machine& machine) {
    auto bay = std::dynamic_pointer_cast<DriveBay>(machine.FindDevice(kBayName));
    if (!bay) {
        bay = std::make_shared<DriveBay>();
        machine.AddDevice(kBayName, bay);
        DefineAspiModule(machine);
    }
    return *bay;
}

Drive& AddDrive(Machine& machine, DriveSetup setup) {
    if (setup.name.empty()) {
        if (setup.letter != 0) {
            setup.name = std::string(1, setup.letter) + ":";
        } else if (setup.aspi) {
            setup.name = "ha" + std::to_string(setup.aspi->port) + " t" + std::to_string(setup.aspi->target) +
                         " l" + std::to_string(setup.aspi->lun);
        } else {
            setup.name = "drive" + std::to_string(Drives(machine).All().size());
        }
    }
    auto drive = std::make_shared<Drive>(machine, std::move(setup));
    Drives(machine).All().push_back(drive);
    machine.AddHandsOn(drive->Name(),
                       [&machine, weak = std::weak_ptr<Drive>(drive)](const std::string& deed) {
                           const auto d = weak.lock();
                           if (!d) {
                               return false;
                           }
                           const Time now = machine.Clock().Now();
                           if (deed == "remove-disc") {
                               d->Commands().TakeDiscOut(now);
                               return true;
                           }
                           if (deed == "push-tray-in") {
                               d->Commands().CloseTray(now);
                               return true;
                           }
                           return false;
                       });
    if (const char letter = drive->Setup().letter; letter != 0) {
        machine.AddDevice(std::string("\\\\.\\") + letter + ":",
                          std::make_shared<DrivePassThrough>(machine, drive));
        machine.SetDriveLetter(letter, win::DRIVE_CDROM);
    }
    return *drive;
}

} // namespace sim
