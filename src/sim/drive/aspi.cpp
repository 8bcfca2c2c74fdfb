#include "sim/drive/aspi.h"

#include <algorithm>
#include <cstring>

#include "sim/drive/drive.h"
#include "sim/os/modules.h"
#include "win/aspi.h"
#include "win/system.h"

namespace sim {

namespace {

constexpr const char* kVia = "aspi";

template <class F> win::FARPROC Entry(F function) {
    return reinterpret_cast<win::FARPROC>(reinterpret_cast<void (*)()>(function));
}

// The exports are plain functions: they answer for the machine that is running.
Machine* Running() {
    return dynamic_cast<Machine*>(&win::Active());
}

void PutText(win::BYTE (&field)[16], const char* text) {
    std::memset(field, ' ', sizeof field);
    std::memcpy(field, text, std::min(std::strlen(text), sizeof field));
}

win::BYTE AdapterInquiry(DriveBay& bay, win::SRB_HAInquiry& srb) {
    const int adapters = bay.AspiAdapterCount();
    if (srb.SRB_HaId >= adapters) {
        return win::SS_INVALID_HA;
    }
    srb.HA_Count = static_cast<win::BYTE>(adapters);
    srb.HA_SCSI_ID = 7;
    PutText(srb.HA_ManagerId, "ASPI for WIN32");
    PutText(srb.HA_Identifier, "ATAPI CD-ROM");
    std::memset(srb.HA_Unique, 0, sizeof srb.HA_Unique);
    return win::SS_COMP;
}

win::BYTE DeviceType(DriveBay& bay, win::SRB_GDEVBlock& srb) {
    if (srb.SRB_HaId >= bay.AspiAdapterCount()) {
        return win::SS_INVALID_HA;
    }
    if (bay.AtAspi(srb.SRB_HaId, srb.SRB_Target, srb.SRB_Lun) == nullptr) {
        return win::SS_NO_DEVICE;
    }
    srb.SRB_DeviceType = win::DTYPE_CDROM;
    return win::SS_COMP;
}

// The request as the program fills it: a direction flag at most, event notification
// only with an event, the manager's 14 bytes of sense.
bool WellFormed(const win::SRB_ExecSCSICmd& srb) {
    constexpr win::BYTE known = win::SRB_DIR_IN | win::SRB_DIR_OUT | win::SRB_EVENT_NOTIFY;
    const win::BYTE directionBits = srb.SRB_Flags & (win::SRB_DIR_IN | win::SRB_DIR_OUT);
    return (srb.SRB_Flags & ~known) == 0 && directionBits != (win::SRB_DIR_IN | win::SRB_DIR_OUT) &&
           ((srb.SRB_Flags & win::SRB_EVENT_NOTIFY) == 0 || srb.SRB_PostProc != nullptr) &&
           srb.SRB_SenseLen == win::ASPI_SENSE_LEN && srb.SRB_CDBLen != 0 &&
           srb.SRB_CDBLen <= sizeof srb.CDBByte && (srb.SRB_BufLen == 0 || srb.SRB_BufPointer != nullptr);
}

// Writes the drive's answer into the request block and signals the event the block names,
// when it asks for one.
win::BYTE Complete(Machine& machine, win::SRB_ExecSCSICmd& srb, const CommandResult& result) {
    // A data-in phase that moved fewer bytes than the request's length completes, with the
    // adapter's overrun/underrun status and no count (this manager keeps no residual).
    const bool underrun = result.status == kStatusGood && (srb.SRB_Flags & win::SRB_DIR_IN) != 0 &&
                          result.transferred < srb.SRB_BufLen;
    srb.SRB_HaStat = underrun ? win::HASTAT_DO_DU : win::HASTAT_OK;
    srb.SRB_TargStat = result.status;
    win::BYTE status = win::SS_COMP;
    if (result.status == kStatusCheckCondition) {
        std::uint8_t sense[18]{};
        sense[0] = 0x70;
        sense[2] = result.sense.key;
        sense[7] = 10;
        sense[12] = result.sense.asc;
        sense[13] = result.sense.ascq;
        std::memcpy(srb.SenseArea, sense,
                    std::min<std::size_t>({srb.SRB_SenseLen, sizeof srb.SenseArea, sizeof sense}));
        status = win::SS_ERR;
    }
    srb.SRB_Status = status;
    if ((srb.SRB_Flags & win::SRB_EVENT_NOTIFY) != 0 && srb.SRB_PostProc != nullptr) {
        machine.SetEvent(srb.SRB_PostProc);
    }
    return status;
}

// Takes the request and returns at once with SS_PENDING, as a real manager does: the
// request completes after the drive's time on the manager's own thread, into the block
// where it was sent, whatever that block holds by then (the block is the manager's until
// the request has ended). A program must wait for the event before it reads the outcome.
win::BYTE Execute(Machine& machine, DriveBay& bay, win::SRB_ExecSCSICmd& srb) {
    if (srb.SRB_HaId >= bay.AspiAdapterCount()) {
        return win::SS_INVALID_HA;
    }
    Drive* drive = bay.AtAspi(srb.SRB_HaId, srb.SRB_Target, srb.SRB_Lun);
    if (drive == nullptr) {
        return win::SS_NO_DEVICE;
    }
    if (!WellFormed(srb)) {
        return win::SS_INVALID_SRB;
    }
    Cdb cdb{};
    std::memcpy(cdb.data(), srb.CDBByte, std::min<std::size_t>(srb.SRB_CDBLen, cdb.size()));
    const win::BYTE directionBits = srb.SRB_Flags & (win::SRB_DIR_IN | win::SRB_DIR_OUT);
    const DataDirection direction = directionBits == win::SRB_DIR_IN    ? DataDirection::In
                                    : directionBits == win::SRB_DIR_OUT ? DataDirection::Out
                                                                        : DataDirection::None;
    if (bay.aspiNeverCompletes) {
        drive->LogDropped(kVia, cdb, direction, srb.SRB_BufLen);
        bay.aspiHeld.push_back({&srb, ++bay.aspiTickets});
        return win::SS_PENDING;
    }
    std::span<std::uint8_t> data;
    if (srb.SRB_BufLen > 0 && direction != DataDirection::None) {
        data = {srb.SRB_BufPointer, srb.SRB_BufLen};
    }
    {
        win::SRB_ExecSCSICmd* request = &srb;
        const std::uint64_t ticket = ++bay.aspiTickets;
        bay.aspiHeld.push_back({request, ticket});
        machine.Clock().Spawn(
            [&machine, &bay, drive, request, ticket, cdb, direction, data] {
                const Drive::Outcome outcome = drive->Run(kVia, cdb, direction, data, std::nullopt);
                const auto held = std::find_if(bay.aspiHeld.begin(), bay.aspiHeld.end(),
                                               [ticket](const auto& r) { return r.ticket == ticket; });
                if (held == bay.aspiHeld.end()) {
                    return; // aborted meanwhile
                }
                bay.aspiHeld.erase(held);
                Complete(machine, *request, outcome.result);
            },
            [] {});
    }
    return win::SS_PENDING;
}

// Aborts a request the manager still holds: it ends as aborted at once. A manager that
// never completes cannot abort either.
win::BYTE Abort(Machine& machine, DriveBay& bay, win::SRB_Abort& abort) {
    const auto held = std::find_if(bay.aspiHeld.begin(), bay.aspiHeld.end(),
                                   [&abort](const auto& r) { return r.block == abort.SRB_ToAbort; });
    if (held == bay.aspiHeld.end()) {
        return win::SS_COMP; // nothing left to abort
    }
    if (bay.aspiNeverCompletes) {
        return win::SS_ABORT_FAIL;
    }
    bay.aspiHeld.erase(held);
    auto* request = static_cast<win::SRB_ExecSCSICmd*>(abort.SRB_ToAbort);
    request->SRB_Status = win::SS_ABORTED;
    if ((request->SRB_Flags & win::SRB_EVENT_NOTIFY) != 0 && request->SRB_PostProc != nullptr) {
        machine.SetEvent(request->SRB_PostProc);
    }
    return win::SS_COMP;
}

win::DWORD GetASPI32SupportInfoEntry() {
    Machine* machine = Running();
    if (machine == nullptr) {
        return win::DWORD{win::SS_NO_ASPI} << 8;
    }
    DriveBay& bay = Drives(*machine);
    const win::DWORD status = bay.aspiSupportStatus;
    const win::DWORD adapters = status == win::SS_COMP ? static_cast<win::DWORD>(bay.AspiAdapterCount()) : 0;
    return (status << 8) | (adapters & 0xFF);
}

win::DWORD SendASPI32CommandEntry(win::LPVOID request) {
    Machine* machine = Running();
    if (machine == nullptr || request == nullptr) {
        return win::SS_INVALID_SRB;
    }
    DriveBay& bay = Drives(*machine);
    auto* header = static_cast<win::BYTE*>(request);
    win::BYTE status = win::SS_INVALID_SRB;
    switch (header[0]) {
    case win::SC_HA_INQUIRY:
        status = AdapterInquiry(bay, *static_cast<win::SRB_HAInquiry*>(request));
        break;
    case win::SC_GET_DEV_TYPE:
        status = DeviceType(bay, *static_cast<win::SRB_GDEVBlock*>(request));
        break;
    case win::SC_EXEC_SCSI_CMD:
        status = Execute(*machine, bay, *static_cast<win::SRB_ExecSCSICmd*>(request));
        break;
    case win::SC_ABORT_SRB:
        status = Abort(*machine, bay, *static_cast<win::SRB_Abort*>(request));
        break;
    default:
        break;
    }
    header[1] = status; // SRB_Status sits at the same place in every request
    return status;
}

} // namespace

void DefineAspiModule(Machine& machine) {
    machine.Libraries().Define("WNASPI32.DLL", {{"GetASPI32SupportInfo", Entry(&GetASPI32SupportInfoEntry)},
                                                {"SendASPI32Command", Entry(&SendASPI32CommandEntry)}});
}

} // namespace sim
