// One drive of a description: identity, addresses of its faces, state at start and faults.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "sim/drive/drive_unit.h"

namespace sim {

// Reads `unit` (one entry of "drives"; `where` names it, such as "drives[0]"). Its "flash"
// and "ide" parts are read apart (drive_flash_config.h, drives.cpp). Throws ConfigError.
DriveSetup ReadDriveSetup(const nlohmann::json& unit, const std::string& source, const std::string& where);

} // namespace sim
