// The command set of a simulated MediaTek-style ATAPI drive: it executes one 12-byte
// command block with a data buffer and returns status, sense and the time it took.
// It knows nothing of how the block arrived (pass-through, ASPI, IDE registers); the
// faces move bytes and advance the machine's clock by the returned latency.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/drive/drive_types.h"

namespace sim {

class DriveFlash; // the flash side (drive_flash.h)

// The vendor block behind INQUIRY with control byte 0x40.
struct ExtendedInquiryBlock {
    std::string tag = "MARQUELL"; // 8 characters at bytes 96..103
    std::uint16_t length = 10;    // bytes 104..105: bytes that follow the field
    std::uint32_t flashId = 0;    // bytes 106..109
    std::uint8_t flags = 0;       // byte 112
};

// A command the drive answers abnormally: matched by the leading bytes of the block.
struct DriveFault {
    std::vector<std::uint8_t> match;
    std::optional<Sense> sense; // answer CHECK CONDITION with this sense
    Time delay = 0;             // extra time the command takes
    int times = -1;             // how many matching commands it hits; -1 = every one
    int skip = 0;               // matching commands let through before it hits
    // Decided as the command arrives, before the drive's state answers it: counts (and may
    // hit) a command that a restart or a pending unit attention would answer, so that
    // `skip` names the Nth command the drive receives.
    bool onArrival = false;
    // How the answer of a command it hits reaches the host (see CommandResult).
    bool requestFails = false;
    bool senseLost = false;
    // A data-in command it hits ends GOOD after half of the data phase: the host buffer's
    // second half keeps what it held, and the transferred count says half.
    bool shortTransfer = false;
};

// What a drive is and how it starts; fixed for the drive's life.
struct DriveModel {
    std::string vendor = "MARQUELL";
    std::string product = "DVD-RW DRW-2016";
    std::string revision = "1.00";
    std::string vendorSpecific;                          // INQUIRY bytes 36..51
    std::string oemSignature;                            // INQUIRY bytes 84..87; empty = zero bytes
    std::optional<std::string> extendedId;               // READ EXTENDED ID answer; none = unsupported
    std::optional<ExtendedInquiryBlock> extendedInquiry; // none = control 0x40 is ignored
    std::optional<std::uint32_t> flashId;                // DF 11 answer; none = unsupported
    bool vendorReadBuffer = true;                        // READ BUFFER mode 1, buffer 1 is supported
    std::uint32_t bufferSize = 2 * 1024 * 1024;

    // Disc in the tray: "cd-rom", "cd-rw", "dvd+rw".
    std::string discType = "cd-rom";
    std::uint8_t backgroundFormat = 0; // READ DISC INFORMATION byte 7 bits 0..1

    bool trayLoads =
        true; // false: no loading motor, a load command is refused and a person pushes the tray in

    Time commandTime = 1 * kMillisecond; // every command
    Time trayTime = 1500 * kMillisecond; // tray in or out
    Time readyTime = 6 * kSecond;        // becoming ready after a load or reset

    std::vector<DriveFault> faults;
};

// The drive's changing state. Handlers in the table files read and write it.
struct DriveState {
    bool trayOpen = false;
    bool disc = false;
    bool prevent = false;           // PREVENT ALLOW MEDIUM REMOVAL, plain
    bool persistentPrevent = false; // and persistent
    std::optional<Time> becomingReadyUntil;
    // The firmware restarting after a commit: every command answers 02/04/01 until
    // then, and the drive comes back as after a power-on (06/29 once).
    std::optional<Time> restartUntil;
    bool mediumChangePending = false;   // a load with a disc: 06/28 once ready
    std::optional<Sense> unitAttention; // pending unit attention
    Sense lastSense;                    // sense of the previous command, for REQUEST SENSE
    std::uint8_t mediaEvent = 0;        // pending media event code for GET EVENT STATUS
    std::uint8_t backgroundFormat = 0;
    bool downloadActive = false;
    std::vector<std::uint8_t> buffer;         // the drive's data buffer
    std::vector<int> faultHits;               // per fault of the model
    std::shared_ptr<DriveFlash> flash;        // the flash side; null: no flash commands
    std::optional<std::string> flashRevision; // revision found in the flash by the last commit
};

class DriveCommandSet {
public:
    explicit DriveCommandSet(DriveModel model);

    // Executes one block. `data` is the host's buffer for the data phase.
    CommandResult Execute(const Cdb& cdb, DataDirection direction, std::span<std::uint8_t> data, Time now);

    // For fuzzing the host's reading of answers: every good data-in answer passes through
    // `source`, which may rewrite its bytes or turn it into a refusal with a sense.
    using AnswerSource = std::function<std::optional<Sense>(const Cdb&, std::span<std::uint8_t>)>;
    void SetAnswerSource(AnswerSource source) { answerSource_ = std::move(source); }

    // What a person or the machine does to the drive.
    void Reset(Time now); // power-on or bus reset: 06/29, becoming ready again
    // The firmware restarts after a commit and is back at `until`.
    void Restart(Time until);
    // Eject button: refused (an eject request event) while the lock holds. True when the tray opened.
    bool OpenTray(Time now);
    void CloseTray(Time now); // push the tray in
    // A person takes the disc out: through the emergency-eject hole when the tray is closed
    // (a lock does not hold it back); the tray is left open.
    void TakeDiscOut(Time now);
    void SetDisc(bool present) { state_.disc = present; }
    // Starting state: a pending unit attention and time left until ready.
    void SetStartState(std::optional<Sense> unitAttention, Time becomingReadyFor, Time now);

    const DriveModel& Model() const { return model_; }
    DriveState& State() { return state_; }
    const DriveState& State() const { return state_; }

    bool Locked() const { return state_.prevent || state_.persistentPrevent; }
    // Settles the timed transitions (becoming ready) up to `now`.
    void Advance(Time now);
    // Sense for a command that needs a ready disc, or none when ready.
    std::optional<Sense> MediumSense() const;
    // Tray movement shared by START STOP UNIT and the user actions.
    void MoveTrayOut();
    void MoveTrayIn(Time readyFrom);

private:
    const DriveFault* MatchFault(const Cdb& cdb, bool onArrival);
    // What the firmware forgets at a reset or a restart.
    void ClearVolatileState();

    DriveModel model_;
    DriveState state_;
    AnswerSource answerSource_;
};

} // namespace sim
