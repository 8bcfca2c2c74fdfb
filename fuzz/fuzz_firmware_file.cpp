// The external firmware file named on the command line, from outside bytes: any size,
// any content. A file that is taken lands unchanged at the start of the ImageArea, and
// the revision search reads and writes nothing outside the package.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "device/os_info.h"
#include "forms/command_line.h"
#include "package/embedded_package.h"
#include "sim/core/machine.h"
#include "sim/os/files.h"

namespace {

// Sizes the reader takes without a tag, in KiB, and one that it refuses.
constexpr std::uint32_t kSizes[] = {128, 256, 320, 512, 1024, 2048, 100};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte chooses the file: its own bytes as they are (even: tagged files and
    // odd sizes), or one of the reader's sizes filled by repeating them.
    std::vector<std::uint8_t> file(data + 1, data + size);
    if (data[0] % 2 == 1 && !file.empty()) {
        const std::uint32_t length = kSizes[(data[0] / 2) % std::size(kSizes)] * 1024;
        file.resize(length);
        for (std::size_t i = size - 1; i < length; ++i) {
            file[i] = file[i % (size - 1)];
        }
    }
    static std::vector<std::uint8_t> bytes(ostrel::EmbeddedPackage().begin(),
                                           ostrel::EmbeddedPackage().end());
    std::vector<std::uint8_t> work = bytes;
    ostrel::Package package(work);
    ostrel::Options options = ostrel::DecodeOptions(package);

    sim::Machine machine;
    machine.Files().AddFile("C:\\FW\\new.bin", file);
    machine.PowerOn();
    ostrel::OSInfo::LookUpIsWow64Process();
    const auto result = ostrel::ParseCommandLine({"C:\\FW\\new.bin"}, package, options);
    if (!result.QuitRequested && (file.size() > ostrel::ImageAreaSize ||
                                  !std::equal(file.begin(), file.end(), package.ImageArea().begin()))) {
        std::fprintf(stderr, "a taken file does not stand unchanged in the image area\n");
        std::abort();
    }
    machine.PowerOff();
    return 0;
}
