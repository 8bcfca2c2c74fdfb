/*
 * Keeps the simulated device manager's tree of nodes. Add appends nodes, numbering each by
 * position and giving it a per-class driver key; ByInst and ById find them. Remove, Reenumerate,
 * Start and StopCdroms flip a node's present flag, log the change, and for a node with a drive
 * letter take away or restore the machine's "\\.\X:" device and that letter's drive type. NewSet,
 * Set and DestroySet keep device information sets under handle values. Devices makes one tree per
 * machine on first use, and ConfigureDevices fills it from a JSON array, throwing ConfigError at
 * the first bad entry.
 */
#include "sim/devices/device_tree.h"

#include <cctype>
#include <cstdio>
#include <set>

#include "sim/drive/drive.h"
#include "sim/os/files.h"

namespace sim {

// Called by Devices only when it creates and registers a new tree.
void DefineDeviceModules(Machine& machine); // device_modules.cpp

namespace {

// The name the tree is registered under among the machine's devices; Devices looks it up so each
// machine keeps a single tree.
constexpr const char* kTreeName = "sim:device-tree";

// Short names accepted in a device's "class" field, each mapped to the GUID text stored in
// classGuid; StopCdroms matches nodes against the "cdrom" entry.
const std::map<std::string, std::string> kClasses = {
    {"hdc", "{4D36E96A-E325-11CE-BFC1-08002BE10318}"},
    {"scsi", "{4D36E97B-E325-11CE-BFC1-08002BE10318}"},
    {"cdrom", "{4D36E965-E325-11CE-BFC1-08002BE10318}"},
};

} // namespace

std::string GuidText(const win::GUID& g) {
    // The formatted GUID is 38 characters (two braces, 32 hex digits, four dashes), so 40 leaves
    // room for the terminator.
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
                  g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

bool ParseGuid(const std::string& text, win::GUID& guid) {
    unsigned d1 = 0, d2 = 0, d3 = 0, b[8] = {};
    char end = 0;
    // The trailing %c only converts when characters follow the closing brace, making the count 12,
    // so text with anything after "}" is refused.
    if (std::sscanf(text.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}%c", &d1, &d2, &d3, &b[0], &b[1],
                    &b[2], &b[3], &b[4], &b[5], &b[6], &b[7], &end) != 11) {
        return false;
    }
    guid.Data1 = d1;
    guid.Data2 = static_cast<win::WORD>(d2);
    guid.Data3 = static_cast<win::WORD>(d3);
    for (int i = 0; i < 8; ++i) {
        guid.Data4[i] = static_cast<win::BYTE>(b[i]);
    }
    return true;
}

// devInst is the node's index plus one, so ByInst indexes directly and 0 stays free to mean the
// root in parent. The class counter is post-incremented, so a class's first node gets "\0000" and
// its second "\0001". The returned reference, like pointers from ByInst and ById, is invalidated
// when a later Add makes nodes_ reallocate.
DevNode& DeviceTree::Add(DevNode node) {
    node.devInst = static_cast<win::DWORD>(nodes_.size() + 1);
    char number[8];
    std::snprintf(number, sizeof number, "%04d", instances_[node.classGuid]++);
    node.driverKey = node.classGuid + "\\" + number;
    nodes_.push_back(std::move(node));
    return nodes_.back();
}

DevNode* DeviceTree::ByInst(win::DWORD devInst) {
    // 0 is the root and has no node; numbers past the end belong to no node.
    if (devInst == 0 || devInst > nodes_.size()) {
        return nullptr;
    }
    return &nodes_[devInst - 1];
}

// Linear search that upper-cases both sides, so instance ids match case-insensitively.
DevNode* DeviceTree::ById(const std::string& instanceId) {
    for (auto& node : nodes_) {
        if (UpperCase(node.instanceId) == UpperCase(instanceId)) {
            return &node;
        }
    }
    return nullptr;
}

void DeviceTree::Remove(DevNode& node, const char* how) {
    // Returning early for an absent node keeps a second Remove from overwriting the saved
    // passThrough with the null device registered below.
    if (!node.present) {
        return;
    }
    node.present = false;
    if (node.letter != 0) {
        // The current device is saved before it is replaced, so Reenumerate or Start can put the
        // same object back.
        node.passThrough = machine_.FindDevice(std::string("\\\\.\\") + node.letter + ":");
        machine_.AddDevice(std::string("\\\\.\\") + node.letter + ":", nullptr);
        machine_.SetDriveLetter(node.letter, win::DRIVE_NO_ROOT_DIR);
    }
    machine_.Log().Add("device-remove", {{"id", node.instanceId}, {"how", how}});
}

// Visits only direct children of the given node (parent equals its devInst) that are absent, and
// restores lettered ones as CD-ROM drives.
void DeviceTree::Reenumerate(DevNode& parent) {
    for (auto& node : nodes_) {
        if (node.parent != parent.devInst || node.present) {
            continue;
        }
        node.present = true;
        if (node.letter != 0) {
            machine_.AddDevice(std::string("\\\\.\\") + node.letter + ":", node.passThrough);
            machine_.SetDriveLetter(node.letter, win::DRIVE_CDROM);
        }
        machine_.Log().Add("device-arrive", {{"id", node.instanceId}});
    }
}

// Same restore as Reenumerate but for one node, logged as "device-start"; a present node is left
// alone.
void DeviceTree::Start(DevNode& node) {
    if (node.present) {
        return;
    }
    node.present = true;
    if (node.letter != 0) {
        machine_.AddDevice(std::string("\\\\.\\") + node.letter + ":", node.passThrough);
        machine_.SetDriveLetter(node.letter, win::DRIVE_CDROM);
    }
    machine_.Log().Add("device-start", {{"id", node.instanceId}});
}

// The returned devInsts let the caller Start each stopped device later; nodes already absent are
// skipped and not returned.
std::vector<win::DWORD> DeviceTree::StopCdroms() {
    std::vector<win::DWORD> stopped;
    for (auto& node : nodes_) {
        if (node.present && node.classGuid == kClasses.at("cdrom")) {
            Remove(node, "stop");
            stopped.push_back(node.devInst);
        }
    }
    return stopped;
}

win::HDEVINFO DeviceTree::NewSet(InfoSet set) {
    // Handles start at 0x00D10000 and step by 0x10, so they are never 0 and are not reused within
    // one tree; the value is only a map key cast to a handle, not a pointer.
    const std::uintptr_t handle = nextSet_;
    nextSet_ += 0x10;
    sets_[handle] = std::move(set);
    return reinterpret_cast<win::HDEVINFO>(handle);
}

DeviceTree::InfoSet* DeviceTree::Set(win::HDEVINFO handle) {
    auto it = sets_.find(reinterpret_cast<std::uintptr_t>(handle));
    // Unknown or destroyed handles give nullptr.
    return it == sets_.end() ? nullptr : &it->second;
}

bool DeviceTree::DestroySet(win::HDEVINFO handle) {
    // Returns false for an unknown handle, so destroying a set twice reports false the second
    // time.
    return sets_.erase(reinterpret_cast<std::uintptr_t>(handle)) != 0;
}

DeviceTree& Devices(Machine& machine) {
    // The cast yields null both when the name is unregistered and when another kind of device
    // holds it; either way a new tree is registered under the name.
    auto tree = std::dynamic_pointer_cast<DeviceTree>(machine.FindDevice(kTreeName));
    if (!tree) {
        tree = std::make_shared<DeviceTree>(machine);
        machine.AddDevice(kTreeName, tree);
        DefineDeviceModules(machine);
    }
    return *tree;
}

namespace {

[[noreturn]] void Fail(const std::string& source, const std::string& where, const std::string& what) {
    // Messages read as "source: devices[2].id: used twice".
    throw ConfigError(source + ": " + where + ": " + what);
}

std::string Text(const nlohmann::json& d, const std::string& field, const std::string& source,
                 const std::string& where) {
    // Callers check contains before calling, as indexing a const json with a missing key is not
    // allowed.
    if (!d[field].is_string()) {
        Fail(source, where + "." + field, "expected a string");
    }
    const std::string text = d[field].get<std::string>();
    if (text.size() > 200) {
        Fail(source, where + "." + field, "longer than 200 characters");
    }
    return text;
}

std::uint64_t Port(const std::string& text, const std::string& source, const std::string& where) {
    unsigned value = 0;
    char end = 0;
    // Only "0x" followed by hex digits filling the text is accepted; a trailing character makes
    // the count 2. "0x170" gives 368, while "0x10000" is refused for exceeding 0xFFFF.
    if (std::sscanf(text.c_str(), "0x%x%c", &value, &end) != 1 || value > 0xFFFF) {
        Fail(source, where, "expected ports as \"0x170\" or \"0x170-0x177\"");
    }
    return value;
}

} // namespace

void ConfigureDevices(Machine& machine, const nlohmann::json& devices, const std::string& source) {
    // Entries are added one by one, so a failure leaves the earlier entries in the tree.
    DeviceTree& tree = Devices(machine);
    if (!devices.is_array()) {
        Fail(source, "devices", "expected an array of devices");
    }
    const std::set<std::string> keys = {
        "id",       "class",   "description",    "friendlyName",       "location",
        "io",       "parent",  "drive",          "hardwareIds",        "enumerator",
        "uiNumber", "address", "physicalObject", "refusesReenumerate", "stopNeedsRestart"};
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const std::string where = "devices[" + std::to_string(i) + "]";
        const auto& d = devices[i];
        if (!d.is_object()) {
            Fail(source, where, "expected an object");
        }
        for (const auto& [key, value] : d.items()) {
            if (!keys.contains(key)) {
                Fail(source, where + "." + key, "unknown field");
            }
        }
        DevNode node;
        if (!d.contains("id")) {
            Fail(source, where + ".id", "missing");
        }
        node.instanceId = Text(d, "id", source, where);
        // Duplicates are found case-insensitively, since ById upper-cases.
        if (tree.ById(node.instanceId) != nullptr) {
            Fail(source, where + ".id", "used twice");
        }
        const std::string cls = d.contains("class") ? Text(d, "class", source, where) : "hdc";
        win::GUID guid{};
        if (kClasses.contains(cls)) {
            node.classGuid = kClasses.at(cls);
        } else if (ParseGuid(cls, guid)) {
            node.classGuid = GuidText(guid);
        } else {
            Fail(source, where + ".class", "expected \"hdc\", \"scsi\", \"cdrom\" or a class GUID in braces");
        }
        // For "IDE\CdRomX\5&1" the default enumerator is "IDE"; with no backslash, npos keeps the
        // whole id.
        const std::size_t slash = node.instanceId.find('\\');
        node.enumerator = d.contains("enumerator") ? Text(d, "enumerator", source, where)
                                                   : node.instanceId.substr(0, slash);
        node.description =
            d.contains("description") ? Text(d, "description", source, where) : cls + " device";
        if (d.contains("friendlyName")) {
            node.friendlyName = Text(d, "friendlyName", source, where);
        }
        if (d.contains("location")) {
            node.location = Text(d, "location", source, where);
        }
        if (d.contains("physicalObject")) {
            node.physicalObject = Text(d, "physicalObject", source, where);
        } else {
            // The default takes the entry's 1-based position, so the third entry gets "\Device\3".
            node.physicalObject = "\\Device\\" + std::to_string(i + 1);
        }
        if (d.contains("hardwareIds")) {
            for (const auto& id : d["hardwareIds"]) {
                if (!id.is_string()) {
                    Fail(source, where + ".hardwareIds", "expected an array of strings");
                }
                node.hardwareIds.push_back(id.get<std::string>());
            }
        } else {
            // Defaults to the id up to its last backslash: "IDE\CdRomX\5&1" gives "IDE\CdRomX".
            node.hardwareIds.push_back(node.instanceId.substr(0, node.instanceId.rfind('\\')));
        }
        for (const char* field : {"uiNumber", "address"}) {
            if (d.contains(field)) {
                // Negative and fractional numbers fail is_number_unsigned; larger values fail the
                // 32-bit bound.
                if (!d[field].is_number_unsigned() || d[field].get<std::uint64_t>() > 0xFFFFFFFF) {
                    Fail(source, where + "." + field, "expected a 32-bit number");
                }
                (std::string(field) == "uiNumber" ? node.uiNumber : node.address) =
                    d[field].get<win::DWORD>();
            }
        }
        if (d.contains("io")) {
            if (!d["io"].is_array()) {
                Fail(source, where + ".io", "expected an array of port ranges");
            }
            for (const auto& range : d["io"]) {
                if (!range.is_string()) {
                    Fail(source, where + ".io", "expected ports as \"0x170\" or \"0x170-0x177\"");
                }
                const std::string text = range.get<std::string>();
                const std::size_t dash = text.find('-');
                // "0x170-0x177" gives 0x170 to 0x177 inclusive; "0x1F0" alone gives first and last
                // both 0x1F0.
                const std::uint64_t first = Port(text.substr(0, dash), source, where + ".io");
                const std::uint64_t last =
                    dash == std::string::npos ? first : Port(text.substr(dash + 1), source, where + ".io");
                if (last < first) {
                    Fail(source, where + ".io", "a range ends before it starts");
                }
                node.io.emplace_back(first, last);
            }
        }
        if (d.contains("refusesReenumerate")) {
            if (!d["refusesReenumerate"].is_boolean()) {
                Fail(source, where + ".refusesReenumerate", "expected true or false");
            }
            node.refusesReenumerate = d["refusesReenumerate"].get<bool>();
        }
        if (d.contains("stopNeedsRestart")) {
            if (!d["stopNeedsRestart"].is_boolean()) {
                Fail(source, where + ".stopNeedsRestart", "expected true or false");
            }
            node.stopNeedsRestart = d["stopNeedsRestart"].get<bool>();
        }
        if (d.contains("parent")) {
            // Only nodes already added can be found, so a parent must come earlier in the array.
            const DevNode* parent = tree.ById(Text(d, "parent", source, where));
            if (parent == nullptr) {
                Fail(source, where + ".parent", "not an earlier device's id");
            }
            node.parent = parent->devInst;
        }
        if (d.contains("drive")) {
            const Drive* drive = Drives(machine).Find(Text(d, "drive", source, where));
            if (drive == nullptr) {
                Fail(source, where + ".drive", "not a drive of this machine");
            }
            // The node's letter is what Remove and Start act on, so a drive without one is
            // refused.
            if (drive->Setup().letter == 0) {
                Fail(source, where + ".drive", "a CD-ROM device needs a drive with a letter");
            }
            node.letter = drive->Setup().letter;
            if (!d.contains("friendlyName")) {
                const auto& model = drive->Setup().model;
                node.friendlyName = model.vendor + " " + model.product;
            }
        }
        // Add gives the node its devInst and driver key.
        tree.Add(std::move(node));
    }
}

} // namespace sim
