// ostrel-package-probe: a small program that carries the embedded package and reports
// what it reads from it, so that filling an executable can be checked by running it.
#include <cstdio>
#include <exception>

#include "package/embedded_package.h"
#include "package/options.h"

int main() {
    try {
        ostrel::Package package(ostrel::EmbeddedPackage());
        ostrel::Options options = ostrel::DecodeOptions(package);
        std::uint32_t hash = 2166136261u; // FNV-1a over the whole package
        for (std::uint8_t b : package.Bytes()) {
            hash = (hash ^ b) * 16777619u;
        }
        std::printf("title=%s\ndrive=%s\nnew_fw1=%s\nedition=%d\nimage_count=%d\nhash=%08x\n",
                    package.WindowTitle().c_str(), package.DriveName().c_str(), package.NewFw(1).c_str(),
                    options.EditionCode, options.ImageCount, hash);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
