// A simulated PC with one drive at D: whose flash chip the program writes through its own
// ATAPI device. The flash tests, the fault matrix, the drive-answers fuzz target and the
// flash benchmark all set their drive up this way. It holds no test framework, so that the
// fuzz target and the benchmark can link it as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/atapi_device.h"
#include "sim/core/machine.h"
#include "sim/drive/drive.h"
#include "sim/drive/drive_flash.h"

namespace testrig {

constexpr std::uint32_t kFlashId = 0xC2140021; // ProfileTable row 95: a chip the profile table knows

// A drive model with the extended inquiry block carrying `flags`.
sim::DriveModel Model(std::uint8_t flags, std::uint32_t flashId = kFlashId);

// A flash chip of `size` bytes that answers with kFlashId.
sim::DriveFlashConfig FlashConfig(std::uint32_t size = 2 * 1024 * 1024);

// Where MakeImage puts the INQUIRY template of an image of `size` bytes: at 0x20000
// (outside the boot area) when the image reaches that far, else in its middle.
std::uint32_t TemplateAddress(std::uint32_t size);

// Deterministic image bytes with an INQUIRY template naming `revision` at
// TemplateAddress(size), when the template fits.
std::vector<std::uint8_t> MakeImage(std::uint32_t size, std::uint32_t seed = 1,
                                    const char* revision = "2.10");

struct FlashRig {
    // Adds the drive at D: with `model` and a flash chip as `config` describes. The
    // machine stays off, so that the drive can still be changed before Open. With `viaAspi`
    // the machine is of the 9x family and the drive is reached through ASPI (host adapter 0,
    // target 1).
    void AddDrive(sim::DriveModel model, const sim::DriveFlashConfig& config, bool viaAspi = false);
    // Switches the machine on, lets the program's device find the drives, selects the first
    // and sets its block size. False when the drive could not be selected.
    bool Open(std::int32_t blockSize);

    // The command blocks the drive received since Open, as "3B 05 01 ..." texts.
    std::vector<std::string> Cdbs();
    // How many of them start with `prefix`.
    std::size_t Count(const std::string& prefix);
    // Whether the flash holds `image` at [first, last], byte for byte.
    bool FlashHolds(const std::vector<std::uint8_t>& image, std::uint32_t first, std::uint32_t last) const;

    sim::Machine machine;
    sim::Drive* drive = nullptr;
    std::shared_ptr<sim::DriveFlash> flash;
    std::unique_ptr<ostrel::AtapiDevice> device;
    std::size_t start = 0; // "cdb" events in the log when Open returned
};

} // namespace testrig
