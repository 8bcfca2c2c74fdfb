// A machine with one simulated drive whose flash the tests write through AtapiDevice,
// and helpers to read the drive's command trace and flash.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/atapi_device.h"
#include "device/os_info.h"
#include "payload/firmware_layout.h"
#include "sim/drive/drive.h"
#include "sim/drive/drive_flash.h"
#include "sim/core/machine.h"

namespace flashtest {

constexpr std::uint32_t kFlashId = 0xC2140021; // ProfileTable row 95

// A drive model with the extended inquiry block carrying `flags`.
inline sim::DriveModel Model(std::uint8_t flags, std::uint32_t flashId = kFlashId) {
    sim::DriveModel model;
    model.revision = "1.00";
    model.flashId = flashId;
    model.extendedInquiry = sim::ExtendedInquiryBlock{"MARQUELL", 10, flashId, flags};
    return model;
}

inline sim::DriveFlashConfig FlashConfig(std::uint32_t size = 2 * 1024 * 1024) {
    sim::DriveFlashConfig config;
    config.chip.id = {static_cast<std::uint8_t>(kFlashId >> 24), static_cast<std::uint8_t>(kFlashId >> 16),
                      static_cast<std::uint8_t>(kFlashId >> 8), static_cast<std::uint8_t>(kFlashId)};
    config.chip.size = size;
    return config;
}

// Deterministic image bytes with an INQUIRY template naming `revision` at 0x20000
// (outside the boot area) when the image reaches that far.
inline std::vector<std::uint8_t> MakeImage(std::uint32_t size, std::uint32_t seed = 1,
                                           const char* revision = "2.10") {
    std::vector<std::uint8_t> image(size);
    std::uint32_t state = seed;
    for (auto& b : image) {
        state = state * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(state >> 16);
    }
    const std::uint32_t at = size > 0x20000 ? 0x20000 : size / 2;
    if (at + ostrel::kInquiryTemplateSize <= size) {
        std::copy(ostrel::kInquiryTemplateHeader.begin(), ostrel::kInquiryTemplateHeader.end(),
                  image.begin() + at);
        std::copy(revision, revision + 4, image.begin() + at + ostrel::kInquiryTemplateRevision);
    }
    return image;
}

class FlashTest : public ::testing::Test {
protected:
    void Start(sim::DriveModel model, sim::DriveFlashConfig config,
               std::vector<sim::DriveFault> faults = {}) {
        model.faults = std::move(faults);
        sim::DriveSetup setup;
        setup.letter = 'D';
        setup.model = std::move(model);
        drive = &sim::AddDrive(machine, std::move(setup));
        flash = std::make_shared<sim::DriveFlash>(config);
        drive->Commands().State().flash = flash;
        machine.PowerOn();
        ostrel::OSInfo::LookUpIsWow64Process();
        device = std::make_unique<ostrel::AtapiDevice>();
        ASSERT_TRUE(device->SelectDrive(0));
        device->BlockSize = 4096;
        start = machine.Log().OfKind("cdb").size();
    }

    // The command blocks sent since Start, as "3B 05 01 ..." texts.
    std::vector<std::string> Cdbs() {
        std::vector<std::string> out;
        const auto events = machine.Log().OfKind("cdb");
        for (std::size_t i = start; i < events.size(); ++i) {
            out.push_back(events[i]["cdb"].get<std::string>());
        }
        return out;
    }
    std::size_t Count(const std::string& prefix) {
        std::size_t n = 0;
        for (const auto& cdb : Cdbs()) {
            n += cdb.rfind(prefix, 0) == 0 ? 1 : 0;
        }
        return n;
    }
    // Whether the flash holds `image` at [first, last], byte for byte.
    bool FlashHolds(const std::vector<std::uint8_t>& image, std::uint32_t first, std::uint32_t last) const {
        const auto cells = flash->Chip().Contents();
        return std::equal(image.begin() + first, image.begin() + last + 1, cells.begin() + first);
    }

    sim::Machine machine;
    sim::Drive* drive = nullptr;
    std::shared_ptr<sim::DriveFlash> flash;
    std::unique_ptr<ostrel::AtapiDevice> device;
    std::size_t start = 0;
};

} // namespace flashtest
