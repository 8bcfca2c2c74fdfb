// ASPI for Win32: the request blocks, codes and entry points of "WNASPI32.DLL", which
// the program loads at run time on the Windows 9x family. Declared in our own words
// from what the program uses; the layouts follow the host's ABI (on a 32-bit host the
// sizes below are those of the real DLL).
#pragma once

#include "win/types.h"

namespace win {

// Request kinds (SRB_Cmd).
constexpr BYTE SC_HA_INQUIRY = 0x00;
constexpr BYTE SC_GET_DEV_TYPE = 0x01;
constexpr BYTE SC_EXEC_SCSI_CMD = 0x02;
constexpr BYTE SC_ABORT_SRB = 0x03;

// Request status (SRB_Status), also bits 8..15 of GetASPI32SupportInfo's result.
constexpr BYTE SS_PENDING = 0x00;
constexpr BYTE SS_COMP = 0x01;
constexpr BYTE SS_ABORTED = 0x02;
constexpr BYTE SS_ABORT_FAIL = 0x03;
constexpr BYTE SS_ERR = 0x04;
constexpr BYTE SS_INVALID_HA = 0x81;
constexpr BYTE SS_NO_DEVICE = 0x82;
constexpr BYTE SS_INVALID_SRB = 0xE0;
constexpr BYTE SS_OLD_MANAGER = 0xE1;
constexpr BYTE SS_ILLEGAL_MODE = 0xE2;
constexpr BYTE SS_NO_ASPI = 0xE3;

// Request flags (SRB_Flags).
constexpr BYTE SRB_DIR_IN = 0x08;
constexpr BYTE SRB_DIR_OUT = 0x10;
constexpr BYTE SRB_EVENT_NOTIFY = 0x40;

// Host adapter status (SRB_HaStat): the data phase moved fewer (or more) bytes than the
// request's SRB_BufLen. The manager gives no count with it.
constexpr BYTE HASTAT_OK = 0x00;
constexpr BYTE HASTAT_DO_DU = 0x12;

constexpr BYTE DTYPE_CDROM = 0x05;
constexpr int ASPI_SENSE_LEN = 14;

// Host adapter inquiry (60 bytes).
struct SRB_HAInquiry {
    BYTE SRB_Cmd;
    BYTE SRB_Status;
    BYTE SRB_HaId;
    BYTE SRB_Flags;
    DWORD SRB_Hdr_Rsvd;
    BYTE HA_Count;
    BYTE HA_SCSI_ID;
    BYTE HA_ManagerId[16];
    BYTE HA_Identifier[16];
    BYTE HA_Unique[16];
    WORD HA_Rsvd1;
};
static_assert(sizeof(SRB_HAInquiry) == 60);

// Device type of one target and lun (12 bytes).
struct SRB_GDEVBlock {
    BYTE SRB_Cmd;
    BYTE SRB_Status;
    BYTE SRB_HaId;
    BYTE SRB_Flags;
    DWORD SRB_Hdr_Rsvd;
    BYTE SRB_Target;
    BYTE SRB_Lun;
    BYTE SRB_DeviceType;
    BYTE SRB_Rsvd1;
};
static_assert(sizeof(SRB_GDEVBlock) == 12);

// Execute a command block (80 bytes on a 32-bit host).
struct SRB_ExecSCSICmd {
    BYTE SRB_Cmd;
    BYTE SRB_Status;
    BYTE SRB_HaId;
    BYTE SRB_Flags;
    DWORD SRB_Hdr_Rsvd;
    BYTE SRB_Target;
    BYTE SRB_Lun;
    WORD SRB_Rsvd1;
    DWORD SRB_BufLen;
    BYTE* SRB_BufPointer;
    BYTE SRB_SenseLen;
    BYTE SRB_CDBLen;
    BYTE SRB_HaStat;
    BYTE SRB_TargStat;
    LPVOID SRB_PostProc; // the event to signal when SRB_EVENT_NOTIFY is set
    BYTE SRB_Rsvd2[20];
    BYTE CDBByte[16];
    BYTE SenseArea[ASPI_SENSE_LEN + 2];
};
#if INTPTR_MAX == INT32_MAX
static_assert(sizeof(SRB_ExecSCSICmd) == 80);
#endif

// Ask the manager to abort an execute request it still holds.
struct SRB_Abort {
    BYTE SRB_Cmd;
    BYTE SRB_Status;
    BYTE SRB_HaId;
    BYTE SRB_Flags;
    DWORD SRB_Hdr_Rsvd;
    LPVOID SRB_ToAbort;
};

// The two entry points, looked up by name.
using PFN_GetASPI32SupportInfo = DWORD (*)();
using PFN_SendASPI32Command = DWORD (*)(LPVOID srb);

} // namespace win
