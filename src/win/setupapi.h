// Device installation ("setupapi.dll") and the configuration manager ("cfgmgr32.dll"),
// which the program binds by name at run time: the types, codes and entry points it
// uses, declared in our own words. The configuration manager's resource structures are
// byte-packed, as the system's are.
#pragma once

#include <cstdint>

#include "win/types.h"

namespace win {

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};

using HDEVINFO = void*;
inline HDEVINFO const INVALID_DEVINFO_HANDLE = reinterpret_cast<HDEVINFO>(static_cast<std::intptr_t>(-1));
using DEVINST = DWORD;
using CONFIGRET = DWORD;
using LOG_CONF = ULONG_PTR;
using RES_DES = ULONG_PTR;
using RESOURCEID = ULONG;
using DI_FUNCTION = UINT;

struct SP_DEVINFO_DATA {
    DWORD cbSize;
    GUID ClassGuid;
    DWORD DevInst;
    ULONG_PTR Reserved;
};

struct SP_DEVICE_INTERFACE_DATA {
    DWORD cbSize;
    GUID InterfaceClassGuid;
    DWORD Flags;
    ULONG_PTR Reserved;
};

struct SP_DEVICE_INTERFACE_DETAIL_DATA_A {
    DWORD cbSize;
    CHAR DevicePath[1];
};

struct SP_CLASSINSTALL_HEADER {
    DWORD cbSize;
    DI_FUNCTION InstallFunction;
};

struct SP_PROPCHANGE_PARAMS {
    SP_CLASSINSTALL_HEADER ClassInstallHeader;
    DWORD StateChange;
    DWORD Scope;
    DWORD HwProfile;
};

// 296 bytes on the 32-bit system.
struct SP_DEVINSTALL_PARAMS_A {
    DWORD cbSize;
    DWORD Flags;
    DWORD FlagsEx;
    HWND hwndParent;
    void* InstallMsgHandler;
    void* InstallMsgHandlerContext;
    void* FileQueue;
    ULONG_PTR ClassInstallReserved;
    DWORD Reserved;
    CHAR DriverPath[260];
};

struct SP_CLASSIMAGELIST_DATA {
    DWORD cbSize;
    void* ImageList;
    ULONG_PTR Reserved;
};

#pragma pack(push, 1)
struct IO_DES {
    DWORD IOD_Count;
    DWORD IOD_Type;
    std::uint64_t IOD_Alloc_Base;
    std::uint64_t IOD_Alloc_End;
    DWORD IOD_DesFlags;
};

struct IO_RANGE {
    std::uint64_t IOR_Align;
    DWORD IOR_nPorts;
    std::uint64_t IOR_Min;
    std::uint64_t IOR_Max;
    DWORD IOR_RangeFlags;
    std::uint64_t IOR_Alias;
};

// An I/O resource descriptor's data with room for one range: 68 bytes.
struct IO_RESOURCE {
    IO_DES IO_Header;
    IO_RANGE IO_Data[1];
};
#pragma pack(pop)

// SetupDiGetClassDevs flags.
constexpr DWORD DIGCF_PRESENT = 0x02;
constexpr DWORD DIGCF_ALLCLASSES = 0x04;
constexpr DWORD DIGCF_PROFILE = 0x08;
constexpr DWORD DIGCF_DEVICEINTERFACE = 0x10;

// Device registry properties.
constexpr DWORD SPDRP_DEVICEDESC = 0;
constexpr DWORD SPDRP_HARDWAREID = 1;
constexpr DWORD SPDRP_COMPATIBLEIDS = 2;
constexpr DWORD SPDRP_DRIVER = 9;
constexpr DWORD SPDRP_FRIENDLYNAME = 12;
constexpr DWORD SPDRP_LOCATION_INFORMATION = 13;
constexpr DWORD SPDRP_PHYSICAL_DEVICE_OBJECT_NAME = 14;
constexpr DWORD SPDRP_UI_NUMBER = 16;
constexpr DWORD SPDRP_ENUMERATOR_NAME = 22;
constexpr DWORD SPDRP_ADDRESS = 28;

// Class installer functions and property changes.
constexpr DI_FUNCTION DIF_REMOVE = 0x05;
constexpr DI_FUNCTION DIF_PROPERTYCHANGE = 0x12;
constexpr DWORD DICS_START = 0x04;
constexpr DWORD DICS_STOP = 0x05;
constexpr DWORD DI_NEEDREBOOT = 0x00000100;
constexpr DWORD DICS_FLAG_CONFIGSPECIFIC = 0x02;

// Configuration manager.
constexpr CONFIGRET CR_SUCCESS = 0x00;
constexpr CONFIGRET CR_INVALID_POINTER = 0x03;
constexpr CONFIGRET CR_INVALID_LOG_CONF = 0x07;
constexpr CONFIGRET CR_INVALID_RES_DES = 0x08;
constexpr CONFIGRET CR_NO_SUCH_DEVNODE = 0x0D;
constexpr CONFIGRET CR_NO_MORE_LOG_CONF = 0x0E;
constexpr CONFIGRET CR_NO_MORE_RES_DES = 0x0F;
constexpr CONFIGRET CR_BUFFER_SMALL = 0x1A;
constexpr CONFIGRET CR_ACCESS_DENIED = 0x33;
constexpr ULONG CM_LOCATE_DEVNODE_NORMAL = 0;
constexpr ULONG ALLOC_LOG_CONF = 2;
constexpr RESOURCEID ResType_IO = 2;

using PFN_SetupDiGetClassDevsA = HDEVINFO(OSTREL_WINAPI*)(const GUID* classGuid, LPCSTR enumerator,
                                                          HWND parent, DWORD flags);
using PFN_SetupDiEnumDeviceInfo = BOOL(OSTREL_WINAPI*)(HDEVINFO set, DWORD index, SP_DEVINFO_DATA* data);
using PFN_SetupDiEnumDeviceInterfaces = BOOL(OSTREL_WINAPI*)(HDEVINFO set, SP_DEVINFO_DATA* device,
                                                             const GUID* interfaceClass, DWORD index,
                                                             SP_DEVICE_INTERFACE_DATA* data);
using PFN_SetupDiGetDeviceInterfaceDetailA = BOOL(OSTREL_WINAPI*)(HDEVINFO set,
                                                                  SP_DEVICE_INTERFACE_DATA* data,
                                                                  SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail,
                                                                  DWORD size, DWORD* required,
                                                                  SP_DEVINFO_DATA* device);
using PFN_SetupDiDestroyDeviceInfoList = BOOL(OSTREL_WINAPI*)(HDEVINFO set);
using PFN_SetupDiGetDeviceRegistryPropertyA = BOOL(OSTREL_WINAPI*)(HDEVINFO set, SP_DEVINFO_DATA* device,
                                                                   DWORD property, DWORD* type, BYTE* buffer,
                                                                   DWORD size, DWORD* required);
using PFN_SetupDiGetClassImageIndex = BOOL(OSTREL_WINAPI*)(SP_CLASSIMAGELIST_DATA* list,
                                                           const GUID* classGuid, int* index);
using PFN_SetupDiCallClassInstaller = BOOL(OSTREL_WINAPI*)(DI_FUNCTION function, HDEVINFO set,
                                                           SP_DEVINFO_DATA* device);
using PFN_SetupDiSetClassInstallParamsA = BOOL(OSTREL_WINAPI*)(HDEVINFO set, SP_DEVINFO_DATA* device,
                                                               SP_CLASSINSTALL_HEADER* params, DWORD size);
using PFN_SetupDiOpenClassRegKey = HKEY(OSTREL_WINAPI*)(const GUID* classGuid, REGSAM access);
using PFN_SetupDiGetClassImageList = BOOL(OSTREL_WINAPI*)(SP_CLASSIMAGELIST_DATA* list);
using PFN_SetupDiDestroyClassImageList = BOOL(OSTREL_WINAPI*)(SP_CLASSIMAGELIST_DATA* list);
using PFN_SetupDiGetDeviceInstanceIdA = BOOL(OSTREL_WINAPI*)(HDEVINFO set, SP_DEVINFO_DATA* device, LPSTR id,
                                                             DWORD size, DWORD* required);
using PFN_SetupDiGetDeviceInstallParamsA = BOOL(OSTREL_WINAPI*)(HDEVINFO set, SP_DEVINFO_DATA* device,
                                                                SP_DEVINSTALL_PARAMS_A* params);

using PFN_CM_Get_Device_IDA = CONFIGRET(OSTREL_WINAPI*)(DEVINST node, LPSTR buffer, ULONG size, ULONG flags);
using PFN_CM_Get_Child = CONFIGRET(OSTREL_WINAPI*)(DEVINST* child, DEVINST node, ULONG flags);
using PFN_CM_Get_DevNode_Registry_PropertyA = CONFIGRET(OSTREL_WINAPI*)(DEVINST node, ULONG property,
                                                                        ULONG* type, void* buffer,
                                                                        ULONG* size, ULONG flags);
using PFN_CM_Get_Sibling = CONFIGRET(OSTREL_WINAPI*)(DEVINST* sibling, DEVINST node, ULONG flags);
using PFN_CM_Get_Parent = CONFIGRET(OSTREL_WINAPI*)(DEVINST* parent, DEVINST node, ULONG flags);
using PFN_CM_Get_DevNode_Status = CONFIGRET(OSTREL_WINAPI*)(ULONG* status, ULONG* problem, DEVINST node,
                                                            ULONG flags);
using PFN_CM_Locate_DevNodeA = CONFIGRET(OSTREL_WINAPI*)(DEVINST* node, LPCSTR id, ULONG flags);
using PFN_CM_Reenumerate_DevNode = CONFIGRET(OSTREL_WINAPI*)(DEVINST node, ULONG flags);
using PFN_CM_Get_First_Log_Conf = CONFIGRET(OSTREL_WINAPI*)(LOG_CONF* conf, DEVINST node, ULONG flags);
using PFN_CM_Get_Next_Log_Conf = CONFIGRET(OSTREL_WINAPI*)(LOG_CONF* next, LOG_CONF conf, ULONG flags);
using PFN_CM_Get_Next_Res_Des = CONFIGRET(OSTREL_WINAPI*)(RES_DES* next, RES_DES current, RESOURCEID type,
                                                          RESOURCEID* nextType, ULONG flags);
using PFN_CM_Get_Res_Des_Data = CONFIGRET(OSTREL_WINAPI*)(RES_DES descriptor, void* buffer, ULONG size,
                                                          ULONG flags);
using PFN_CM_Free_Res_Des_Handle = CONFIGRET(OSTREL_WINAPI*)(RES_DES descriptor);
using PFN_CM_Free_Log_Conf_Handle = CONFIGRET(OSTREL_WINAPI*)(LOG_CONF conf);

} // namespace win
