// The "flash" object of a drive in a machine description: the chip, the firmware's
// flash behaviour and the faults to inject. Banked, skip-profile and blank-profile
// behaviour follow the drive's extended-inquiry flags, so the drive says what it does.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "sim/drive/drive_command_set.h"
#include "sim/drive/drive_flash.h"

namespace sim {

// Throws ConfigError naming `source`, `where` and the field.
std::shared_ptr<DriveFlash> ReadDriveFlash(const nlohmann::json& flash, const DriveModel& model,
                                           const std::string& source, const std::string& where);

} // namespace sim
