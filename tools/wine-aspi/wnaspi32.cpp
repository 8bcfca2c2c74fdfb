// A test double of ASPI for Win32 ("WNASPI32.DLL") for the check of the Windows build
// under Wine, never shipped and never linked into ostrel.exe. Wine has no optical drive
// that answers, so on the Windows 9x family (the Wine prefix set to Windows 98 for the
// check's executables) the program would find no drive. This library stands in for the
// ASPI manager with ONE CD/DVD drive on host adapter 0, target 0, lun 0 that says who it
// is and refuses everything else: enough for the program to list the drive and draw its
// main window, nothing more. It never accepts a command that writes.
//
// The identity is that of the default package's first drive row
// (tools/ostrel-pack/default_package.json): a revision inside the row's bounds and below
// the package's new revision, so the main window offers the update.
#include <algorithm>
#include <cstring>

#include "win/aspi.h"

#include <windows.h>

namespace {

constexpr char kVendor[] = "NIMBRA";
constexpr char kProduct[] = "DVD-RW ND-5480S";
constexpr char kRevision[] = "NB1B";

constexpr win::BYTE kStatusGood = 0x00;
constexpr win::BYTE kStatusCheckCondition = 0x02;

bool IsOurDrive(win::BYTE adapter, win::BYTE target, win::BYTE lun) {
    return adapter == 0 && target == 0 && lun == 0;
}

// Copies text into a field padded with spaces, as INQUIRY data carries it.
void PutText(win::BYTE* field, std::size_t size, const char* text) {
    std::memset(field, ' ', size);
    std::memcpy(field, text, std::min(std::strlen(text), size));
}

win::BYTE AdapterInquiry(win::SRB_HAInquiry& srb) {
    if (srb.SRB_HaId != 0) {
        return win::SS_INVALID_HA;
    }
    srb.HA_Count = 1;
    srb.HA_SCSI_ID = 7;
    PutText(srb.HA_ManagerId, sizeof srb.HA_ManagerId, "ASPI for WIN32");
    PutText(srb.HA_Identifier, sizeof srb.HA_Identifier, "WINE TEST DOUBLE");
    std::memset(srb.HA_Unique, 0, sizeof srb.HA_Unique);
    return win::SS_COMP;
}

win::BYTE DeviceType(win::SRB_GDEVBlock& srb) {
    if (srb.SRB_HaId != 0) {
        return win::SS_INVALID_HA;
    }
    if (!IsOurDrive(srb.SRB_HaId, srb.SRB_Target, srb.SRB_Lun)) {
        return win::SS_NO_DEVICE;
    }
    srb.SRB_DeviceType = win::DTYPE_CDROM;
    return win::SS_COMP;
}

// Standard INQUIRY data of a CD/DVD drive: 36 bytes, or fewer when the program asks for
// fewer. Any INQUIRY (also one asking for more) gets these; the rest of the buffer is
// left as it was, as a drive transfers only what it has.
void AnswerInquiry(win::SRB_ExecSCSICmd& srb) {
    win::BYTE data[36]{};
    data[0] = win::DTYPE_CDROM;
    data[1] = 0x80; // removable medium
    data[2] = 0x00;
    data[3] = 0x21; // ATAPI, response data format 1
    data[4] = sizeof data - 5;
    PutText(data + 8, 8, kVendor);
    PutText(data + 16, 16, kProduct);
    PutText(data + 32, 4, kRevision);
    const std::size_t allocation = srb.CDBByte[4];
    const std::size_t length = std::min<std::size_t>({sizeof data, allocation, srb.SRB_BufLen});
    if (srb.SRB_BufPointer != nullptr && (srb.SRB_Flags & win::SRB_DIR_IN) != 0) {
        std::memcpy(srb.SRB_BufPointer, data, length);
    }
}

// Fixed-format sense data in the request's sense area.
void PutSense(win::SRB_ExecSCSICmd& srb, win::BYTE key, win::BYTE asc, win::BYTE ascq) {
    win::BYTE sense[18]{};
    sense[0] = 0x70;
    sense[2] = key;
    sense[7] = 10;
    sense[12] = asc;
    sense[13] = ascq;
    std::memcpy(srb.SenseArea, sense,
                std::min<std::size_t>({srb.SRB_SenseLen, sizeof srb.SenseArea, sizeof sense}));
}

win::BYTE Execute(win::SRB_ExecSCSICmd& srb) {
    if (srb.SRB_HaId != 0) {
        return win::SS_INVALID_HA;
    }
    if (!IsOurDrive(srb.SRB_HaId, srb.SRB_Target, srb.SRB_Lun)) {
        return win::SS_NO_DEVICE;
    }
    srb.SRB_HaStat = 0;
    srb.SRB_TargStat = kStatusGood;
    switch (srb.CDBByte[0]) {
    case 0x12: // INQUIRY
        AnswerInquiry(srb);
        return win::SS_COMP;
    case 0x00: // TEST UNIT READY: an empty tray, "medium not present"
        srb.SRB_TargStat = kStatusCheckCondition;
        PutSense(srb, 0x02, 0x3A, 0x00);
        return win::SS_ERR;
    default: // everything else, writes above all: "invalid command operation code"
        srb.SRB_TargStat = kStatusCheckCondition;
        PutSense(srb, 0x05, 0x20, 0x00);
        return win::SS_ERR;
    }
}

} // namespace

extern "C" __declspec(dllexport) win::DWORD GetASPI32SupportInfo() {
    return (win::DWORD{win::SS_COMP} << 8) | 1; // one host adapter
}

// Every request completes before this returns: its status is set, and the event it names
// is signalled when it asks for one.
extern "C" __declspec(dllexport) win::DWORD SendASPI32Command(win::LPVOID request) {
    if (request == nullptr) {
        return win::SS_INVALID_SRB;
    }
    auto* header = static_cast<win::BYTE*>(request); // every request starts with SRB_Cmd, SRB_Status
    win::BYTE status = win::SS_INVALID_SRB;
    switch (header[0]) {
    case win::SC_HA_INQUIRY:
        status = AdapterInquiry(*static_cast<win::SRB_HAInquiry*>(request));
        break;
    case win::SC_GET_DEV_TYPE:
        status = DeviceType(*static_cast<win::SRB_GDEVBlock*>(request));
        break;
    case win::SC_EXEC_SCSI_CMD:
        status = Execute(*static_cast<win::SRB_ExecSCSICmd*>(request));
        break;
    case win::SC_ABORT_SRB:
        status = win::SS_COMP; // nothing is ever held: every request has ended already
        break;
    default:
        break;
    }
    header[1] = status;
    if (header[0] == win::SC_EXEC_SCSI_CMD) {
        const auto& srb = *static_cast<win::SRB_ExecSCSICmd*>(request);
        if ((srb.SRB_Flags & win::SRB_EVENT_NOTIFY) != 0 && srb.SRB_PostProc != nullptr) {
            SetEvent(srb.SRB_PostProc);
        }
    }
    return status;
}
