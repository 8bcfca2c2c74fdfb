#include "sim/setup/final_state.h"

#include <cstdio>

#include "sim/bus/pci_space.h"
#include "sim/core/machine.h"
#include "sim/devices/device_tree.h"
#include "sim/drive/drive.h"
#include "sim/drive/drive_flash.h"

namespace sim {

namespace {

// Whether the flash holds `image` from address 0 on. The areas the drive protects are
// left out: a commit without the boot area keeps the drive's own bytes there.
bool Holds(const FlashChip& chip, const std::vector<std::uint8_t>& image) {
    if (image.empty() || image.size() > chip.Size()) {
        return false;
    }
    const auto cells = chip.Contents();
    for (std::uint32_t a = 0; a < image.size(); ++a) {
        if (cells[a] != image[a] && !chip.IsProtected(a)) {
            return false;
        }
    }
    return true;
}

void LogDrives(Machine& machine, const char* kind, const std::vector<KnownImage>& images) {
    for (const auto& drive : Drives(machine).All()) {
        const DriveCommandSet& commands = drive->Commands();
        const DriveModel& model = commands.Model();
        EventLog::Fields fields = {{"drive", drive->Name()},
                                   {"vendor", model.vendor},
                                   {"product", model.product},
                                   {"revision", commands.State().flashRevision.value_or(model.revision)}};
        if (const auto& flash = commands.State().flash) {
            fields["flash"] = ContentHash(flash->Chip().Contents());
            if (!images.empty()) {
                fields["image"] = nullptr;
                for (const KnownImage& image : images) {
                    if (Holds(flash->Chip(), image.bytes)) {
                        fields["image"] = image.name;
                        break;
                    }
                }
            }
        }
        machine.Log().Add(kind, fields);
    }
}

std::string Hex(std::uint32_t value) {
    char text[12];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

// What the kernel-driver engine changes around a flash: the CD-ROM devices (present or
// stopped) and the SiS IDE controller's timing registers.
void LogSystem(Machine& machine, const char* kind) {
    EventLog::Fields fields = EventLog::Fields::object();
    auto cdroms = EventLog::Fields::array();
    for (const DevNode& node : Devices(machine).Nodes()) {
        if (node.letter != 0) {
            cdroms.push_back({{"id", node.instanceId}, {"present", node.present}});
        }
    }
    if (!cdroms.empty()) {
        fields["cdroms"] = cdroms;
    }
    if (auto* handler = dynamic_cast<PciSpace*>(Ports(machine).HandlerOf(PciSpace::kAddressPort))) {
        if (const std::uint32_t sis = handler->SisAddress(); sis != 0) {
            fields["timing40"] = Hex(handler->Read(sis | 0x40));
            fields["timing44"] = Hex(handler->Read(sis | 0x44));
        }
    }
    if (!fields.empty()) {
        machine.Log().Add(kind, fields);
    }
}

} // namespace

void LogInitialState(Machine& machine, const std::vector<KnownImage>& images) {
    LogDrives(machine, "drive-initial", images);
    LogSystem(machine, "system-initial");
}

void LogFinalState(Machine& machine, int exitCode, const std::vector<KnownImage>& images) {
    machine.Log().Add("exit", {{"code", exitCode}});
    LogDrives(machine, "drive-final", images);
    LogSystem(machine, "system-final");
}

} // namespace sim
