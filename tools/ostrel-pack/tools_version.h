// The version ostrel-pack and ostrel-sim report with --version (one for both: they are
// built and shipped together).
#pragma once

namespace ostrel::pack {

constexpr const char* kToolsVersion = "1.0.0";

} // namespace ostrel::pack
