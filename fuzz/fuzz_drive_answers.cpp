// The answers of a drive from outside bytes: every good data-in answer of the simulated
// drive is rewritten or refused as the input says, through identification, matching
// against the default package and the flash protocol's reads (flags, flash id, read-back,
// protected areas, flash blocks). When the input runs out the drive answers for itself.
// A write the protocol reports as done must stand in the flash.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "flash/atapi_flash.h"
#include "forms/drive_engine.h"
#include "forms/drive_matching.h"
#include "package/embedded_package.h"
#include "package/options.h"
#include "support/flash_rig.h"

namespace {

constexpr std::uint32_t kImageSize = 256 * 1024;

// Hands out the input: per answer one byte says what to do, then the new bytes.
class Answers {
public:
    Answers(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::optional<sim::Sense> Next(std::span<std::uint8_t> answer) {
        if (at_ >= size_) {
            return std::nullopt;
        }
        const std::uint8_t what = data_[at_++];
        if (what % 4 == 1) {
            return sim::sense::kInvalidField;
        }
        if (what % 4 == 2) {
            const std::size_t n = std::min(answer.size(), size_ - at_);
            std::copy(data_ + at_, data_ + at_ + n, answer.begin());
            at_ += n;
        }
        return std::nullopt;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

std::vector<std::uint8_t> Image() {
    std::vector<std::uint8_t> image(kImageSize);
    std::uint32_t state = 7;
    for (auto& b : image) {
        state = state * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(state >> 16);
    }
    return image;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<std::uint8_t> image = Image();
    static std::vector<std::uint8_t> packageBytes(ostrel::EmbeddedPackage().begin(),
                                                  ostrel::EmbeddedPackage().end());

    testrig::FlashRig rig;
    rig.AddDrive(testrig::Model(0x00), testrig::FlashConfig(kImageSize));
    Answers answers(data, size);
    rig.drive->Commands().SetAnswerSource(
        [&answers](const sim::Cdb&, std::span<std::uint8_t> answer) { return answers.Next(answer); });

    // The block size is read only by the flash protocol, so it may be set before the matching.
    if (rig.Open(32768)) {
        ostrel::AtapiDevice& device = *rig.device;
        std::vector<std::uint8_t> work = packageBytes;
        ostrel::Package package(work);
        const ostrel::Options options = ostrel::DecodeOptions(package);
        ostrel::AtapiEngineView view(device);
        ostrel::BuildDriveList(view, package, options);

        if (ostrel::FlashByBuffer(device, image.data(), kImageSize, false)) {
            const auto cells = rig.flash->Chip().Contents();
            for (std::uint32_t a = 0; a < kImageSize; ++a) {
                if (!rig.flash->Chip().IsProtected(a) && cells[a] != image[a]) {
                    std::fprintf(stderr, "the write was reported done; flash byte %#x differs\n", a);
                    std::abort();
                }
            }
            ostrel::VerifyFlash(device, image.data(), kImageSize, false);
        }
    }
    rig.device.reset();
    rig.machine.PowerOff();
    return 0;
}
