#include "support/flash_rig.h"

#include <algorithm>
#include <utility>

#include "device/os_info.h"
#include "payload/firmware_layout.h"

namespace testrig {

sim::DriveModel Model(std::uint8_t flags, std::uint32_t flashId) {
    sim::DriveModel model;
    model.revision = "1.00";
    model.flashId = flashId;
    model.extendedInquiry = sim::ExtendedInquiryBlock{"MARQUELL", 10, flashId, flags};
    return model;
}

sim::DriveFlashConfig FlashConfig(std::uint32_t size) {
    sim::DriveFlashConfig config;
    config.chip.id = {static_cast<std::uint8_t>(kFlashId >> 24), static_cast<std::uint8_t>(kFlashId >> 16),
                      static_cast<std::uint8_t>(kFlashId >> 8), static_cast<std::uint8_t>(kFlashId)};
    config.chip.size = size;
    return config;
}

std::uint32_t TemplateAddress(std::uint32_t size) {
    return size > 0x20000 ? 0x20000 : size / 2;
}

std::vector<std::uint8_t> MakeImage(std::uint32_t size, std::uint32_t seed, const char* revision) {
    std::vector<std::uint8_t> image(size);
    std::uint32_t state = seed;
    for (auto& b : image) {
        state = state * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(state >> 16);
    }
    const std::uint32_t at = TemplateAddress(size);
    if (at + ostrel::kInquiryTemplateSize <= size) {
        std::copy(ostrel::kInquiryTemplateHeader.begin(), ostrel::kInquiryTemplateHeader.end(),
                  image.begin() + at);
        std::copy(revision, revision + 4, image.begin() + at + ostrel::kInquiryTemplateRevision);
    }
    return image;
}

void FlashRig::AddDrive(sim::DriveModel model, const sim::DriveFlashConfig& config, bool viaAspi) {
    sim::DriveSetup setup;
    setup.letter = 'D';
    if (viaAspi) {
        machine.Facts().platformId = win::VER_PLATFORM_WIN32_WINDOWS;
        machine.Facts().majorVersion = 4;
        machine.Facts().minorVersion = 10;
        machine.Facts().hasIsWow64Process = false;
        setup.aspi = sim::ScsiAddress{0, 0, 1, 0};
    }
    setup.model = std::move(model);
    drive = &sim::AddDrive(machine, std::move(setup));
    flash = std::make_shared<sim::DriveFlash>(config);
    drive->Commands().State().flash = flash;
}

bool FlashRig::Open(std::int32_t blockSize) {
    machine.PowerOn();
    ostrel::OSInfo::LookUpIsWow64Process(); // as the program does at its start
    device = std::make_unique<ostrel::AtapiDevice>();
    const bool selected = device->SelectDrive(0);
    device->BlockSize = blockSize;
    // Counted in place rather than through OfKind, which copies the events: the flash
    // benchmark's baseline times this set-up and should not pay for the copies.
    const auto& events = machine.Log().Events();
    start = static_cast<std::size_t>(std::count_if(events.begin(), events.end(), [](const auto& event) {
        const auto& kind = event["ev"];
        return kind.is_string() && kind.template get_ref<const std::string&>() == "cdb";
    }));
    return selected;
}

std::vector<std::string> FlashRig::Cdbs() {
    std::vector<std::string> out;
    const auto events = machine.Log().OfKind("cdb");
    for (std::size_t i = start; i < events.size(); ++i) {
        out.push_back(events[i]["cdb"].get<std::string>());
    }
    return out;
}

std::size_t FlashRig::Count(const std::string& prefix) {
    std::size_t n = 0;
    for (const auto& cdb : Cdbs()) {
        n += cdb.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return n;
}

bool FlashRig::FlashHolds(const std::vector<std::uint8_t>& image, std::uint32_t first,
                          std::uint32_t last) const {
    const auto cells = flash->Chip().Contents();
    return std::equal(image.begin() + first, image.begin() + last + 1, cells.begin() + first);
}

} // namespace testrig
