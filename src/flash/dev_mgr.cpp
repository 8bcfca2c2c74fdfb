#include "flash/dev_mgr.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "win/api.h"

namespace ostrel {

const win::GUID GUID_DEVCLASS_HDC{
    0x4D36E96A, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
const win::GUID GUID_DEVCLASS_SCSIADAPTER{
    0x4D36E97B, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
const win::GUID GUID_DEVINTERFACE_CDROM{
    0x53F56308, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};

namespace {

// The entry points, bound by name; each null when its module or name is missing.
struct Functions {
    win::PFN_SetupDiGetClassDevsA SetupDiGetClassDevsA;
    win::PFN_SetupDiEnumDeviceInfo SetupDiEnumDeviceInfo;
    win::PFN_SetupDiEnumDeviceInterfaces SetupDiEnumDeviceInterfaces;
    win::PFN_SetupDiGetDeviceInterfaceDetailA SetupDiGetDeviceInterfaceDetailA;
    win::PFN_SetupDiDestroyDeviceInfoList SetupDiDestroyDeviceInfoList;
    win::PFN_SetupDiGetDeviceRegistryPropertyA SetupDiGetDeviceRegistryPropertyA;
    win::PFN_SetupDiGetClassImageIndex SetupDiGetClassImageIndex;
    win::PFN_SetupDiCallClassInstaller SetupDiCallClassInstaller;
    win::PFN_SetupDiSetClassInstallParamsA SetupDiSetClassInstallParamsA;
    win::PFN_SetupDiOpenClassRegKey SetupDiOpenClassRegKey;
    win::PFN_SetupDiGetClassImageList SetupDiGetClassImageList;
    win::PFN_SetupDiDestroyClassImageList SetupDiDestroyClassImageList;
    win::PFN_SetupDiGetDeviceInstanceIdA SetupDiGetDeviceInstanceIdA;
    win::PFN_CM_Get_Device_IDA CM_Get_Device_IDA;
    win::PFN_CM_Get_Child CM_Get_Child;
    win::PFN_CM_Get_DevNode_Registry_PropertyA CM_Get_DevNode_Registry_PropertyA;
    win::PFN_CM_Get_Sibling CM_Get_Sibling;
    win::PFN_CM_Get_Parent CM_Get_Parent;
    win::PFN_CM_Get_DevNode_Status CM_Get_DevNode_Status;
    win::PFN_CM_Locate_DevNodeA CM_Locate_DevNodeA;
    win::PFN_CM_Reenumerate_DevNode CM_Reenumerate_DevNode;
    win::PFN_CM_Get_First_Log_Conf CM_Get_First_Log_Conf;
    win::PFN_CM_Get_Next_Log_Conf CM_Get_Next_Log_Conf;
    win::PFN_CM_Get_Next_Res_Des CM_Get_Next_Res_Des;
    win::PFN_CM_Get_Res_Des_Data CM_Get_Res_Des_Data;
    win::PFN_CM_Free_Res_Des_Handle CM_Free_Res_Des_Handle;
    win::PFN_CM_Free_Log_Conf_Handle CM_Free_Log_Conf_Handle;
};

Functions fn{};

template <class F> void Bind(win::HMODULE module, const char* name, F& target) {
    target = module == nullptr
                 ? nullptr
                 : reinterpret_cast<F>(reinterpret_cast<void (*)()>(win::GetProcAddress(module, name)));
}

std::string GuidText(const win::GUID& g) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
                  g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

std::string Upper(const char* text) {
    std::string upper(text);
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return upper;
}

void ReadProperty(win::HDEVINFO set, win::SP_DEVINFO_DATA& device, win::DWORD property, void* field,
                  win::DWORD size) {
    fn.SetupDiGetDeviceRegistryPropertyA(set, &device, property, nullptr, static_cast<win::BYTE*>(field),
                                         size, nullptr);
}

} // namespace

TDevMgr::TDevMgr() {
    setupApi_ = win::LoadLibraryA("Setupapi.dll");
    cfgMgr_ = win::LoadLibraryA("cfgmgr32.dll");
    fn = Functions{};
    Bind(setupApi_, "SetupDiGetClassDevsA", fn.SetupDiGetClassDevsA);
    Bind(setupApi_, "SetupDiEnumDeviceInfo", fn.SetupDiEnumDeviceInfo);
    Bind(setupApi_, "SetupDiEnumDeviceInterfaces", fn.SetupDiEnumDeviceInterfaces);
    Bind(setupApi_, "SetupDiGetDeviceInterfaceDetailA", fn.SetupDiGetDeviceInterfaceDetailA);
    Bind(setupApi_, "SetupDiDestroyDeviceInfoList", fn.SetupDiDestroyDeviceInfoList);
    Bind(setupApi_, "SetupDiGetDeviceRegistryPropertyA", fn.SetupDiGetDeviceRegistryPropertyA);
    Bind(setupApi_, "SetupDiGetClassImageIndex", fn.SetupDiGetClassImageIndex);
    Bind(setupApi_, "SetupDiCallClassInstaller", fn.SetupDiCallClassInstaller);
    Bind(setupApi_, "SetupDiSetClassInstallParamsA", fn.SetupDiSetClassInstallParamsA);
    Bind(setupApi_, "SetupDiOpenClassRegKey", fn.SetupDiOpenClassRegKey);
    Bind(setupApi_, "SetupDiGetClassImageList", fn.SetupDiGetClassImageList);
    Bind(setupApi_, "SetupDiDestroyClassImageList", fn.SetupDiDestroyClassImageList);
    Bind(setupApi_, "SetupDiGetDeviceInstanceIdA", fn.SetupDiGetDeviceInstanceIdA);
    Bind(cfgMgr_, "CM_Get_Device_IDA", fn.CM_Get_Device_IDA);
    Bind(cfgMgr_, "CM_Get_Child", fn.CM_Get_Child);
    Bind(cfgMgr_, "CM_Get_DevNode_Registry_PropertyA", fn.CM_Get_DevNode_Registry_PropertyA);
    Bind(cfgMgr_, "CM_Get_Sibling", fn.CM_Get_Sibling);
    Bind(cfgMgr_, "CM_Get_Parent", fn.CM_Get_Parent);
    Bind(cfgMgr_, "CM_Get_DevNode_Status", fn.CM_Get_DevNode_Status);
    Bind(cfgMgr_, "CM_Locate_DevNodeA", fn.CM_Locate_DevNodeA);
    Bind(cfgMgr_, "CM_Reenumerate_DevNode", fn.CM_Reenumerate_DevNode);
    Bind(cfgMgr_, "CM_Get_First_Log_Conf", fn.CM_Get_First_Log_Conf);
    Bind(cfgMgr_, "CM_Get_Next_Log_Conf", fn.CM_Get_Next_Log_Conf);
    Bind(cfgMgr_, "CM_Get_Next_Res_Des", fn.CM_Get_Next_Res_Des);
    Bind(cfgMgr_, "CM_Get_Res_Des_Data", fn.CM_Get_Res_Des_Data);
    Bind(cfgMgr_, "CM_Free_Res_Des_Handle", fn.CM_Free_Res_Des_Handle);
    Bind(cfgMgr_, "CM_Free_Log_Conf_Handle", fn.CM_Free_Log_Conf_Handle);
}

TDevMgr::~TDevMgr() {
    fn = Functions{};
    if (setupApi_ != nullptr) {
        win::FreeLibrary(setupApi_);
    }
    if (cfgMgr_ != nullptr) {
        win::FreeLibrary(cfgMgr_);
    }
}

bool TDevMgr::Complete() const {
    return fn.SetupDiGetClassDevsA && fn.SetupDiEnumDeviceInfo && fn.SetupDiEnumDeviceInterfaces &&
           fn.SetupDiGetDeviceInterfaceDetailA && fn.SetupDiDestroyDeviceInfoList &&
           fn.SetupDiGetDeviceRegistryPropertyA && fn.SetupDiGetClassImageIndex &&
           fn.SetupDiCallClassInstaller && fn.SetupDiSetClassInstallParamsA && fn.SetupDiOpenClassRegKey &&
           fn.SetupDiGetClassImageList && fn.SetupDiDestroyClassImageList && fn.SetupDiGetDeviceInstanceIdA &&
           fn.CM_Get_Device_IDA && fn.CM_Get_Child && fn.CM_Get_DevNode_Registry_PropertyA &&
           fn.CM_Get_Sibling && fn.CM_Get_Parent && fn.CM_Get_DevNode_Status && fn.CM_Locate_DevNodeA &&
           fn.CM_Reenumerate_DevNode;
}

int TDevMgr::ListClassDevices(const win::GUID& classGuid, ClassDeviceRecord* records) {
    if (!Complete()) {
        return 0;
    }
    const std::string classText = GuidText(classGuid);
    win::HDEVINFO set =
        fn.SetupDiGetClassDevsA(nullptr, nullptr, nullptr, win::DIGCF_PRESENT | win::DIGCF_ALLCLASSES);
    if (set == win::INVALID_DEVINFO_HANDLE) {
        return 0;
    }
    int count = 0;
    win::SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    // The room holds 16 records; further devices of the class are left out.
    for (win::DWORD index = 0; count < kClassDeviceRoom && fn.SetupDiEnumDeviceInfo(set, index, &device);
         ++index) {
        char driver[512] = {};
        if (!fn.SetupDiGetDeviceRegistryPropertyA(set, &device, win::SPDRP_DRIVER, nullptr,
                                                  reinterpret_cast<win::BYTE*>(driver), sizeof driver,
                                                  nullptr) ||
            Upper(driver).find(classText) == std::string::npos) {
            continue;
        }
        ClassDeviceRecord& record = records[count];
        std::memcpy(record.Driver, driver, sizeof record.Driver - 1);
        char id[512] = {};
        if (fn.SetupDiGetDeviceInstanceIdA(set, &device, id, sizeof id, nullptr)) {
            std::memcpy(record.InstanceId, id, sizeof record.InstanceId - 1);
        }
        ReadProperty(set, device, win::SPDRP_DEVICEDESC, record.DeviceDesc, sizeof record.DeviceDesc);
        ReadProperty(set, device, win::SPDRP_ENUMERATOR_NAME, record.EnumeratorName,
                     sizeof record.EnumeratorName);
        ReadProperty(set, device, win::SPDRP_PHYSICAL_DEVICE_OBJECT_NAME, record.PhysicalDeviceObjectName,
                     sizeof record.PhysicalDeviceObjectName);
        ReadProperty(set, device, win::SPDRP_LOCATION_INFORMATION, record.LocationInformation,
                     sizeof record.LocationInformation);
        ReadProperty(set, device, win::SPDRP_HARDWAREID, record.HardwareIds, sizeof record.HardwareIds);
        ReadProperty(set, device, win::SPDRP_COMPATIBLEIDS, record.CompatibleIds,
                     sizeof record.CompatibleIds);
        ReadProperty(set, device, win::SPDRP_FRIENDLYNAME, record.FriendlyName, sizeof record.FriendlyName);
        ReadProperty(set, device, win::SPDRP_UI_NUMBER, &record.UiNumber, sizeof record.UiNumber);
        ReadProperty(set, device, win::SPDRP_ADDRESS, &record.Address, sizeof record.Address);
        ++count;
    }
    // The walk ends normally with "no more items"; another error means the list was not read
    // to its end (the records already written stay in the caller's room).
    const bool full = count == kClassDeviceRoom;
    const win::DWORD error = win::GetLastError();
    fn.SetupDiDestroyDeviceInfoList(set);
    if (!full && error != 0 && error != win::ERROR_NO_MORE_ITEMS) {
        return 0;
    }
    return count;
}

bool TDevMgr::GetIoRanges(const char* instanceId, IoRangeList& ranges) {
    // Without the resource functions there is nothing to read.
    if (!fn.CM_Locate_DevNodeA || !fn.CM_Get_First_Log_Conf || !fn.CM_Get_Next_Res_Des ||
        !fn.CM_Get_Res_Des_Data || !fn.CM_Free_Res_Des_Handle || !fn.CM_Free_Log_Conf_Handle) {
        return false;
    }
    win::DEVINST node = 0;
    if (fn.CM_Locate_DevNodeA(&node, instanceId, win::CM_LOCATE_DEVNODE_NORMAL) != win::CR_SUCCESS) {
        return false;
    }
    std::memset(&ranges, 0, sizeof ranges);
    win::LOG_CONF conf = 0;
    if (fn.CM_Get_First_Log_Conf(&conf, node, win::ALLOC_LOG_CONF) != win::CR_SUCCESS) {
        return false;
    }
    win::RES_DES current = conf;
    win::RES_DES next = 0;
    win::RESOURCEID type = 0;
    while (fn.CM_Get_Next_Res_Des(&next, current, win::ResType_IO, &type, 0) == win::CR_SUCCESS) {
        if (current != conf) {
            fn.CM_Free_Res_Des_Handle(current);
        }
        current = next;
        win::IO_RESOURCE data{};
        if (fn.CM_Get_Res_Des_Data(current, &data, sizeof data, 0) != win::CR_SUCCESS) {
            break;
        }
        const std::uint64_t base = data.IO_Header.IOD_Alloc_Base;
        const std::uint64_t end = data.IO_Header.IOD_Alloc_End;
        // Ranges beyond the list's room of 8 are left out.
        if (end >= base && end - base + 1 == 8 && ranges.Count < kIoRangeRoom) {
            ranges.Ranges[ranges.Count].Base = base;
            ranges.Ranges[ranges.Count].End = end;
            ++ranges.Count;
        }
    }
    if (current != conf) {
        fn.CM_Free_Res_Des_Handle(current);
    }
    fn.CM_Free_Log_Conf_Handle(conf);
    return ranges.Count > 0;
}

bool TDevMgr::RemoveCdromDevices() {
    if (!Complete()) {
        return false;
    }
    win::HDEVINFO set =
        fn.SetupDiGetClassDevsA(&GUID_DEVINTERFACE_CDROM, nullptr, nullptr, win::DIGCF_DEVICEINTERFACE);
    if (set == win::INVALID_DEVINFO_HANDLE) {
        return false;
    }
    win::SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (win::DWORD index = 0; fn.SetupDiEnumDeviceInfo(set, index, &device); ++index) {
        win::SP_PROPCHANGE_PARAMS params{};
        params.ClassInstallHeader.cbSize = sizeof params.ClassInstallHeader;
        params.ClassInstallHeader.InstallFunction = win::DIF_PROPERTYCHANGE;
        params.StateChange = win::DICS_STOP;
        params.Scope = win::DICS_FLAG_CONFIGSPECIFIC;
        params.HwProfile = 0;
        // The parent is noted first: once removed, the device has no node to ask.
        std::string parentId;
        win::DEVINST parent = 0;
        char id[512] = {};
        if (fn.CM_Get_Parent(&parent, device.DevInst, 0) == win::CR_SUCCESS &&
            fn.CM_Get_Device_IDA(parent, id, sizeof id - 1, 0) == win::CR_SUCCESS) {
            parentId = id;
        }
        if (fn.SetupDiSetClassInstallParamsA(set, &device, &params.ClassInstallHeader, sizeof params) &&
            fn.SetupDiCallClassInstaller(win::DIF_REMOVE, set, &device) && !parentId.empty() &&
            std::find(removedParents_.begin(), removedParents_.end(), parentId) == removedParents_.end()) {
            removedParents_.push_back(parentId);
        }
    }
    fn.SetupDiDestroyDeviceInfoList(set);
    return true;
}

bool TDevMgr::ReenumerateClass(const win::GUID& classGuid, std::vector<std::string>& done) {
    if (!Complete()) {
        return false;
    }
    ClassDeviceRecord records[kClassDeviceRoom] = {};
    const int count = ListClassDevices(classGuid, records);
    bool all = true;
    for (int i = 0; i < count; ++i) {
        if (ReenumerateNode(records[i].InstanceId)) {
            done.emplace_back(records[i].InstanceId);
        } else {
            all = false;
        }
    }
    return all;
}

bool TDevMgr::ReenumerateNode(const char* instanceId) {
    win::DEVINST node = 0;
    return fn.CM_Locate_DevNodeA(&node, instanceId, win::CM_LOCATE_DEVNODE_NORMAL) == win::CR_SUCCESS &&
           fn.CM_Reenumerate_DevNode(node, 0) == win::CR_SUCCESS;
}

bool TDevMgr::ReenumerateControllers() {
    std::vector<std::string> done;
    const bool classes =
        ReenumerateClass(GUID_DEVCLASS_HDC, done) && ReenumerateClass(GUID_DEVCLASS_SCSIADAPTER, done);
    // The removed devices' own parents that the classes did not cover: a CD-ROM device on a
    // bus of another class (USB), or behind a controller of a class left out after a failure,
    // comes back only through its parent. One whose parent refuses stays noted for a retry.
    bool parents = true;
    std::vector<std::string> left;
    for (const std::string& parent : removedParents_) {
        if (std::find(done.begin(), done.end(), parent) != done.end()) {
            continue;
        }
        if (!Complete() || !ReenumerateNode(parent.c_str())) {
            left.push_back(parent);
            parents = false;
        }
    }
    removedParents_ = std::move(left);
    return classes && parents;
}

} // namespace ostrel
