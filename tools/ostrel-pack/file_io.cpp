#include "file_io.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace ostrel::pack {

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) {
        throw std::runtime_error("'" + path.string() + "' is a directory, not a file");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot open '" + path.string() + "'");
    }
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        throw std::runtime_error("cannot read '" + path.string() + "'");
    }
    return bytes;
}

void WriteFileAtomic(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                     const std::filesystem::path& modeFrom) {
    std::filesystem::path temporary = path;
    temporary += ".ostrel-pack.tmp";
    try {
        {
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
            out.flush();
            if (!out) {
                // Named by the file asked for (the temporary one is ours), with the reason.
                throw std::runtime_error("cannot write '" + path.string() + "': " + std::strerror(errno));
            }
        }
        if (!modeFrom.empty()) {
            std::filesystem::permissions(temporary, std::filesystem::status(modeFrom).permissions());
        }
        std::filesystem::rename(temporary, path);
    } catch (const std::filesystem::filesystem_error& e) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw std::runtime_error("cannot write '" + path.string() + "': " + e.code().message());
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw;
    }
}

} // namespace ostrel::pack
