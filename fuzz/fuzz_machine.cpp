// A machine description from outside bytes: it loads, or stops with one line that names
// the file; nothing else escapes.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "sim/core/machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/ostrel-fuzz-machine-" + std::to_string(::getpid()) + ".json";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    try {
        sim::Machine::FromFile(path);
    } catch (const sim::ConfigError& error) {
        const std::string message = error.what();
        if (message.rfind(path + ": ", 0) != 0 || message.find('\n') != std::string::npos) {
            std::fprintf(stderr, "an error that is not one line naming the file: %s\n", message.c_str());
            std::abort();
        }
    }
    return 0;
}
