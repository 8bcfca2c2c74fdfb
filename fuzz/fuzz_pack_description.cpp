// ostrel-pack's build descriptions from outside bytes: a description makes a package of
// the fixed size, or is refused with a BuildError; nothing else escapes.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "description.h"
#include "package/package_writer.h"
#include "package/parameter_block.h"

namespace {

// A directory with a small image, so descriptions that name "fw.bin" reach the writer.
std::filesystem::path BaseDirectory() {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("ostrel-fuzz-pack-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "fw.bin", std::ios::binary | std::ios::trunc) << std::string(1024, 'F');
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path base = BaseDirectory();
    const nlohmann::json description = nlohmann::json::parse(data, data + size, nullptr, false);
    if (description.is_discarded()) {
        return 0;
    }
    try {
        const auto package = ostrel::MakePackage(ostrel::pack::ReadDescription(description, base));
        if (package.size() != ostrel::PackageSize) {
            std::fprintf(stderr, "a package of %zu bytes\n", package.size());
            std::abort();
        }
    } catch (const ostrel::BuildError&) {
    }
    return 0;
}
