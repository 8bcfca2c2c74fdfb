// Build descriptions (JSON, see docs/package.md) read into a PackageBuild, and a made
// package described back in the same form.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include <nlohmann/json.hpp>

#include "package/package_writer.h"

namespace ostrel::pack {

// Image files named in the description are read relative to `baseDirectory`. Throws
// BuildError naming the field.
PackageBuild ReadDescription(const nlohmann::json& description, const std::filesystem::path& baseDirectory);

// The description of a package; slot images are written as slot<n>.bin into
// `imageDirectory` (restored when scrambled) and named by file.
nlohmann::json DescribePackage(std::span<const std::uint8_t> package,
                               const std::filesystem::path& imageDirectory);

} // namespace ostrel::pack
