/*
 * Keeps a machine's drives in a device node that is created on first use, and defines the ASPI
 * module at that moment. AddDrive names a drive, stores it in that bay, and registers the actions
 * a person can take on it. A drive with a letter also gets a pass-through device and a CD-ROM
 * letter. Lookups scan the bay in insertion order and return the first match. MachineDriveHost
 * connects a drive to the machine's clock and event log.
 */
#include "sim/drive/drive.h"

#include <algorithm>

#include "sim/drive/aspi.h"
#include "sim/drive/drive_pass_through.h"

namespace sim {

namespace {
constexpr const char* kBayName = "sim:drive-bay";
} // namespace

// Every callback captures `machine` by reference, so the machine must outlive the returned host.
DriveHost MachineDriveHost(Machine& machine) {
    return {[&machine] { return machine.Clock().Now(); }, [&machine](Time t) { machine.Clock().SleepFor(t); },
            [&machine](const std::string& kind, const nlohmann::ordered_json& fields) {
                machine.Log().Add(kind, fields);
            },
            [&machine](const std::string& kind, std::function<void(nlohmann::ordered_json&)> build) {
                machine.Log().AddLater(kind, std::move(build));
            }};
}

// AddDrive does not reject duplicate names, so a later drive with a name already in use is never
// found here.
Drive* DriveBay::Find(const std::string& name) {
    for (auto& drive : drives_) {
        if (drive->Name() == name) {
            return drive.get();
        }
    }
    return nullptr;
}

// Drives without an ASPI address are skipped, and the address's `path` is not compared.
Drive* DriveBay::AtAspi(int adapter, int target, int lun) {
    for (auto& drive : drives_) {
        const auto& at = drive->Setup().aspi;
        if (at && at->port == adapter && at->target == target && at->lun == lun) {
            return drive.get();
        }
    }
    return nullptr;
}

// A value of 0 or more overrides the count. Otherwise, drives at ports 0 and 2 give 3, and a bay
// with no ASPI drive gives 1.
int DriveBay::AspiAdapterCount() const {
    if (aspiAdapters >= 0) {
        return aspiAdapters;
    }
    int count = 1;
    for (const auto& drive : drives_) {
        if (drive->Setup().aspi) {
            count = std::max(count, drive->Setup().aspi->port + 1);
        }
    }
    return count;
}

// DefineAspiModule runs only on the call that creates the bay.
DriveBay& Drives(Machine& machine) {
    auto bay = std::dynamic_pointer_cast<DriveBay>(machine.FindDevice(kBayName));
    if (!bay) {
        bay = std::make_shared<DriveBay>();
        machine.AddDevice(kBayName, bay);
        DefineAspiModule(machine);
    }
    return *bay;
}

Drive& AddDrive(Machine& machine, DriveSetup setup) {
    // Default names: letter 'D' gives "D:", ASPI port 0 target 1 lun 0 gives "ha0 t1 l0", and
    // otherwise the bay's current size is used, e.g. "drive2" when two drives are already there.
    if (setup.name.empty()) {
        if (setup.letter != 0) {
            setup.name = std::string(1, setup.letter) + ":";
        } else if (setup.aspi) {
            setup.name = "ha" + std::to_string(setup.aspi->port) + " t" + std::to_string(setup.aspi->target) +
                         " l" + std::to_string(setup.aspi->lun);
        } else {
            setup.name = "drive" + std::to_string(Drives(machine).All().size());
        }
    }
    auto drive = std::make_shared<Drive>(MachineDriveHost(machine), std::move(setup));
    Drives(machine).All().push_back(drive);
    machine.AddHandsOn(drive->Name(),
                       [&machine, weak = std::weak_ptr<Drive>(drive)](const std::string& deed) {
                           const auto d = weak.lock();
                           if (!d) {
                               return false;
                           }
                           const Time now = machine.Clock().Now();
                           if (deed == "remove-disc") {
                               d->Commands().TakeDiscOut(now);
                               return true;
                           }
                           if (deed == "push-tray-in") {
                               d->Commands().CloseTray(now);
                               return true;
                           }
                           return false;
                       });
    // The device name for letter 'D' is "\\.\D:".
    if (const char letter = drive->Setup().letter; letter != 0) {
        machine.AddDevice(std::string("\\\\.\\") + letter + ":",
                          std::make_shared<DrivePassThrough>(machine, drive));
        machine.SetDriveLetter(letter, win::DRIVE_CDROM);
    }
    return *drive;
}

} // namespace sim
