// For targets whose reader takes a file: the input written to a file of this process's
// own, and the rule every refusal keeps (one line that begins with the file's name).
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace fuzz {

// Writes the input to /tmp/ostrel-fuzz-STEM-PID.json and returns that path.
inline std::string WriteInputFile(const char* stem, const std::uint8_t* data, std::size_t size) {
    const std::string path =
        std::string("/tmp/ostrel-fuzz-") + stem + "-" + std::to_string(::getpid()) + ".json";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

// Stops the run unless the refusal is one line naming the file.
inline void RequireOneLineNamingFile(const std::string& message, const std::string& path) {
    if (message.rfind(path + ": ", 0) != 0 || message.find('\n') != std::string::npos) {
        std::fprintf(stderr, "an error that is not one line naming the file: %s\n", message.c_str());
        std::abort();
    }
}

} // namespace fuzz
