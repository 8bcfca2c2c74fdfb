/*
 * Refuses any non-empty drives configuration with a ConfigError naming its source; an empty one
 * does nothing.
 */
#include "sim/drives.h"

#include "sim/machine.h"

namespace sim {

void ConfigureDrives(Machine&, const nlohmann::json& drives, const std::string& source) {
    if (!drives.empty()) {
        throw ConfigError(source + ": drives: simulated drives are not available in this build yet");
    }
}

} // namespace sim
