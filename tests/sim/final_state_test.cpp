// The drives in the log at the start and end of a run: which known image a flash holds.
#include "sim/setup/final_state.h"

#include <memory>

#include <gtest/gtest.h>

#include "sim/core/machine.h"
#include "sim/drive/drive.h"
#include "sim/drive/drive_flash.h"

namespace sim {
namespace {

TEST(FinalState, FlashHoldsAnImageApartFromItsProtectedBootArea) {
    Machine machine;
    DriveSetup setup;
    setup.letter = 'D';
    setup.model.vendor = "NIMBRA";
    setup.model.revision = "NB1A";
    Drive& drive = AddDrive(machine, setup);
    DriveFlashConfig config; // 2 MiB, boot area [0, 64 KiB)
    const auto flash = std::make_shared<DriveFlash>(config);
    drive.Commands().State().flash = flash;

    std::vector<std::uint8_t> image(0x20000);
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    const std::vector<KnownImage> images = {{"OLD", std::vector<std::uint8_t>(0x20000, 0x11)},
                                            {"NB1D", image}};
    const struct Case {
        const char* what;
        std::uint32_t changed; // an address whose byte differs from the image, or none
        nlohmann::json expected;
    } cases[] = {
        {"the whole image", 0xFFFFFFFF, "NB1D"},
        {"another boot area", 0x100, "NB1D"},
        {"one byte after the boot area", 0x10000, nullptr},
        {"the image's last byte", 0x1FFFF, nullptr},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> contents(config.chip.size, 0xFF);
        std::copy(image.begin(), image.end(), contents.begin());
        if (c.changed != 0xFFFFFFFF) {
            contents[c.changed] ^= 0x01;
        }
        flash->Chip().Load(contents);
        LogInitialState(machine, images);
        const auto logged = machine.Log().OfKind("drive-initial").back();
        EXPECT_EQ(logged["image"], c.expected) << c.what;
        EXPECT_EQ(logged["revision"], "NB1A");
    }

    // An image longer than the flash is never held; without images nothing is said.
    LogFinalState(machine, 0, {{"BIG", std::vector<std::uint8_t>(config.chip.size + 1, 0xFF)}});
    EXPECT_TRUE(machine.Log().OfKind("drive-final").back()["image"].is_null());
    LogFinalState(machine, 0);
    EXPECT_FALSE(machine.Log().OfKind("drive-final").back().contains("image"));
    EXPECT_EQ(machine.Log().OfKind("exit").back()["code"], 0);
}

} // namespace
} // namespace sim
