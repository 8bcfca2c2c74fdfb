// Small valid package builds for tests; each test changes what it looks at.
#pragma once

#include <string>
#include <vector>

#include "package/package_writer.h"

namespace ostrel::test {

// Builds a fresh value on each call, so a test can change fields without affecting another; the
// single slot carries a 65536-byte patterned image.
inline PackageBuild SmallBuild() {
    PackageBuild build;
    build.AuthorTag = "[TEST BUILD 0000001]";
    build.ToolVersion = "v2.10.3";
    build.ContactText = "test@ostrel.ex";
    build.WindowTitle = "Test Updater";
    build.BuildDate = "2026/02/01";
    build.BuildMachineId = "TEST-MACHINE-0001";
    build.DriveName = "ACME DVD-RW X1";
    build.OptionString = "0010010011001101000000000000000";
    SlotBuild slot;
    slot.Image.resize(65536);
    for (std::size_t i = 0; i < slot.Image.size(); ++i) {
        slot.Image[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    slot.NewRevision = "AB1D";
    // The drive entry's second string equals the slot's NewRevision.
    slot.Drives = {{"AB1A", "AB1D", "ACME", "DVD-RW X1"}};
    build.Slots.push_back(slot);
    return build;
}

} // namespace ostrel::test
