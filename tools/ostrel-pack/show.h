// A package in readable form: title, options by name, edition, slots, drive table.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace ostrel::pack {

std::string ShowPackage(std::span<const std::uint8_t> package);

} // namespace ostrel::pack
