// A machine description from outside bytes: it loads, or stops with one line that names
// the file; nothing else escapes.

#include "input_file.h"
#include "sim/core/machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::WriteInputFile("machine", data, size);
    try {
        sim::Machine::FromFile(path);
    } catch (const sim::ConfigError& error) {
        fuzz::RequireOneLineNamingFile(error.what(), path);
    }
    return 0;
}
