// The simulated optical drives of a machine: configuration from the "drives" section
// of a machine description.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace sim {

class Machine;

// Adds the drives described by `drives` (an array) to `machine`; throws ConfigError
// naming `source` and the field.
void ConfigureDrives(Machine& machine, const nlohmann::json& drives, const std::string& source);

} // namespace sim
