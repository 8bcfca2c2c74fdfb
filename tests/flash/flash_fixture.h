// A machine with one simulated drive whose flash the tests write through AtapiDevice,
// and helpers to read the drive's command trace and flash (support/flash_rig.h).
#pragma once

#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "device/os_info.h"
#include "payload/firmware_layout.h"
#include "support/flash_rig.h"

namespace flashtest {

using testrig::FlashConfig;
using testrig::kFlashId;
using testrig::MakeImage;
using testrig::Model;

class FlashTest : public ::testing::Test, protected testrig::FlashRig {
protected:
    // Adds the drive with `faults` (reached through ASPI on a 9x machine with `viaAspi`) and
    // opens it with 4 KiB blocks.
    void Start(sim::DriveModel model, sim::DriveFlashConfig config, std::vector<sim::DriveFault> faults = {},
               bool viaAspi = false) {
        model.faults = std::move(faults);
        AddDrive(std::move(model), config, viaAspi);
        ASSERT_TRUE(Open(4096));
    }
};

} // namespace flashtest
