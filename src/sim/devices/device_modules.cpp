// "setupapi.dll" and "cfgmgr32.dll" of the simulated PC: the functions the program binds,
// answering from the machine's device tree with the system's results and error codes.
#include <algorithm>
#include <cstring>

#include "sim/devices/device_tree.h"
#include "sim/os/files.h"
#include "sim/os/modules.h"
#include "sim/os/security.h"
#include "win/api.h"

namespace sim {

namespace {

// The only class and interface pair that interface enumeration accepts. SetupDiGetClassDevsA
// compares GuidText's output with these strings as text, so their spelling must match what
// GuidText produces exactly.
constexpr const char* kCdromClass = "{4D36E965-E325-11CE-BFC1-08002BE10318}";
constexpr const char* kCdromInterface = "{53F56308-B6BF-11D0-94F2-00A0C91EFB8B}";
// The setupapi functions report these codes through SetLastError, while the cfgmgr32 ones below
// return CONFIGRET values directly.
constexpr win::DWORD kErrorInvalidData = 13;
constexpr win::DWORD kErrorInvalidUserBuffer = 1784;
constexpr win::DWORD kErrorCallNotImplemented = 120;
constexpr win::CONFIGRET kCrInvalidDevnode = 0x05;
constexpr win::CONFIGRET kCrInvalidFlag = 0x04;
constexpr win::CONFIGRET kCrNoSuchValue = 0x25;
constexpr win::CONFIGRET kCrFailure = 0x13;
// CM_Get_DevNode_Status reports both flags together for every present node.
constexpr win::ULONG kDnStarted = 0x00000008;
constexpr win::ULONG kDnDriverLoaded = 0x00000002;
// Handles of logical configurations and resource descriptors: the node and the range.
constexpr win::ULONG_PTR kConfTag = 0x40000000;

// Each entry point reaches the machine through here. The cast on a reference throws std::bad_cast
// when the active system is not a Machine, so these functions work only inside the simulated PC.
Machine& M() {
    return dynamic_cast<Machine&>(win::Active());
}

// Looked up afresh on each call rather than cached, so the functions always see the tree of the
// machine active at that moment.
DeviceTree& Tree() {
    return Devices(M());
}

using BOOL = win::BOOL;

// Lets a setupapi function set the error and return FALSE in one statement.
BOOL Fail(win::DWORD error) {
    win::SetLastError(error);
    return win::FALSE;
}

// The 9x family has no security; on the NT family changing devices takes administrator rights.
bool DeviceChangeAllowed(Machine& machine) {
    // Any platform other than the NT family is always allowed. Both SetupDiCallClassInstaller and
    // CM_Reenumerate_DevNode check this before they change anything.
    return machine.Facts().platformId != win::VER_PLATFORM_WIN32_NT || machine.Users().HasAdminRights();
}

// The value of a registry property: text, multi-text or a number; false when the device has none.
bool Property(const DevNode& node, win::DWORD property, std::vector<std::uint8_t>& value, win::DWORD& type) {
    // An empty string counts as no property at all, so a node with a blank description fails the
    // query. The terminating zero is part of the value: "CD" gives 3 bytes.
    auto text = [&](const std::string& t) {
        if (t.empty()) {
            return false;
        }
        value.assign(t.begin(), t.end());
        value.push_back(0);
        type = win::REG_SZ;
        return true;
    };
    // Each string keeps its own zero and one more zero closes the list: {"A", "BC"} gives
    // A\0BC\0\0, 6 bytes. An empty list counts as no property.
    auto multi = [&](const std::vector<std::string>& list) {
        if (list.empty()) {
            return false;
        }
        value.clear();
        for (const auto& t : list) {
            value.insert(value.end(), t.begin(), t.end());
            value.push_back(0);
        }
        value.push_back(0);
        type = 7; // REG_MULTI_SZ
        return true;
    };
    // A number always succeeds, even when it is 0. Its 4 bytes are copied in host byte order.
    auto number = [&](win::DWORD n) {
        value.resize(4);
        std::memcpy(value.data(), &n, 4);
        type = win::REG_DWORD;
        return true;
    };
    switch (property) {
    case win::SPDRP_DEVICEDESC:
        return text(node.description);
    case win::SPDRP_HARDWAREID:
        return multi(node.hardwareIds);
    case win::SPDRP_COMPATIBLEIDS:
        return multi(node.compatibleIds);
    case win::SPDRP_DRIVER:
        return text(node.driverKey);
    case win::SPDRP_FRIENDLYNAME:
        return text(node.friendlyName);
    case win::SPDRP_LOCATION_INFORMATION:
        return text(node.location);
    case win::SPDRP_PHYSICAL_DEVICE_OBJECT_NAME:
        return text(node.physicalObject);
    case win::SPDRP_UI_NUMBER:
        return number(node.uiNumber);
    case win::SPDRP_ENUMERATOR_NAME:
        return text(node.enumerator);
    case win::SPDRP_ADDRESS:
        return number(node.address);
    // Any property not listed here is reported as missing, the same as an empty value.
    default:
        return false;
    }
}

// Checks the handle, the structure size and that the DevInst belongs to this set, in that order. A
// DevInst the tree knows but this set does not list is refused. Each failure has already set the
// last error, so callers just return FALSE. Presence is not checked here, unlike Node below.
DevNode* Member(win::HDEVINFO set, win::SP_DEVINFO_DATA* data) {
    DeviceTree::InfoSet* info = Tree().Set(set);
    if (info == nullptr) {
        win::SetLastError(win::ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (data == nullptr || data->cbSize != sizeof(win::SP_DEVINFO_DATA)) {
        win::SetLastError(win::ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (std::find(info->members.begin(), info->members.end(), data->DevInst) == info->members.end()) {
        win::SetLastError(win::ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return Tree().ByInst(data->DevInst);
}

// setupapi ---------------------------------------------------------------------------

win::HDEVINFO OSTREL_WINAPI SetupDiGetClassDevsA(const win::GUID* classGuid, win::LPCSTR enumerator,
                                                 win::HWND, win::DWORD flags) {
    // Gathers matching DevInsts in the tree's order into a new set. A call without a class,
    // without DIGCF_ALLCLASSES and without DIGCF_DEVICEINTERFACE is refused.
    DeviceTree::InfoSet set;
    const bool interfaces = (flags & win::DIGCF_DEVICEINTERFACE) != 0;
    if (classGuid == nullptr && (flags & win::DIGCF_ALLCLASSES) == 0 && !interfaces) {
        win::SetLastError(win::ERROR_INVALID_PARAMETER);
        return win::INVALID_DEVINFO_HANDLE;
    }
    // Empty when no class is given. In interface mode it then never equals kCdromInterface, so
    // such a call succeeds with an empty set.
    const std::string wanted = classGuid != nullptr ? GuidText(*classGuid) : std::string();
    for (const DevNode& node : Tree().Nodes()) {
        // A node that is not present stays in the set unless DIGCF_PRESENT or interface mode is
        // asked for.
        if (!node.present && (flags & win::DIGCF_PRESENT) != 0) {
            continue;
        }
        if (!node.present && interfaces) {
            continue; // a removed device exposes no interface
        }
        // The enumerator name is compared after upper-casing both sides, so "ide" matches "IDE".
        if (enumerator != nullptr && UpperCase(enumerator) != UpperCase(node.enumerator)) {
            continue;
        }
        if (interfaces) {
            if (wanted != kCdromInterface || node.classGuid != kCdromClass) {
                continue;
            }
        } else if ((flags & win::DIGCF_ALLCLASSES) == 0 && node.classGuid != wanted) {
            continue;
        }
        set.members.push_back(node.devInst);
    }
    // An empty set still gets a handle, so the caller's loop ends at its first
    // SetupDiEnumDeviceInfo call.
    return Tree().NewSet(std::move(set));
}

// Indexes the set's members in the order they were added. An index equal to the count gives
// ERROR_NO_MORE_ITEMS, which ends the usual loop that counts up from 0.
BOOL OSTREL_WINAPI SetupDiEnumDeviceInfo(win::HDEVINFO set, win::DWORD index, win::SP_DEVINFO_DATA* data) {
    DeviceTree::InfoSet* info = Tree().Set(set);
    if (info == nullptr) {
        return Fail(win::ERROR_INVALID_HANDLE);
    }
    if (data == nullptr || data->cbSize != sizeof(win::SP_DEVINFO_DATA)) {
        return Fail(kErrorInvalidUserBuffer);
    }
    if (index >= info->members.size()) {
        return Fail(win::ERROR_NO_MORE_ITEMS);
    }
    const DevNode* node = Tree().ByInst(info->members[index]);
    ParseGuid(node->classGuid, data->ClassGuid);
    data->DevInst = node->devInst;
    data->Reserved = 0;
    // On success the last error is cleared as well.
    win::SetLastError(0);
    return win::TRUE;
}

// The tree reports false for a handle it does not know, and that becomes ERROR_INVALID_HANDLE.
BOOL OSTREL_WINAPI SetupDiDestroyDeviceInfoList(win::HDEVINFO set) {
    if (!Tree().DestroySet(set)) {
        return Fail(win::ERROR_INVALID_HANDLE);
    }
    return win::TRUE;
}

// Size and type are written before the buffer is checked. A first call with a null buffer
// therefore learns the size it needs: a description "CD" sets *required to 3 and fails with
// ERROR_INSUFFICIENT_BUFFER.
BOOL OSTREL_WINAPI SetupDiGetDeviceRegistryPropertyA(win::HDEVINFO set, win::SP_DEVINFO_DATA* data,
                                                     win::DWORD property, win::DWORD* type, win::BYTE* buffer,
                                                     win::DWORD size, win::DWORD* required) {
    const DevNode* node = Member(set, data);
    if (node == nullptr) {
        return win::FALSE;
    }
    std::vector<std::uint8_t> value;
    win::DWORD valueType = 0;
    // A property that is missing or empty fails with ERROR_INVALID_DATA before *required or *type
    // are touched.
    if (!Property(*node, property, value, valueType)) {
        return Fail(kErrorInvalidData);
    }
    if (required != nullptr) {
        *required = static_cast<win::DWORD>(value.size());
    }
    if (type != nullptr) {
        *type = valueType;
    }
    if (buffer == nullptr || size < value.size()) {
        return Fail(win::ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(buffer, value.data(), value.size());
    return win::TRUE;
}

// The size needed counts the terminating zero, and the copy includes it. For "ID" the call needs
// 3; a size of 2 fails and reports 3.
BOOL OSTREL_WINAPI SetupDiGetDeviceInstanceIdA(win::HDEVINFO set, win::SP_DEVINFO_DATA* data, win::LPSTR id,
                                               win::DWORD size, win::DWORD* required) {
    const DevNode* node = Member(set, data);
    if (node == nullptr) {
        return win::FALSE;
    }
    const auto needed = static_cast<win::DWORD>(node->instanceId.size() + 1);
    if (required != nullptr) {
        *required = needed;
    }
    if (id == nullptr || size < needed) {
        return Fail(win::ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(id, node->instanceId.c_str(), needed);
    return win::TRUE;
}

// Stores the property-change request that SetupDiCallClassInstaller will act on. Only
// DIF_PROPERTYCHANGE is accepted, and the size must be that of the whole SP_PROPCHANGE_PARAMS,
// whose first member is the header.
BOOL OSTREL_WINAPI SetupDiSetClassInstallParamsA(win::HDEVINFO set, win::SP_DEVINFO_DATA* data,
                                                 win::SP_CLASSINSTALL_HEADER* params, win::DWORD size) {
    const DevNode* node = Member(set, data);
    if (node == nullptr) {
        return win::FALSE;
    }
    if (params == nullptr || params->cbSize != sizeof(win::SP_CLASSINSTALL_HEADER) ||
        params->InstallFunction != win::DIF_PROPERTYCHANGE || size != sizeof(win::SP_PROPCHANGE_PARAMS)) {
        return Fail(win::ERROR_INVALID_PARAMETER);
    }
    win::SP_PROPCHANGE_PARAMS change{};
    std::memcpy(&change, params, sizeof change);
    // Member succeeded, so the set exists here. The request is stored per node, and a later call
    // for the same node replaces it.
    Tree().Set(set)->params[node->devInst] = change;
    return win::TRUE;
}

BOOL OSTREL_WINAPI SetupDiCallClassInstaller(win::DI_FUNCTION function, win::HDEVINFO set,
                                             win::SP_DEVINFO_DATA* data) {
    // Membership in the set is checked before any rights check, so a bad handle or node reports
    // its own error first.
    DevNode* node = Member(set, data);
    if (node == nullptr) {
        return win::FALSE;
    }
    Machine& machine = M();
    // Removing, stopping and starting a device need administrator rights on the NT family;
    // a filtered token (Administrators for deny only) has none. The device stays as it was.
    if (!DeviceChangeAllowed(machine)) {
        return Fail(win::ERROR_ACCESS_DENIED);
    }
    // Removing needs no stored parameters.
    if (function == win::DIF_REMOVE) {
        Tree().Remove(*node, "remove");
        return win::TRUE;
    }
    if (function == win::DIF_PROPERTYCHANGE) {
        // Needs an earlier SetupDiSetClassInstallParamsA for this node in this same set. Without
        // one the call fails and the device does not change.
        const auto& params = Tree().Set(set)->params;
        const auto it = params.find(node->devInst);
        if (it == params.end()) {
            return Fail(win::ERROR_INVALID_PARAMETER);
        }
        // A stop either marks the node as needing a restart, which SetupDiGetDeviceInstallParamsA
        // then reports, or removes it with the reason "stop". Any state change other than stop or
        // start is refused.
        if (it->second.StateChange == win::DICS_STOP) {
            if (node->stopNeedsRestart) {
                // The device cannot let go now: it keeps running until the system restarts.
                node->installFlags |= win::DI_NEEDREBOOT;
                machine.Log().Add("device-stop-needs-restart", {{"id", node->instanceId}});
            } else {
                Tree().Remove(*node, "stop");
            }
        } else if (it->second.StateChange == win::DICS_START) {
            Tree().Start(*node);
        } else {
            return Fail(win::ERROR_INVALID_PARAMETER);
        }
        return win::TRUE;
    }
    return Fail(win::ERROR_INVALID_PARAMETER);
}

// The caller sets cbSize. Every other field is cleared and only Flags is filled in, from the
// node's install flags.
BOOL OSTREL_WINAPI SetupDiGetDeviceInstallParamsA(win::HDEVINFO set, win::SP_DEVINFO_DATA* data,
                                                  win::SP_DEVINSTALL_PARAMS_A* params) {
    const DevNode* node = Member(set, data);
    if (node == nullptr) {
        return win::FALSE;
    }
    if (params == nullptr || params->cbSize != sizeof(win::SP_DEVINSTALL_PARAMS_A)) {
        return Fail(kErrorInvalidUserBuffer);
    }
    // Clears from just past cbSize to the end, so the caller's cbSize stays as it was.
    std::memset(reinterpret_cast<char*>(params) + sizeof params->cbSize, 0,
                sizeof *params - sizeof params->cbSize);
    params->Flags = node->installFlags;
    return win::TRUE;
}

// Bound by the program but not used by it: they answer as a system without the feature does.
BOOL OSTREL_WINAPI SetupDiEnumDeviceInterfaces(win::HDEVINFO, win::SP_DEVINFO_DATA*, const win::GUID*,
                                               win::DWORD, win::SP_DEVICE_INTERFACE_DATA*) {
    return Fail(win::ERROR_NO_MORE_ITEMS);
}
BOOL OSTREL_WINAPI SetupDiGetDeviceInterfaceDetailA(win::HDEVINFO, win::SP_DEVICE_INTERFACE_DATA*,
                                                    win::SP_DEVICE_INTERFACE_DETAIL_DATA_A*, win::DWORD,
                                                    win::DWORD*, win::SP_DEVINFO_DATA*) {
    return Fail(kErrorCallNotImplemented);
}
BOOL OSTREL_WINAPI SetupDiGetClassImageIndex(win::SP_CLASSIMAGELIST_DATA*, const win::GUID*, int*) {
    return Fail(kErrorCallNotImplemented);
}
win::HKEY OSTREL_WINAPI SetupDiOpenClassRegKey(const win::GUID*, win::REGSAM) {
    win::SetLastError(kErrorCallNotImplemented);
    // Returns the all-ones handle value that Windows uses for an invalid handle.
    return reinterpret_cast<win::HKEY>(static_cast<std::intptr_t>(-1));
}
BOOL OSTREL_WINAPI SetupDiGetClassImageList(win::SP_CLASSIMAGELIST_DATA*) {
    return Fail(kErrorCallNotImplemented);
}
BOOL OSTREL_WINAPI SetupDiDestroyClassImageList(win::SP_CLASSIMAGELIST_DATA*) {
    return Fail(kErrorCallNotImplemented);
}

// cfgmgr32 ---------------------------------------------------------------------------

DevNode* Node(win::DEVINST devInst) {
    // The cfgmgr32 functions see only present nodes: a removed node counts as an invalid devnode,
    // even though setupapi sets may still list it.
    DevNode* node = Tree().ByInst(devInst);
    return node != nullptr && node->present ? node : nullptr;
}

// The flags must be exactly CM_LOCATE_DEVNODE_NORMAL. A null id, or an id the tree knows only as a
// removed device, gives CR_NO_SUCH_DEVNODE.
win::CONFIGRET OSTREL_WINAPI CM_Locate_DevNodeA(win::DEVINST* devInst, win::LPCSTR id, win::ULONG flags) {
    if (devInst == nullptr) {
        return win::CR_INVALID_POINTER;
    }
    if (flags != win::CM_LOCATE_DEVNODE_NORMAL) {
        return kCrInvalidFlag;
    }
    const DevNode* node = id == nullptr ? nullptr : Tree().ById(id);
    if (node == nullptr || !node->present) {
        return win::CR_NO_SUCH_DEVNODE;
    }
    *devInst = node->devInst;
    return win::CR_SUCCESS;
}

// Checks run in this order: the node, the caller's rights, then the node's own refusal. Only a
// call that passes all three is logged, and the log entry comes before the tree re-enumerates.
win::CONFIGRET OSTREL_WINAPI CM_Reenumerate_DevNode(win::DEVINST devInst, win::ULONG) {
    DevNode* node = Node(devInst);
    if (node == nullptr) {
        return kCrInvalidDevnode;
    }
    // Re-enumeration asks the Plug and Play manager to load drivers: a caller without
    // administrator rights is refused before anything happens.
    if (!DeviceChangeAllowed(M())) {
        return win::CR_ACCESS_DENIED;
    }
    if (node->refusesReenumerate) {
        return kCrFailure;
    }
    M().Log().Add("device-reenumerate", {{"id", node->instanceId}});
    Tree().Reenumerate(*node);
    return win::CR_SUCCESS;
}

// A buffer exactly as long as the id gets it without a terminating zero; a longer buffer also gets
// the zero. For "ID", a size of 2 gets two bytes, a size of 3 gets the zero too, and a size of 1
// gives CR_BUFFER_SMALL.
win::CONFIGRET OSTREL_WINAPI CM_Get_Device_IDA(win::DEVINST devInst, win::LPSTR buffer, win::ULONG size,
                                               win::ULONG) {
    const DevNode* node = Node(devInst);
    if (node == nullptr) {
        return kCrInvalidDevnode;
    }
    if (buffer == nullptr) {
        return win::CR_INVALID_POINTER;
    }
    if (size < node->instanceId.size()) {
        return win::CR_BUFFER_SMALL;
    }
    std::memcpy(buffer, node->instanceId.data(), node->instanceId.size());
    if (size > node->instanceId.size()) {
        buffer[node->instanceId.size()] = '\0';
    }
    return win::CR_SUCCESS;
}

// Scans the whole tree in its order and returns the first present match. With child set, a match
// is a node whose parent is `from`. Otherwise it is a node with the same parent and a larger
// DevInst. Nodes with parent 0 count as siblings of one another.
win::CONFIGRET Walk(win::DEVINST* out, win::DEVINST from, bool child) {
    if (out == nullptr) {
        return win::CR_INVALID_POINTER;
    }
    const DevNode* start = Node(from);
    if (start == nullptr) {
        return kCrInvalidDevnode;
    }
    for (const DevNode& node : Tree().Nodes()) {
        const bool match = child ? node.parent == start->devInst
                                 : node.parent == start->parent && node.devInst > start->devInst;
        if (match && node.present) {
            *out = node.devInst;
            return win::CR_SUCCESS;
        }
    }
    return win::CR_NO_SUCH_DEVNODE;
}

win::CONFIGRET OSTREL_WINAPI CM_Get_Child(win::DEVINST* child, win::DEVINST devInst, win::ULONG) {
    return Walk(child, devInst, true);
}

win::CONFIGRET OSTREL_WINAPI CM_Get_Sibling(win::DEVINST* sibling, win::DEVINST devInst, win::ULONG) {
    return Walk(sibling, devInst, false);
}

// An unknown or removed node gives CR_INVALID_DEVNODE. A node whose parent is 0 has none and gives
// CR_NO_SUCH_DEVNODE.
win::CONFIGRET OSTREL_WINAPI CM_Get_Parent(win::DEVINST* parent, win::DEVINST devInst, win::ULONG) {
    if (parent == nullptr) {
        return win::CR_INVALID_POINTER;
    }
    const DevNode* node = Node(devInst);
    if (node == nullptr || node->parent == 0) {
        return node == nullptr ? kCrInvalidDevnode : win::CR_NO_SUCH_DEVNODE;
    }
    *parent = node->parent;
    return win::CR_SUCCESS;
}

// Every present node reports the same status and no problem code.
win::CONFIGRET OSTREL_WINAPI CM_Get_DevNode_Status(win::ULONG* status, win::ULONG* problem,
                                                   win::DEVINST devInst, win::ULONG) {
    if (status == nullptr || problem == nullptr) {
        return win::CR_INVALID_POINTER;
    }
    if (Node(devInst) == nullptr) {
        return kCrInvalidDevnode;
    }
    *status = kDnStarted | kDnDriverLoaded;
    *problem = 0;
    return win::CR_SUCCESS;
}

// *size is both the buffer's size on entry and the value's size on return. A 2-byte buffer for
// "CD" gets *size set to 3 and CR_BUFFER_SMALL.
win::CONFIGRET OSTREL_WINAPI CM_Get_DevNode_Registry_PropertyA(win::DEVINST devInst, win::ULONG property,
                                                               win::ULONG* type, void* buffer,
                                                               win::ULONG* size, win::ULONG) {
    const DevNode* node = Node(devInst);
    if (node == nullptr) {
        return kCrInvalidDevnode;
    }
    // Property 0 is refused before the shift below, which would otherwise wrap the unsigned value
    // around.
    if (size == nullptr || property == 0) {
        return win::CR_INVALID_POINTER;
    }
    std::vector<std::uint8_t> value;
    win::DWORD valueType = 0;
    // The configuration manager numbers the properties one above the setup functions.
    if (!Property(*node, property - 1, value, valueType)) {
        return kCrNoSuchValue;
    }
    if (type != nullptr) {
        *type = valueType;
    }
    const auto available = *size;
    *size = static_cast<win::ULONG>(value.size());
    if (buffer == nullptr || available < value.size()) {
        return win::CR_BUFFER_SMALL;
    }
    std::memcpy(buffer, value.data(), value.size());
    return win::CR_SUCCESS;
}

// A logical configuration is (tag | node << 8); a resource descriptor adds its range number + 1.
win::CONFIGRET OSTREL_WINAPI CM_Get_First_Log_Conf(win::LOG_CONF* conf, win::DEVINST devInst,
                                                   win::ULONG flags) {
    const DevNode* node = Node(devInst);
    if (node == nullptr) {
        return kCrInvalidDevnode;
    }
    // Any other flags, or a node without I/O ranges, reports that there is no configuration.
    if (flags != win::ALLOC_LOG_CONF) {
        return win::CR_NO_MORE_LOG_CONF; // only the allocated configuration is described
    }
    if (node->io.empty()) {
        return win::CR_NO_MORE_LOG_CONF;
    }
    // A null conf still succeeds; nothing is written.
    if (conf != nullptr) {
        *conf = kConfTag | (win::ULONG_PTR{devInst} << 8);
    }
    return win::CR_SUCCESS;
}

// Each node has only one configuration, so any tagged handle reports that no more follow.
win::CONFIGRET OSTREL_WINAPI CM_Get_Next_Log_Conf(win::LOG_CONF*, win::LOG_CONF conf, win::ULONG) {
    return (conf & kConfTag) != 0 ? win::CR_NO_MORE_LOG_CONF : win::CR_INVALID_LOG_CONF;
}

// The low byte counts the ranges already handed out, with 0 meaning the configuration itself. For
// a node with two ranges, 0x40000500 gives 0x40000501, which gives 0x40000502, and after that
// CR_NO_MORE_RES_DES. Only I/O resources are listed.
win::CONFIGRET OSTREL_WINAPI CM_Get_Next_Res_Des(win::RES_DES* next, win::RES_DES current,
                                                 win::RESOURCEID type, win::RESOURCEID* nextType,
                                                 win::ULONG) {
    if (next == nullptr) {
        return win::CR_INVALID_POINTER;
    }
    if ((current & kConfTag) == 0) {
        return win::CR_INVALID_RES_DES;
    }
    const DevNode* node = Node(static_cast<win::DEVINST>((current & ~kConfTag) >> 8));
    if (node == nullptr) {
        return win::CR_INVALID_RES_DES;
    }
    const std::size_t at = current & 0xFF; // 0: the configuration itself
    if (type != win::ResType_IO || at >= node->io.size()) {
        return win::CR_NO_MORE_RES_DES;
    }
    *next = (current & ~win::ULONG_PTR{0xFF}) | (at + 1);
    if (nextType != nullptr) {
        *nextType = win::ResType_IO;
    }
    return win::CR_SUCCESS;
}

win::CONFIGRET OSTREL_WINAPI CM_Get_Res_Des_Data(win::RES_DES descriptor, void* buffer, win::ULONG size,
                                                 win::ULONG) {
    // A configuration handle, whose low byte is 0, is not a descriptor and is refused.
    if ((descriptor & kConfTag) == 0 || (descriptor & 0xFF) == 0) {
        return win::CR_INVALID_RES_DES;
    }
    const DevNode* node = Node(static_cast<win::DEVINST>((descriptor & ~kConfTag) >> 8));
    const std::size_t at = (descriptor & 0xFF) - 1;
    if (node == nullptr || at >= node->io.size()) {
        return win::CR_INVALID_RES_DES;
    }
    if (buffer == nullptr) {
        return win::CR_INVALID_POINTER;
    }
    // The buffer must hold a whole IO_RESOURCE; no partial copy is made.
    if (size < sizeof(win::IO_RESOURCE)) {
        return win::CR_BUFFER_SMALL;
    }
    win::IO_RESOURCE data{};
    const auto [first, last] = node->io[at];
    data.IO_Header.IOD_Count = 1;
    data.IO_Header.IOD_Alloc_Base = first;
    data.IO_Header.IOD_Alloc_End = last;
    data.IO_Data[0].IOR_Align = ~std::uint64_t{0};
    // The range is inclusive: ports 0x170 to 0x177 give 8.
    data.IO_Data[0].IOR_nPorts = static_cast<win::DWORD>(last - first + 1);
    data.IO_Data[0].IOR_Min = first;
    data.IO_Data[0].IOR_Max = last;
    std::memcpy(buffer, &data, sizeof data);
    return win::CR_SUCCESS;
}

// Freeing only checks the shape of the handle, because handles are computed rather than allocated.
// A descriptor needs a nonzero low byte and a configuration needs a zero one.
win::CONFIGRET OSTREL_WINAPI CM_Free_Res_Des_Handle(win::RES_DES descriptor) {
    return (descriptor & kConfTag) != 0 && (descriptor & 0xFF) != 0 ? win::CR_SUCCESS
                                                                    : win::CR_INVALID_RES_DES;
}

win::CONFIGRET OSTREL_WINAPI CM_Free_Log_Conf_Handle(win::LOG_CONF conf) {
    return (conf & kConfTag) != 0 && (conf & 0xFF) == 0 ? win::CR_SUCCESS : win::CR_INVALID_LOG_CONF;
}

// Casts through a plain function pointer so that entries of any signature fit one table type.
template <class F> win::FARPROC Entry(F function) {
    return reinterpret_cast<win::FARPROC>(reinterpret_cast<void (*)()>(function));
}

} // namespace

// Registers both libraries by export name, including the placeholder functions, so each name the
// program binds is found.
void DefineDeviceModules(Machine& machine) {
    machine.Libraries().Define(
        "setupapi.dll", {{"SetupDiGetClassDevsA", Entry(&SetupDiGetClassDevsA)},
                         {"SetupDiEnumDeviceInfo", Entry(&SetupDiEnumDeviceInfo)},
                         {"SetupDiEnumDeviceInterfaces", Entry(&SetupDiEnumDeviceInterfaces)},
                         {"SetupDiGetDeviceInterfaceDetailA", Entry(&SetupDiGetDeviceInterfaceDetailA)},
                         {"SetupDiDestroyDeviceInfoList", Entry(&SetupDiDestroyDeviceInfoList)},
                         {"SetupDiGetDeviceRegistryPropertyA", Entry(&SetupDiGetDeviceRegistryPropertyA)},
                         {"SetupDiGetClassImageIndex", Entry(&SetupDiGetClassImageIndex)},
                         {"SetupDiCallClassInstaller", Entry(&SetupDiCallClassInstaller)},
                         {"SetupDiSetClassInstallParamsA", Entry(&SetupDiSetClassInstallParamsA)},
                         {"SetupDiOpenClassRegKey", Entry(&SetupDiOpenClassRegKey)},
                         {"SetupDiGetClassImageList", Entry(&SetupDiGetClassImageList)},
                         {"SetupDiDestroyClassImageList", Entry(&SetupDiDestroyClassImageList)},
                         {"SetupDiGetDeviceInstanceIdA", Entry(&SetupDiGetDeviceInstanceIdA)},
                         {"SetupDiGetDeviceInstallParamsA", Entry(&SetupDiGetDeviceInstallParamsA)}});
    machine.Libraries().Define(
        "cfgmgr32.dll", {{"CM_Get_Device_IDA", Entry(&CM_Get_Device_IDA)},
                         {"CM_Get_Child", Entry(&CM_Get_Child)},
                         {"CM_Get_DevNode_Registry_PropertyA", Entry(&CM_Get_DevNode_Registry_PropertyA)},
                         {"CM_Get_Sibling", Entry(&CM_Get_Sibling)},
                         {"CM_Get_Parent", Entry(&CM_Get_Parent)},
                         {"CM_Get_DevNode_Status", Entry(&CM_Get_DevNode_Status)},
                         {"CM_Locate_DevNodeA", Entry(&CM_Locate_DevNodeA)},
                         {"CM_Reenumerate_DevNode", Entry(&CM_Reenumerate_DevNode)},
                         {"CM_Get_First_Log_Conf", Entry(&CM_Get_First_Log_Conf)},
                         {"CM_Get_Next_Log_Conf", Entry(&CM_Get_Next_Log_Conf)},
                         {"CM_Get_Next_Res_Des", Entry(&CM_Get_Next_Res_Des)},
                         {"CM_Get_Res_Des_Data", Entry(&CM_Get_Res_Des_Data)},
                         {"CM_Free_Res_Des_Handle", Entry(&CM_Free_Res_Des_Handle)},
                         {"CM_Free_Log_Conf_Handle", Entry(&CM_Free_Log_Conf_Handle)}});
}

} // namespace sim
