// Build descriptions (JSON, see docs/package.md) read into a PackageBuild, and a made
// package described back in the same form.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

#include "package/package_writer.h"

namespace ostrel::pack {

// Image files named in the description are read relative to `baseDirectory`. Throws
// BuildError naming the field.
PackageBuild ReadDescription(const nlohmann::json& description, const std::filesystem::path& baseDirectory);

// The package a description makes, checked (package/package_check.h). Throws BuildError
// naming the field.
std::vector<std::uint8_t> MakeFromDescription(const nlohmann::json& description,
                                              const std::filesystem::path& baseDirectory);
// The same for a description file; also throws std::runtime_error naming the file.
std::vector<std::uint8_t> MakeFromDescriptionFile(const std::filesystem::path& path);

// The description of a package; slot images are written as slot<n>.bin into
// `imageDirectory` (restored when scrambled) and named by file. Throws
// std::runtime_error when no description makes exactly this package.
nlohmann::json DescribePackage(std::span<const std::uint8_t> package,
                               const std::filesystem::path& imageDirectory);

} // namespace ostrel::pack
