#include "flash/serial_flash_core.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "device/hi_timer.h"
#include "flash/nt_port.h"
#include "flash/serial_driver.h"
#include "payload/flash_chip_table.h"
#include "payload/vendor_values.h"
#include "win/api.h"

namespace ostrel {

namespace {

// Task-file registers.
constexpr int kData = 0;
constexpr int kFeatures = 1; // in flash mode: a length byte
constexpr int kReason = 2;   // interrupt reason; in flash mode: a length byte
constexpr int kMailbox = 3;
constexpr int kCountLow = 4;
constexpr int kCountHigh = 5;
constexpr int kSelect = 6;
constexpr int kStatus = 7; // command when written

constexpr std::uint8_t kBsy = 0x80;
constexpr std::uint8_t kDrq = 0x08;
constexpr std::uint8_t kErr = 0x01;

constexpr std::size_t kDataBufferSize = 65536;
constexpr std::uint32_t kPageSize = 256;
constexpr std::uint32_t kTwoMiB = 2 * 1024 * 1024;
constexpr double kMailboxTimeout = 3.0;
// The shortest status wait: a poll takes a few mailbox operations, and a part whose worst
// case rounds to 1 ms must still be given more than one poll.
constexpr double kShortestStatusWait = 0.1;
constexpr std::uint16_t kRegisterOffset72 = 0x8800;

// Operations of the opcode selection.
constexpr int kOpSectorErase = 2;
constexpr int kOpChipErase = 3;
constexpr int kOpEnableStatusWrite = 7;
constexpr int kOpWriteEnable = 10;
constexpr int kOpWriteDisable = 11;
constexpr int kOpReadStatus = 12;
constexpr int kOpWriteStatus = 13;
constexpr int kOpRead = 14;
constexpr int kOpFastRead = 15;
constexpr int kOpPageProgram = 16;
constexpr int kOpByteProgram = 18;
constexpr int kOpWordProgram = 19;

struct CoreState {
    TNtPort* port = nullptr;
    std::uint16_t base = 0;
    std::uint8_t select = 0xA0;
    float packetTimeout = 1.0f;
    int variant = 0; // 0 none, 72 or 73
    std::uint16_t registerOffset = 0;
    std::uint8_t expectedStatus = 0;
    int family = 0;
    int opcodeCount = 0;
    std::array<std::uint8_t, 4> opcodes{};
    std::uint32_t pageSize = kPageSize;
    ChipRow descriptor{};
    std::uint32_t eraseSize = 0;
    // The detected part's status waits, in seconds: its worst-case erase and page program.
    double eraseWait = 0;
    double programWait = 0;
    // A mailbox operation went unanswered: the controller is gone for this flash. Every
    // later operation fails at once (no further waits), reads are no data, and the flash
    // ends in failure, a mailbox time-out after the controller's last answer.
    bool mailboxLost = false;
    const std::uint8_t* image = nullptr;
    std::int32_t imageSize = 0;
    std::vector<std::uint8_t> readBack;
    std::vector<std::uint8_t> data;
    std::unique_ptr<HiTimer> timer;
    PacketResult result;
};

CoreState core;

std::uint32_t Le32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24);
}

std::uint16_t Port(int reg) {
    return static_cast<std::uint16_t>(core.base + reg);
}

HiTimer& CoreTimer() {
    if (!core.timer) {
        core.timer = std::make_unique<HiTimer>();
    }
    return *core.timer;
}

// The calling thread's pending window messages (a worker owns no windows: nothing to do).
void PumpMessages() {
    win::MSG msg{};
    while (win::PeekMessageA(&msg, nullptr, 0, 0, win::PM_REMOVE)) {
        if (msg.message == win::WM_QUIT) {
            win::PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        win::TranslateMessage(&msg);
        win::DispatchMessageA(&msg);
    }
}

void Wait(double milliseconds) {
    HiTimer timer;
    timer.WaitMilliseconds(milliseconds);
}

// Mailbox --------------------------------------------------------------------------

bool WaitMailboxStatus() {
    if (core.mailboxLost) {
        return false;
    }
    HiTimer& timer = CoreTimer();
    timer.Start(true);
    for (;;) {
        if (PortRead8(Port(kStatus)) == core.expectedStatus) {
            timer.Stop();
            return true;
        }
        if (timer.Elapsed() > kMailboxTimeout) {
            timer.Stop();
            core.mailboxLost = true;
            return false;
        }
    }
}

bool MailboxWrite(std::uint16_t reg, std::uint8_t value) {
    PortWrite8(Port(kSelect), core.select);
    const auto a = static_cast<std::uint16_t>(reg + core.registerOffset);
    if (core.variant == 72) {
        PortWrite8(Port(kCountHigh), static_cast<std::uint8_t>(a >> 8));
        PortWrite8(Port(kCountLow), static_cast<std::uint8_t>(a));
    } else {
        PortWrite8(Port(kCountLow), static_cast<std::uint8_t>(a));
        PortWrite8(Port(kCountHigh), static_cast<std::uint8_t>(a >> 8));
    }
    PortWrite8(Port(kMailbox), value);
    PortWrite8(Port(kStatus), 0x01);
    return WaitMailboxStatus();
}

std::uint8_t MailboxRead(std::uint16_t reg) {
    PortWrite8(Port(kSelect), core.select);
    const auto a = static_cast<std::uint16_t>(reg + core.registerOffset);
    if (core.variant == 72) {
        PortWrite8(Port(kCountHigh), static_cast<std::uint8_t>(a >> 8));
        PortWrite8(Port(kCountLow), static_cast<std::uint8_t>(a));
    } else {
        PortWrite8(Port(kCountLow), static_cast<std::uint8_t>(a));
        PortWrite8(Port(kCountHigh), static_cast<std::uint8_t>(a >> 8));
    }
    PortWrite8(Port(kStatus), 0x00);
    if (!WaitMailboxStatus()) {
        return 0xFF;
    }
    return PortRead8(Port(kMailbox));
}

bool SetTransferLengths(std::uint16_t readCount, std::uint16_t writeCount) {
    if (core.variant == 0) {
        return false;
    }
    PortWrite8(Port(kSelect), core.select);
    if (core.variant == 72) {
        PortWrite8(Port(kFeatures), static_cast<std::uint8_t>(writeCount));
        PortWrite8(Port(kReason), static_cast<std::uint8_t>(writeCount >> 8));
        PortWrite8(Port(kMailbox), 0);
        PortWrite8(Port(kCountLow), static_cast<std::uint8_t>(readCount));
        PortWrite8(Port(kCountHigh), static_cast<std::uint8_t>(readCount >> 8));
    } else {
        PortWrite8(Port(kFeatures), static_cast<std::uint8_t>(writeCount >> 8));
        PortWrite8(Port(kReason), static_cast<std::uint8_t>(writeCount));
        PortWrite8(Port(kCountLow), static_cast<std::uint8_t>(readCount >> 8));
        PortWrite8(Port(kCountHigh), static_cast<std::uint8_t>(readCount));
    }
    PortWrite8(Port(kStatus), 0x04);
    return WaitMailboxStatus();
}

bool ExecuteSpi() {
    PortWrite8(Port(kSelect), core.select);
    PortWrite8(Port(kStatus), 0x05);
    return WaitMailboxStatus();
}

// Opcodes --------------------------------------------------------------------------

bool ChipIs(std::uint8_t maker, std::uint8_t device) {
    return core.descriptor[0] == maker && core.descriptor[1] == device;
}

void SetScratch(std::initializer_list<std::uint8_t> bytes) {
    core.opcodeCount = static_cast<int>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), core.opcodes.begin());
}

bool SelectOpcode(int operation) {
    const int f = core.family;
    switch (operation) {
    case kOpSectorErase:
        if (f == 1 || f == 2 || f == 4 || f == 6 || f == 7) {
            SetScratch({0xD8});
            return true;
        }
        if (f == 9) {
            SetScratch({0x20});
            return true;
        }
        return f == 3; // scratch unchanged
    case kOpChipErase:
        if (f == 1 || f == 4 || f == 6 || f == 7 || f == 9) {
            SetScratch({0xC7});
        } else if (f == 2) {
            SetScratch({0x60});
        } else if (f == 3) {
            SetScratch({0x62});
        } else {
            return false;
        }
        return true;
    case kOpEnableStatusWrite:
        if (f == 1) {
            SetScratch({});
            return true;
        }
        if (f == 2 || f == 3) {
            SetScratch({0x50});
            return true;
        }
        return false;
    case kOpWriteEnable:
        SetScratch({0x06});
        return true;
    case kOpWriteDisable:
        SetScratch({0x04});
        return true;
    case kOpReadStatus:
        SetScratch({0x05});
        return true;
    case kOpWriteStatus:
        SetScratch({0x01});
        return true;
    case kOpRead:
        SetScratch({0x03});
        return true;
    case kOpFastRead:
        if (ChipIs(0xBF, 0x8D)) {
            SetScratch({0x00, 0x0B});
        } else {
            SetScratch({0x0B});
        }
        return true;
    case kOpPageProgram:
        if (f == 1 || f == 4 || f == 6 || f == 7 || f == 8 || f == 9) {
            SetScratch({0x02});
            return true;
        }
        if (f == 2 || f == 3) {
            SetScratch({0xAF});
            return true;
        }
        return false;
    case kOpByteProgram:
        SetScratch({static_cast<std::uint8_t>(ChipIs(0xBF, 0x8D) ? 0xAD : 0xAF)});
        return true;
    case kOpWordProgram:
        SetScratch({0xAD});
        return true;
    default:
        return false;
    }
}

// Every scratch byte goes to register 0; the first failed write ends it.
bool SendOpcode() {
    for (int i = 0; i < core.opcodeCount; ++i) {
        if (!MailboxWrite(0, core.opcodes[i])) {
            return false;
        }
    }
    return true;
}

void Send(int operation) {
    SelectOpcode(operation); // a failed selection sends what the scratch still holds
    SendOpcode();
}

void WriteAddress(std::uint32_t address) {
    MailboxWrite(1, static_cast<std::uint8_t>(address >> 16));
    MailboxWrite(2, static_cast<std::uint8_t>(address >> 8));
    MailboxWrite(3, static_cast<std::uint8_t>(address));
}

// SPI helpers ----------------------------------------------------------------------

bool WriteEnable() {
    if (!SelectOpcode(kOpWriteEnable) || !SendOpcode()) {
        return false;
    }
    return SetTransferLengths(0, 1) && ExecuteSpi();
}

std::uint8_t ReadStatus() {
    Send(kOpReadStatus);
    SetTransferLengths(1, 1);
    ExecuteSpi();
    return MailboxRead(1);
}

// Its own timer: every mailbox operation of the loop restarts the core timer, on which the
// limit could never be reached (a chip that stays busy would hold the loop for ever). The
// limit is the part's own worst case for what it waits for; false when it passes or the
// mailbox is lost, and the caller stops: nothing is sent to a part that is still busy.
bool WaitFlashStatus(std::uint8_t expected, double limit) {
    HiTimer timer;
    timer.Start(true);
    Send(kOpReadStatus);
    for (;;) {
        SetTransferLengths(1, 1);
        ExecuteSpi();
        const std::uint8_t status = MailboxRead(1);
        if (core.mailboxLost) {
            return false;
        }
        if (status == expected) {
            timer.Stop();
            return true;
        }
        if (timer.Elapsed() > limit) {
            timer.Stop();
            return false;
        }
    }
}

bool WaitErased(std::uint8_t expected) {
    return WaitFlashStatus(expected, core.eraseWait);
}

bool WaitProgrammed(std::uint8_t expected) {
    return WaitFlashStatus(expected, core.programWait);
}

// Waits until status bit 0 (busy) clears, within the part's worst-case erase.
bool WaitNotBusy() {
    HiTimer timer;
    timer.Start(true);
    for (;;) {
        Send(kOpReadStatus);
        SetTransferLengths(1, 1);
        ExecuteSpi();
        const std::uint8_t status = MailboxRead(1);
        if (core.mailboxLost) {
            return false;
        }
        if ((status & 0x01) == 0) {
            return true;
        }
        if (timer.Elapsed() > core.eraseWait) {
            return false;
        }
    }
}

std::uint8_t WriteStatus(std::uint8_t value) {
    if (core.family == 2) {
        MailboxWrite(0, 0x50);
        SetTransferLengths(0, 1);
        ExecuteSpi();
    } else {
        WriteEnable();
    }
    Wait(1);
    Send(kOpWriteStatus);
    MailboxWrite(1, value);
    SetTransferLengths(0, 2);
    ExecuteSpi();
    Wait(30);
    return ReadStatus();
}

// Sector (or block) erase of [0, E) with the family's sector opcode, one sector at a time.
bool SectorLoop(std::uint32_t sectorSize) {
    for (std::uint32_t a = 0; a < core.eraseSize; a += sectorSize) {
        WriteEnable();
        if (!WaitErased(2)) {
            return false;
        }
        Send(kOpSectorErase);
        const int count = core.opcodeCount;
        MailboxWrite(static_cast<std::uint16_t>(count), static_cast<std::uint8_t>(a >> 16));
        MailboxWrite(static_cast<std::uint16_t>(count + 1), static_cast<std::uint8_t>(a >> 8));
        MailboxWrite(static_cast<std::uint16_t>(count + 2), static_cast<std::uint8_t>(a));
        SetTransferLengths(0, static_cast<std::uint16_t>(count + 3));
        ExecuteSpi();
        if (!WaitErased(0)) {
            return false;
        }
    }
    return true;
}

bool ChipEraseCommand() {
    Send(kOpChipErase);
    SetTransferLengths(0, 1);
    ExecuteSpi();
    return WaitErased(0);
}

// Erases the part with its family's path; false when the family has none or the part does
// not come back from an erase within its worst case (programming would meet a busy part).
bool EraseFlash() {
    const std::uint32_t sectorSize = Le32(&core.descriptor[8]);
    const bool twoMiB = core.eraseSize == kTwoMiB;
    switch (core.family) {
    case 1:
        WriteStatus(0);
        return SectorLoop(sectorSize);
    case 2:
    case 9:
        WriteStatus(0);
        if (twoMiB) {
            return SectorLoop(sectorSize);
        }
        Send(kOpEnableStatusWrite);
        SetTransferLengths(0, 1);
        ExecuteSpi();
        Send(kOpWriteStatus);
        MailboxWrite(1, 0);
        SetTransferLengths(0, 2);
        ExecuteSpi();
        if (!WaitErased(0)) {
            return false;
        }
        WriteEnable();
        Wait(1);
        return WaitErased(2) && ChipEraseCommand();
    case 6:
    case 8: {
        // The busy waits of this path are bounded: an erase that does not finish fails.
        if (!WaitNotBusy()) {
            return false;
        }
        WriteEnable();
        Send(kOpWriteStatus);
        MailboxWrite(1, 0);
        SetTransferLengths(0, 2);
        ExecuteSpi();
        if (!WaitNotBusy()) {
            return false;
        }
        if (twoMiB) {
            std::vector<std::uint32_t> blocks{0, 0x1000, 0x2000, 0x4000, 0x8000};
            for (std::uint32_t a = 0x10000; a < core.eraseSize; a += 0x10000) {
                blocks.push_back(a);
            }
            for (const std::uint32_t a : blocks) {
                WriteEnable();
                if (!WaitErased(2)) {
                    return false;
                }
                MailboxWrite(0, 0xD8);
                WriteAddress(a);
                SetTransferLengths(0, 4);
                ExecuteSpi();
                if (!WaitErased(0)) {
                    return false;
                }
            }
            return true;
        }
        WriteEnable();
        if (!WaitErased(2)) {
            return false;
        }
        MailboxWrite(0, 0xC7);
        SetTransferLengths(0, 1);
        ExecuteSpi();
        return WaitErased(0);
    }
    case 7:
        if (twoMiB) {
            return SectorLoop(sectorSize);
        }
        WriteEnable();
        Wait(1);
        return WaitErased(2) && ChipEraseCommand();
    default: // 0, 3, 5: no erase path
        return false;
    }
}

void ReportError(int code) {
    if (TSerialDriver* driver = CurrentSerialDriver()) {
        driver->ReportError(code);
    }
}

void ReportProgress(int percent) {
    if (TSerialDriver* driver = CurrentSerialDriver()) {
        driver->ReportProgress(percent);
    }
}

// Compares the read-back buffer with the page as written; what a lost mailbox read is no
// data and matches nothing (its 0xFF would match an erased page).
bool SameAsWritten(const std::uint8_t* page) {
    return !core.mailboxLost && std::equal(core.readBack.begin(), core.readBack.begin() + kPageSize, page);
}

} // namespace

// The table -------------------------------------------------------------------------

const std::array<ChipRow, 120>& ChipRows() {
    static const std::array<ChipRow, 120> rows = [] {
        std::array<ChipRow, 120> made{};
        for (std::size_t i = 0; i < made.size(); ++i) {
            const ChipTableRow& row = ChipTable[i];
            ChipRow& out = made[i];
            out[0] = row.maker;
            out[1] = row.device;
            out[2] = row.interface;
            out[3] = 0;
            for (int b = 0; b < 4; ++b) {
                out[4 + b] = static_cast<std::uint8_t>(row.size >> (8 * b));
                out[8 + b] = static_cast<std::uint8_t>(row.sectorSize >> (8 * b));
            }
            out[12] = row.opcodes[0];
            out[13] = row.opcodes[1];
            out[14] = row.opcodes[2];
            std::strncpy(reinterpret_cast<char*>(&out[16]), row.name, kChipNameRoom - 1);
        }
        return made;
    }();
    return rows;
}

bool ChipTableConsistent() {
    for (const ChipTableRow& row : ChipTable) {
        if (row.interface > kChipSerial || row.size == 0 || row.name == nullptr || row.name[0] == '\0' ||
            std::strlen(row.name) >= kChipNameRoom) {
            return false;
        }
        if (row.interface == kChipSerial &&
            (row.sectorSize == 0 || row.size % row.sectorSize != 0 || row.size > kTwoMiB)) {
            return false;
        }
    }
    return true;
}

// Ports -----------------------------------------------------------------------------

void SetCorePort(TNtPort* port) {
    core.port = port;
}

std::uint8_t PortRead8(std::uint16_t port) {
    return core.port != nullptr && core.port->Ready() ? core.port->Inport(port) : 0;
}

std::uint16_t PortRead16(std::uint16_t port) {
    return core.port != nullptr && core.port->Ready() ? core.port->InportW(port) : 0;
}

void PortWrite8(std::uint16_t port, std::uint8_t value) {
    if (core.port != nullptr && core.port->Ready()) {
        core.port->Outport(port, value);
    }
}

void PortWrite16(std::uint16_t port, std::uint16_t value) {
    if (core.port != nullptr && core.port->Ready()) {
        core.port->OutportW(port, value);
    }
}

// State -----------------------------------------------------------------------------

void ResetCore() {
    TNtPort* port = core.port;
    std::vector<std::uint8_t> data = std::move(core.data);
    std::vector<std::uint8_t> readBack = std::move(core.readBack);
    std::unique_ptr<HiTimer> timer = std::move(core.timer);
    core = CoreState{};
    core.port = port;
    core.pageSize = kPageSize;
    // The buffers are made once and kept for the following flashes.
    core.readBack = std::move(readBack);
    core.readBack.resize(kPageSize + 8);
    core.data = std::move(data);
    core.data.resize(kDataBufferSize);
    core.timer = std::move(timer);
}

void ReleaseCore() {
    core.readBack = {};
    core.data = {};
    core.timer.reset();
}

void SetImage(const std::uint8_t* data, std::int32_t size) {
    core.image = data;
    core.imageSize = size;
}

void SetCoreTarget(std::uint16_t base, std::uint8_t select, float packetTimeout) {
    core.base = base;
    core.select = select;
    core.packetTimeout = packetTimeout;
}

const PacketResult& LastPacketResult() {
    return core.result;
}

int FlashFamily() {
    return core.family;
}

const ChipRow& ChipDescriptor() {
    return core.descriptor;
}

// ATAPI over ports ------------------------------------------------------------------

bool ResetDevice(std::uint16_t base, std::uint8_t select) {
    core.base = base;
    core.select = select;
    PortWrite8(Port(kSelect), select);
    PortWrite8(Port(kFeatures), 0);
    PortWrite8(Port(kReason), 0);
    PortWrite8(Port(kCountLow), 0);
    PortWrite8(Port(kCountHigh), 0);
    PortWrite8(Port(kStatus), 0x08);
    Wait(100);
    HiTimer timer;
    timer.Start(true);
    for (;;) {
        const std::uint8_t status = PortRead8(Port(kStatus));
        if ((status & kBsy) == 0) {
            return PortRead8(Port(kCountLow)) == 0x14 && PortRead8(Port(kCountHigh)) == 0xEB;
        }
        PortWrite8(Port(kSelect), select);
        if (PortRead8(Port(kCountLow)) == 0x14 && PortRead8(Port(kCountHigh)) == 0xEB) {
            return true;
        }
        PumpMessages();
        if ((status & kDrq) != 0 || timer.Elapsed() > core.packetTimeout) {
            return false;
        }
    }
}

namespace {

bool TimedOut(HiTimer& timer) {
    return timer.Elapsed() > core.packetTimeout;
}

bool TimeOutExit(const std::uint8_t* cdb, HiTimer& timer) {
    timer.Stop();
    const double elapsed = timer.Total();
    ResetDevice(core.base, core.select);
    core.result = PacketResult{};
    std::copy_n(cdb, 12, core.result.cdb.begin());
    core.result.elapsed = elapsed;
    core.result.timedOut = 1;
    core.result.status = 0;
    return false;
}

} // namespace

bool PacketCommand(const std::uint8_t* cdb, int direction, std::uint16_t byteCount, std::uint8_t* buffer,
                   std::int32_t room) {
    core.result = PacketResult{};
    HiTimer timer;
    timer.Start(true);
    PortWrite8(Port(kSelect), core.select);
    while ((PortRead8(Port(kStatus)) & (kBsy | kDrq)) != 0) {
        PumpMessages();
        if (TimedOut(timer)) {
            return TimeOutExit(cdb, timer);
        }
    }
    PortWrite8(Port(kSelect), core.select);
    PortWrite8(Port(kFeatures), 0);
    PortWrite8(Port(kCountLow), static_cast<std::uint8_t>(byteCount));
    PortWrite8(Port(kCountHigh), static_cast<std::uint8_t>(byteCount >> 8));
    PortWrite8(Port(kStatus), 0xA0);
    for (;;) {
        PumpMessages();
        PortWrite8(Port(kSelect), core.select);
        if ((PortRead8(Port(kStatus)) & (kBsy | kDrq | kErr)) == kDrq) {
            break;
        }
        if (TimedOut(timer)) {
            return TimeOutExit(cdb, timer);
        }
    }
    PortWrite8(Port(kSelect), core.select);
    for (int i = 0; i < 6; ++i) {
        PortWrite16(Port(kData), static_cast<std::uint16_t>(cdb[2 * i] + 256 * cdb[2 * i + 1]));
    }
    std::int32_t stored = 0;
    for (;;) {
        PumpMessages();
        while ((PortRead8(Port(kStatus)) & kBsy) != 0) {
            if (TimedOut(timer)) {
                return TimeOutExit(cdb, timer);
            }
        }
        PortWrite8(Port(kSelect), core.select);
        const std::uint8_t status = PortRead8(Port(kStatus));
        if ((status & kErr) != 0) {
            // Check condition: the sense comes with a REQUEST SENSE of its own. A REQUEST SENSE
            // that fails asks for no further one (a drive refusing it would recurse for ever).
            timer.Stop();
            const double elapsed = timer.Total();
            std::uint8_t sense[18] = {};
            const std::uint8_t requestSense[12] = {0x03, 0, 0, 0, 18};
            const bool good =
                cdb[0] != 0x03 && PacketCommand(requestSense, kDirectionIn, 18, sense, sizeof sense);
            core.result = PacketResult{};
            std::copy_n(cdb, 12, core.result.cdb.begin());
            core.result.elapsed = elapsed;
            if (good) {
                core.result.senseKey = sense[2] & 0x0F;
                core.result.additionalSense = sense[12];
                core.result.qualifier = sense[13];
                core.result.status = 2;
            }
            return false;
        }
        if ((status & kDrq) == 0) {
            break;
        }
        PortWrite8(Port(kSelect), core.select);
        const int n = PortRead8(Port(kCountLow)) + 256 * PortRead8(Port(kCountHigh));
        const std::uint8_t reason = PortRead8(Port(kReason));
        if ((reason & 0x02) != 0) {
            for (int i = 0; i < n / 2; ++i) {
                PortWrite8(Port(kSelect), core.select);
                const std::uint16_t word = PortRead16(Port(kData));
                // Only as much as the buffer holds is kept; the rest is read and dropped.
                if (direction == kDirectionIn && buffer != nullptr) {
                    for (int b = 0; b < 2 && stored < room; ++b) {
                        buffer[stored++] = static_cast<std::uint8_t>(word >> (8 * b));
                    }
                }
            }
        } else {
            int left = n;
            std::int32_t sent = 0;
            while (left > 0) {
                std::uint16_t word = 0;
                if (direction == kDirectionOut && buffer != nullptr && sent < room) {
                    word = buffer[sent];
                    if (sent + 1 < room) {
                        word = static_cast<std::uint16_t>(word | (buffer[sent + 1] << 8));
                    }
                    sent += 2;
                }
                PortWrite16(Port(kData), word);
                left -= 2;
            }
            stored += sent;
        }
        // The data phase as a whole keeps to the packet time-out: a device that keeps its
        // data request up (with or without a count) would otherwise hold the loop for ever.
        if (TimedOut(timer)) {
            return TimeOutExit(cdb, timer);
        }
    }
    timer.Stop();
    std::copy_n(cdb, 12, core.result.cdb.begin());
    core.result.status = 1;
    core.result.elapsed = timer.Total();
    core.result.transferred = stored;
    return true;
}

bool IdentifyDevice(std::uint16_t base, std::uint8_t select, char* name) {
    core.packetTimeout = 5.0f;
    if (!ResetDevice(base, select)) {
        return false;
    }
    core.packetTimeout = 2.0f;
    std::uint8_t answer[96] = {};
    const std::uint8_t inquiry[12] = {0x12, 0, 0, 0, 0x60};
    if (PacketCommand(inquiry, kDirectionIn, 96, answer, sizeof answer)) {
        std::size_t i = 0;
        for (; i < 28 && answer[8 + i] != 0; ++i) {
            name[i] = static_cast<char>(answer[8 + i]);
        }
        name[i] = '\0';
    } else if (core.result.timedOut != 0) {
        std::strcpy(name, "ABNORMAL DEVICE");
    }
    return true;
}

bool PortTestUnitReady() {
    const std::uint8_t cdb[12] = {0x00};
    return PacketCommand(cdb, kDirectionNone, 0, nullptr, 0);
}

bool PortWaitReady(double seconds, int pollMs) {
    HiTimer timer;
    if (seconds > 0) {
        timer.Start(true);
    }
    bool timedOut = false;
    bool result = false;
    for (;;) {
        result = PortTestUnitReady();
        const PacketResult& r = core.result;
        const bool notYet = (r.senseKey == 2 && r.additionalSense == 0x04) || r.senseKey == 6;
        if (!notYet) {
            break;
        }
        if (seconds > 0 && timer.Elapsed() >= seconds) {
            timedOut = true;
            break;
        }
        win::Sleep(static_cast<win::DWORD>(pollMs));
    }
    timer.Stop();
    return !timedOut && result;
}

void UnlockFlash() {
    const std::uint8_t cdb[12] = {
        0xDF, 0x00, 0x0D, kFlashModeUnlock[0], kFlashModeUnlock[1], kFlashModeUnlock[2]};
    PacketCommand(cdb, kDirectionNone, 0, nullptr, 0);
}

// Flash mode ------------------------------------------------------------------------

namespace {
bool FlashModeStatus(std::uint8_t status) {
    return status == 0x71 || status == 0x72 || status == 0x73;
}
} // namespace

bool EnterFlashMode() {
    Wait(200);
    PortWrite8(Port(kSelect), core.select);
    for (int i = 0; i < 30; ++i) {
        PortWrite8(Port(kMailbox), 0x2A);
        PortWrite8(Port(kStatus), 0x80);
        Wait(50);
        if (FlashModeStatus(PortRead8(Port(kStatus)))) {
            return true;
        }
    }
    return false;
}

void LeaveFlashMode() {
    PortWrite8(Port(kSelect), core.select);
    if (FlashModeStatus(PortRead8(Port(kStatus)))) {
        PortWrite8(Port(kStatus), 0x81);
    }
}

namespace {

int FamilyOf(std::uint8_t maker) {
    switch (maker) {
    case 0x20:
        return 1;
    case 0xBF:
        return 2;
    case 0x1F:
        return 3;
    case 0xEF:
        return 6;
    case 0x01:
        return 7;
    case 0x9D:
        return 8;
    case 0xC2:
        return 9;
    default:
        return 1;
    }
}

bool LookUp(std::uint8_t maker, std::uint8_t device) {
    core.family = FamilyOf(maker);
    if (maker == 0xFF || device == 0xFF) {
        return false;
    }
    bool found = false;
    for (std::size_t i = 0; i < ChipRows().size(); ++i) {
        const ChipRow& row = ChipRows()[i];
        if (row[0] == maker && row[1] == device) {
            core.descriptor = row; // the last matching row wins
            const ChipTableRow& part = ChipTable[i];
            core.eraseWait =
                std::max(kShortestStatusWait, part.eraseMaxMs * double{kChipWaitMargin} / 1000.0);
            core.programWait =
                std::max(kShortestStatusWait, part.programMaxMs * double{kChipWaitMargin} / 1000.0);
            found = true;
        }
    }
    if (found && Le32(&core.descriptor[4]) == 0) {
        core.descriptor[4] = 0;
        core.descriptor[5] = 0;
        core.descriptor[6] = 1; // 65536
        core.descriptor[7] = 0;
    }
    return found;
}

bool ReadChipId() {
    Send(kOpWriteDisable);
    SetTransferLengths(0, 1);
    ExecuteSpi();
    for (const std::uint8_t opcode : {0x90, 0xAB, 0x15, 0x9F}) {
        MailboxWrite(0, opcode);
        MailboxWrite(1, 0);
        MailboxWrite(2, 0);
        MailboxWrite(3, 0);
        SetTransferLengths(5, 4);
        ExecuteSpi();
        if (LookUp(MailboxRead(4), MailboxRead(5))) {
            return true;
        }
        MailboxWrite(0, opcode);
        SetTransferLengths(4, 1);
        ExecuteSpi();
        if (LookUp(MailboxRead(1), MailboxRead(3))) {
            return true;
        }
    }
    return false;
}

} // namespace

bool DetectFlashChip() {
    PortWrite8(Port(kSelect), core.select);
    if (PortRead8(Port(kStatus)) == 0x72) {
        core.variant = 72;
        core.registerOffset = kRegisterOffset72;
        core.expectedStatus = 0x72;
    } else if (PortRead8(Port(kStatus)) == 0x73) {
        core.variant = 73;
        core.registerOffset = 0;
        core.expectedStatus = 0x73;
    } else {
        return false;
    }
    if (!ReadChipId()) {
        return false;
    }
    // The erase size is the detected chip's size, so each family takes the branch its
    // chip calls for (whole-chip or sector erase) and the sector loops cover the chip.
    core.eraseSize = Le32(&core.descriptor[4]);
    return true;
}

namespace {

// Whether the detected part has a program path: a serial part, of a family that programs,
// and not one of the SST parts (marked by their status-write enable, 0x50) that program
// only in auto-address-increment mode while their ids give them a page-program family.
bool HasProgramPath() {
    const int f = core.family;
    if (core.descriptor[2] != kChipSerial) {
        return false;
    }
    if (f == 2) {
        return true;
    }
    const bool pages = f == 1 || f == 4 || f == 6 || f == 7 || f == 8 || f == 9;
    return pages && core.descriptor[14] != 0x50;
}

} // namespace

bool ProgramFlash() {
    // A part this core cannot program (a parallel part, a family without a program path) is
    // refused before anything is erased: erasing it would leave the drive blank, and writing
    // nothing is no success. The drive keeps its firmware.
    if (!HasProgramPath()) {
        ReportError(5);
        return false;
    }
    // An image larger than the serial part cannot be held by it: its pages past the end would
    // wrap onto the part's start. It is refused before anything is erased, so the drive keeps
    // its firmware; the flash would differ from the image, hence error 6.
    if (core.descriptor[2] == kChipSerial && core.imageSize > 0 &&
        static_cast<std::uint32_t>(core.imageSize) > Le32(&core.descriptor[4])) {
        ReportError(6);
        return false;
    }
    if (!EraseFlash()) {
        ReportError(5);
        return false;
    }
    const std::uint32_t total =
        core.imageSize > 0 ? static_cast<std::uint32_t>(core.imageSize) : core.eraseSize;
    // A last partial page is programmed too, padded with 0xFF (the erased value).
    const std::uint32_t pages = (total + kPageSize - 1) / kPageSize;
    ReportProgress(0);
    const int f = core.family;
    std::array<std::uint8_t, kPageSize> page{};
    for (std::uint32_t p = 0; p < pages; ++p) {
        const std::uint32_t start = p * kPageSize;
        page.fill(0xFF);
        if (core.image != nullptr && core.imageSize > 0) {
            const std::uint32_t end =
                std::min<std::uint32_t>(start + kPageSize, static_cast<std::uint32_t>(core.imageSize));
            if (start < end) {
                std::copy(core.image + start, core.image + end, page.begin());
            }
        }
        bool written = false;
        if (f == 1 || f == 4 || f == 6 || f == 7 || f == 8 || f == 9) {
            WriteEnable();
            if (!WaitProgrammed(2)) {
                ReportError(6);
                return false;
            }
            Send(kOpPageProgram);
            WriteAddress(start);
            for (std::uint32_t i = 0; i < kPageSize; ++i) {
                MailboxWrite(static_cast<std::uint16_t>(4 + i), page[i]);
            }
            SetTransferLengths(0, 4 + kPageSize);
            ExecuteSpi();
            written = WaitProgrammed(0);
            Send(kOpRead);
            WriteAddress(start);
            SetTransferLengths(kPageSize, 4);
            ExecuteSpi();
            for (std::uint32_t i = 0; i < kPageSize; ++i) {
                core.readBack[i] = MailboxRead(static_cast<std::uint16_t>(4 + i));
            }
            if (!written || !SameAsWritten(page.data())) {
                ReportError(6);
                return false;
            }
        } else if (f == 2) {
            // The word-programming parts (the 2 MiB one, 25VF040B and 25VF080B) take AD with
            // two bytes only: a single byte after AD is ignored and would leave the page unwritten.
            const bool words = core.eraseSize == kTwoMiB || ChipIs(0xBF, 0x8E) || ChipIs(0xBF, 0x8D);
            WriteEnable();
            if (!WaitProgrammed(2)) {
                ReportError(6);
                return false;
            }
            Send(words ? kOpWordProgram : kOpByteProgram);
            WriteAddress(start);
            MailboxWrite(4, page[0]);
            if (words) {
                MailboxWrite(5, page[1]);
                SetTransferLengths(0, 6);
                ExecuteSpi();
                for (std::uint32_t i = 2; i < kPageSize; i += 2) {
                    MailboxWrite(0, 0xAD);
                    MailboxWrite(1, page[i]);
                    MailboxWrite(2, page[i + 1]);
                    SetTransferLengths(0, 3);
                    ExecuteSpi();
                }
            } else {
                SetTransferLengths(0, 5);
                ExecuteSpi();
                const std::uint8_t next = 0xAF;
                for (std::uint32_t i = 1; i < kPageSize; ++i) {
                    MailboxWrite(0, next);
                    MailboxWrite(1, page[i]);
                    SetTransferLengths(0, 2);
                    ExecuteSpi();
                }
            }
            Send(kOpWriteDisable);
            SetTransferLengths(0, 1);
            ExecuteSpi();
            written = WaitProgrammed(0);
            Send(kOpFastRead);
            WriteAddress(start);
            SetTransferLengths(kPageSize + 4, 4);
            ExecuteSpi();
            for (std::uint32_t i = 0; i < kPageSize; ++i) {
                core.readBack[i] = MailboxRead(static_cast<std::uint16_t>(5 + i));
            }
            if (!written || !SameAsWritten(page.data())) {
                ReportError(6);
                return false;
            }
        }
        const std::uint64_t offset = std::min<std::uint64_t>(start + kPageSize, total);
        ReportProgress(static_cast<int>(offset * 100 / total));
    }
    return true;
}

} // namespace ostrel
