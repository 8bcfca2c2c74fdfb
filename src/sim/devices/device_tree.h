// The simulated device manager's tree: present devices with their class, driver key,
// instance id and registry properties, the I/O ranges allocated to them, and the CD-ROM
// devices that stand for the machine's drives. Removing a CD-ROM device takes its drive
// letter and pass-through device away; re-enumerating its controller brings them back.
// The program reaches the tree through "setupapi.dll" and "cfgmgr32.dll" only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/core/machine.h"
#include "win/setupapi.h"

namespace sim {

struct DevNode {
    win::DWORD devInst = 0;
    std::string instanceId;
    std::string classGuid; // "{4D36E96A-E325-11CE-BFC1-08002BE10318}"
    std::string driverKey; // class GUID, a backslash and a four-digit instance number
    std::string description;
    std::string enumerator;
    std::string physicalObject;
    std::string location;
    std::vector<std::string> hardwareIds;
    std::vector<std::string> compatibleIds;
    std::string friendlyName;
    win::DWORD uiNumber = 0;
    win::DWORD address = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> io; // allocated ranges, inclusive
    win::DWORD parent = 0;                                   // 0: the root
    bool present = true;
    bool refusesReenumerate = false; // fault: CM_Reenumerate_DevNode fails on it
    bool stopNeedsRestart = false;   // fault: a stop takes effect only after a restart (DI_NEEDREBOOT)
    win::DWORD installFlags = 0;     // what SetupDiGetDeviceInstallParamsA reports
    // A CD-ROM device: the drive letter and the pass-through device it carries.
    char letter = 0;
    std::shared_ptr<DeviceNode> passThrough;
};

class DeviceTree : public DeviceNode {
public:
    explicit DeviceTree(Machine& machine) : machine_(machine) {}

    win::DWORD OpenError(win::DWORD) override { return win::ERROR_FILE_NOT_FOUND; }
    win::BOOL IoControl(win::DWORD, void*, win::DWORD, void*, win::DWORD, win::DWORD*,
                        win::DWORD& error) override {
        error = win::ERROR_INVALID_FUNCTION;
        return win::FALSE;
    }

    // Adds a node (its devInst and driver key are given here) and returns it.
    DevNode& Add(DevNode node);
    DevNode* ByInst(win::DWORD devInst);
    DevNode* ById(const std::string& instanceId);
    std::vector<DevNode>& Nodes() { return nodes_; }

    // A CD-ROM device leaves: its letter and pass-through device go with it.
    void Remove(DevNode& node, const char* how);
    // The node's removed children come back.
    void Reenumerate(DevNode& node);
    // A stopped (removed) CD-ROM device starts again, with its letter.
    void Start(DevNode& node);
    // Every CD-ROM device that is present leaves ("stop"); Start brings each back.
    std::vector<win::DWORD> StopCdroms();

    // Device information sets by handle.
    struct InfoSet {
        std::vector<win::DWORD> members;
        std::map<win::DWORD, win::SP_PROPCHANGE_PARAMS> params;
    };
    win::HDEVINFO NewSet(InfoSet set);
    InfoSet* Set(win::HDEVINFO handle);
    bool DestroySet(win::HDEVINFO handle);
    // Sets made and not yet destroyed (a program that never destroys its lists leaks them).
    std::size_t OpenSets() const { return sets_.size(); }

    Machine& Owner() { return machine_; }

private:
    Machine& machine_;
    std::vector<DevNode> nodes_;
    std::map<std::uintptr_t, InfoSet> sets_;
    std::uintptr_t nextSet_ = 0x00D10000;
    std::map<std::string, int> instances_; // per class, for the driver keys
};

// The machine's device tree with its two modules, made on first use.
DeviceTree& Devices(Machine& machine);
// Reads the "devices" section of a machine description; throws ConfigError.
void ConfigureDevices(Machine& machine, const nlohmann::json& devices, const std::string& source);

// Class GUIDs as text.
std::string GuidText(const win::GUID& guid);
bool ParseGuid(const std::string& text, win::GUID& guid);

} // namespace sim
