// A test double of ASPI for Win32 ("WNASPI32.DLL") for the check of the Windows build under
// Wine, never shipped and never linked into ostrel.exe. Wine has no optical drive that
// answers, so on the Windows 9x family (the Wine prefix set to Windows 98 for the check's
// executables) the program reaches its drives through this manager. Behind it sit the
// simulated PC's own drive units (src/sim/drive, the same strict command set, flash and
// restart timing), described in wnaspi32.json beside this library (double_description.h),
// running on the system's clock on a thread of their own per drive.
//
// As a real manager: an execute request returns SS_PENDING at once and completes later on
// the drive's thread, into the block where it was sent, then signals the event the block
// names; SC_ABORT_SRB ends a request still held as aborted. The request's data is the
// manager's own copy while the drive works on it, so an aborted request never writes into
// the program's memory afterwards. When the program ends, the drives' final state goes to
// the report file the check reads.
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "double_description.h"
#include "win/aspi.h"

#include <windows.h>

namespace {

constexpr const char* kVia = "aspi";

struct Request {
    win::SRB_ExecSCSICmd* srb;
    sim::Cdb cdb{};
    sim::DataDirection direction = sim::DataDirection::None;
    std::vector<std::uint8_t> data; // the manager's copy of the data phase
    bool ended = false;             // completed or aborted; under the manager's lock
};

struct Unit {
    DoubleDrive* drive;
    HANDLE wake = nullptr; // signalled when a request is queued
    std::deque<std::shared_ptr<Request>> queue;
};

struct Manager {
    CRITICAL_SECTION lock;
    std::unique_ptr<DoubleDescription> description;
    std::string error; // why the description could not be used
    std::vector<std::unique_ptr<Unit>> units;
    std::vector<std::shared_ptr<Request>> held; // requests not yet ended, oldest first
    std::string folder;                         // this library's folder, with a trailing backslash
    bool started = false;
};

Manager* g = nullptr;

void PutText(win::BYTE* field, std::size_t size, const char* text) {
    std::memset(field, ' ', size);
    std::memcpy(field, text, std::min(std::strlen(text), size));
}

// Reads the description and starts the drives' threads, once, on the first call.
DWORD WINAPI DriveThread(LPVOID parameter);
void Start() {
    if (g->started) {
        return;
    }
    g->started = true;
    try {
        g->description = ReadDoubleDescription(g->folder);
    } catch (const std::exception& e) {
        g->error = e.what();
        return;
    }
    for (auto& drive : g->description->drives) {
        auto unit = std::make_unique<Unit>();
        unit->drive = drive.get();
        unit->wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        CreateThread(nullptr, 0, DriveThread, unit.get(), 0, nullptr);
        g->units.push_back(std::move(unit));
    }
}

Unit* At(int adapter, int target, int lun) {
    for (auto& unit : g->units) {
        const auto& at = unit->drive->unit->Setup().aspi;
        if (at && at->port == adapter && at->target == target && at->lun == lun) {
            return unit.get();
        }
    }
    return nullptr;
}

int AdapterCount() {
    int count = 1;
    for (auto& unit : g->units) {
        count = std::max(count, unit->drive->unit->Setup().aspi->port + 1);
    }
    return count;
}

// Fixed-format sense in the block's sense area.
void PutSense(win::SRB_ExecSCSICmd& srb, const sim::Sense& sense) {
    win::BYTE data[18]{};
    data[0] = 0x70;
    data[2] = sense.key;
    data[7] = 10;
    data[12] = sense.asc;
    data[13] = sense.ascq;
    std::memcpy(srb.SenseArea, data,
                std::min<std::size_t>({srb.SRB_SenseLen, sizeof srb.SenseArea, sizeof data}));
}

// Ends a request the manager still holds with `status`: the block's fields first, its
// status last (the program reads the status to know the rest is there), then the event.
// Called with the lock held; returns the event to signal once the lock is let go.
HANDLE End(Request& request, win::BYTE status) {
    request.ended = true;
    for (auto it = g->held.begin(); it != g->held.end(); ++it) {
        if (it->get() == &request) {
            g->held.erase(it);
            break;
        }
    }
    win::SRB_ExecSCSICmd& srb = *request.srb;
    MemoryBarrier();
    srb.SRB_Status = status;
    MemoryBarrier();
    return (srb.SRB_Flags & win::SRB_EVENT_NOTIFY) != 0 ? static_cast<HANDLE>(srb.SRB_PostProc) : nullptr;
}

DWORD WINAPI DriveThread(LPVOID parameter) {
    Unit& unit = *static_cast<Unit*>(parameter);
    for (;;) {
        WaitForSingleObject(unit.wake, INFINITE);
        for (;;) {
            std::shared_ptr<Request> request;
            EnterCriticalSection(&g->lock);
            if (!unit.queue.empty()) {
                request = unit.queue.front();
                unit.queue.pop_front();
            }
            const bool aborted = request && request->ended;
            LeaveCriticalSection(&g->lock);
            if (!request) {
                break;
            }
            if (aborted) {
                continue; // aborted before the drive saw it
            }
            const sim::Drive::Outcome outcome =
                unit.drive->unit->Run(kVia, request->cdb, request->direction, request->data, std::nullopt);
            EnterCriticalSection(&g->lock);
            HANDLE event = nullptr;
            if (!request->ended) {
                win::SRB_ExecSCSICmd& srb = *request->srb;
                if (request->direction == sim::DataDirection::In && !request->data.empty()) {
                    std::memcpy(srb.SRB_BufPointer, request->data.data(), request->data.size());
                }
                srb.SRB_HaStat = 0;
                srb.SRB_TargStat = outcome.result.status;
                win::BYTE status = win::SS_COMP;
                if (outcome.result.status != sim::kStatusGood) {
                    PutSense(srb, outcome.result.sense);
                    status = win::SS_ERR;
                }
                event = End(*request, status);
            }
            LeaveCriticalSection(&g->lock);
            if (event != nullptr) {
                SetEvent(event);
            }
        }
    }
}

win::BYTE AdapterInquiry(win::SRB_HAInquiry& srb) {
    const int adapters = AdapterCount();
    if (srb.SRB_HaId >= adapters) {
        return win::SS_INVALID_HA;
    }
    srb.HA_Count = static_cast<win::BYTE>(adapters);
    srb.HA_SCSI_ID = 7;
    PutText(srb.HA_ManagerId, sizeof srb.HA_ManagerId, "ASPI for WIN32");
    PutText(srb.HA_Identifier, sizeof srb.HA_Identifier, "WINE TEST DOUBLE");
    std::memset(srb.HA_Unique, 0, sizeof srb.HA_Unique);
    return win::SS_COMP;
}

win::BYTE DeviceType(win::SRB_GDEVBlock& srb) {
    if (srb.SRB_HaId >= AdapterCount()) {
        return win::SS_INVALID_HA;
    }
    if (At(srb.SRB_HaId, srb.SRB_Target, srb.SRB_Lun) == nullptr) {
        return win::SS_NO_DEVICE;
    }
    srb.SRB_DeviceType = win::DTYPE_CDROM;
    return win::SS_COMP;
}

// A request as a manager takes it: a direction flag at most, event notification only with
// an event, a data buffer when there is data.
bool WellFormed(const win::SRB_ExecSCSICmd& srb) {
    constexpr win::BYTE known = win::SRB_DIR_IN | win::SRB_DIR_OUT | win::SRB_EVENT_NOTIFY;
    const win::BYTE directionBits = srb.SRB_Flags & (win::SRB_DIR_IN | win::SRB_DIR_OUT);
    return (srb.SRB_Flags & ~known) == 0 && directionBits != (win::SRB_DIR_IN | win::SRB_DIR_OUT) &&
           ((srb.SRB_Flags & win::SRB_EVENT_NOTIFY) == 0 || srb.SRB_PostProc != nullptr) &&
           srb.SRB_CDBLen != 0 && srb.SRB_CDBLen <= sizeof srb.CDBByte &&
           (srb.SRB_BufLen == 0 || srb.SRB_BufPointer != nullptr);
}

// Called with the lock held.
win::BYTE Execute(win::SRB_ExecSCSICmd& srb) {
    if (srb.SRB_HaId >= AdapterCount()) {
        return win::SS_INVALID_HA;
    }
    Unit* unit = At(srb.SRB_HaId, srb.SRB_Target, srb.SRB_Lun);
    if (unit == nullptr) {
        return win::SS_NO_DEVICE;
    }
    if (!WellFormed(srb)) {
        return win::SS_INVALID_SRB;
    }
    auto request = std::make_shared<Request>();
    request->srb = &srb;
    std::memcpy(request->cdb.data(), srb.CDBByte, std::min<std::size_t>(srb.SRB_CDBLen, request->cdb.size()));
    const win::BYTE directionBits = srb.SRB_Flags & (win::SRB_DIR_IN | win::SRB_DIR_OUT);
    request->direction = directionBits == win::SRB_DIR_IN    ? sim::DataDirection::In
                         : directionBits == win::SRB_DIR_OUT ? sim::DataDirection::Out
                                                             : sim::DataDirection::None;
    if (srb.SRB_BufLen > 0 && request->direction != sim::DataDirection::None) {
        request->data.assign(srb.SRB_BufPointer, srb.SRB_BufPointer + srb.SRB_BufLen);
    }
    srb.SRB_Status = win::SS_PENDING;
    g->held.push_back(request);
    unit->queue.push_back(request);
    SetEvent(unit->wake);
    return win::SS_PENDING;
}

// Called with the lock held; returns the aborted request's event to signal, if any.
win::BYTE Abort(win::SRB_Abort& abort, HANDLE& event) {
    for (auto& request : g->held) {
        if (request->srb == abort.SRB_ToAbort) {
            event = End(*request, win::SS_ABORTED);
            return win::SS_COMP;
        }
    }
    return win::SS_COMP; // nothing left to abort: the request has ended
}

} // namespace

extern "C" __declspec(dllexport) win::DWORD GetASPI32SupportInfo() {
    EnterCriticalSection(&g->lock);
    Start();
    const bool failed = !g->error.empty();
    const int adapters = failed ? 0 : AdapterCount();
    LeaveCriticalSection(&g->lock);
    if (failed) {
        return win::DWORD{win::SS_NO_ASPI} << 8;
    }
    return (win::DWORD{win::SS_COMP} << 8) | static_cast<win::DWORD>(adapters);
}

extern "C" __declspec(dllexport) win::DWORD SendASPI32Command(win::LPVOID request) {
    if (request == nullptr) {
        return win::SS_INVALID_SRB;
    }
    auto* header = static_cast<win::BYTE*>(request); // every request starts with SRB_Cmd, SRB_Status
    win::BYTE status = win::SS_INVALID_SRB;
    HANDLE event = nullptr;
    EnterCriticalSection(&g->lock);
    Start();
    if (!g->error.empty()) {
        status = win::SS_NO_ASPI;
    } else {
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
            status = Abort(*static_cast<win::SRB_Abort*>(request), event);
            break;
        default:
            break;
        }
    }
    if (header[0] != win::SC_EXEC_SCSI_CMD || status != win::SS_PENDING) {
        header[1] = status;
    }
    LeaveCriticalSection(&g->lock);
    if (event != nullptr) {
        SetEvent(event);
    }
    return status;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        g = new Manager;
        InitializeCriticalSection(&g->lock);
        char path[MAX_PATH];
        const DWORD length = GetModuleFileNameA(instance, path, sizeof path);
        std::string folder(path, length);
        g->folder = folder.substr(0, folder.find_last_of("\\/") + 1);
    } else if (reason == DLL_PROCESS_DETACH) {
        // The program has ended (or let the library go): its drives' final state. At the
        // process's end the drives' threads are gone already, perhaps mid-command holding
        // the lock, so the lock is only tried.
        const bool locked = TryEnterCriticalSection(&g->lock) != 0;
        WriteDoubleReport(g->folder, g->description.get(), g->error);
        if (locked) {
            LeaveCriticalSection(&g->lock);
        }
        (void)reserved;
    }
    return TRUE;
}
