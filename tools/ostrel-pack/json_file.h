// Reading a build description file as JSON. Errors are one line naming the file; a
// number too large to read also names the field that holds it.
#pragma once

#include <filesystem>

#include <nlohmann/json.hpp>

namespace ostrel::pack {

// Throws std::runtime_error.
nlohmann::json ReadJsonFile(const std::filesystem::path& path);

} // namespace ostrel::pack
