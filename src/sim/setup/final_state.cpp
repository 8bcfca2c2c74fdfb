#include "sim/setup/final_state.h"

#include <cstdio>

#include "sim/drive/drive.h"
#include "sim/drive/drive_flash.h"
#include "sim/core/machine.h"

namespace sim {

std::string ContentHash(std::span<const std::uint8_t> bytes) {
    std::uint64_t hash = 0xCBF29CE484222325ULL;
    for (std::uint8_t b : bytes) {
        hash = (hash ^ b) * 0x100000001B3ULL;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

void LogFinalState(Machine& machine, int exitCode) {
    machine.Log().Add("exit", {{"code", exitCode}});
    for (const auto& drive : Drives(machine).All()) {
        const DriveCommandSet& commands = drive->Commands();
        const DriveModel& model = commands.Model();
        EventLog::Fields fields = {{"drive", drive->Name()},
                                   {"vendor", model.vendor},
                                   {"product", model.product},
                                   {"revision", commands.State().flashRevision.value_or(model.revision)}};
        if (commands.State().flash) {
            fields["flash"] = ContentHash(commands.State().flash->Chip().Contents());
        }
        machine.Log().Add("drive-final", fields);
    }
}

} // namespace sim
