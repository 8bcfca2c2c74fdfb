#include "sim/drive/drive_command_set.h"

#include <algorithm>

#include "sim/drive/drive_command_table.h"
#include "sim/drive/drive_flash.h"

namespace sim {

namespace {

// The host's data phase against the one the block asks for. A host buffer on a
// command that moves no data is what a real ATAPI drive tolerates: it runs no data
// phase and leaves the whole length as residual.
std::optional<Sense> DataPhaseFault(const CommandEntry& entry, const Cdb& cdb, DataDirection direction,
                                    std::size_t length) {
    const std::uint32_t asked = entry.direction == DataDirection::None ? 0 : entry.length.Of(cdb);
    if (asked == 0) {
        return std::nullopt;
    }
    if (direction != entry.direction) {
        return direction == DataDirection::None ? sense::kDataPhaseError : sense::kInvalidField;
    }
    if (length != asked) {
        return sense::kDataPhaseError;
    }
    return std::nullopt;
}

} // namespace

DriveCommandSet::DriveCommandSet(DriveModel model) : model_(std::move(model)) {
    state_.buffer.assign(model_.bufferSize, 0);
    state_.backgroundFormat = model_.backgroundFormat & 3;
    state_.faultHits.assign(model_.faults.size(), 0);
}

CommandResult DriveCommandSet::Execute(const Cdb& cdb, DataDirection direction, std::span<std::uint8_t> data,
                                       Time now) {
    Advance(now);
    CommandResult result;
    result.latency = model_.commandTime;
    std::optional<Sense> failure;
    bool cutShort = false;
    const auto hit = [&](const DriveFault& fault) {
        result.latency += fault.delay;
        result.requestFails = fault.requestFails;
        result.senseLost = fault.senseLost;
        cutShort = fault.shortTransfer;
        failure = fault.sense;
    };
    if (const DriveFault* fault = MatchFault(cdb, true)) {
        hit(*fault);
    }
    if (!failure && state_.restartUntil) {
        result.status = kStatusCheckCondition;
        result.sense = sense::kBecomingReady;
        state_.lastSense = result.sense;
        return result;
    }
    const CommandEntry* entry = DriveCommandTable().Find(cdb);
    const unsigned flags = entry != nullptr ? entry->flags : 0;

    // A pending unit attention is reported once, to the first command that is not
    // answered through it; that report clears it.
    if (!failure && state_.unitAttention && (flags & kAllowedInUnitAttention) == 0) {
        failure = state_.unitAttention;
        state_.unitAttention.reset();
    }
    if (!failure) {
        if (const DriveFault* fault = MatchFault(cdb, false)) {
            hit(*fault);
        }
    }
    if (!failure && entry == nullptr) {
        failure = sense::kInvalidOpcode;
    }
    if (!failure) {
        failure = DataPhaseFault(*entry, cdb, direction, data.size());
    }
    if (!failure && (flags & kNeedsMedium) != 0) {
        failure = MediumSense();
    }
    if (!failure) {
        // No data phase: the handler sees no host buffer.
        const bool moves = entry->direction != DataDirection::None && entry->length.Of(cdb) != 0;
        // A data phase cut short: the answer is made aside and only its first half reaches
        // the host, whose buffer keeps the rest of what it held.
        cutShort = cutShort && moves && entry->direction == DataDirection::In;
        std::vector<std::uint8_t> aside;
        if (cutShort) {
            aside.assign(data.begin(), data.end());
        }
        std::span<std::uint8_t> target = cutShort ? std::span<std::uint8_t>(aside) : data;
        CommandContext context{*this, cdb, direction, moves ? target : std::span<std::uint8_t>(), now};
        const Sense answer = entry->handler(context);
        result.latency += context.extraLatency;
        // The drive decides the data phase: a host buffer of the other direction fails
        // only when the command moves data (a commit with a data-in buffer moves none).
        if (context.wrongDirection) {
            failure = sense::kInvalidField;
        } else if (answer.Good()) {
            result.transferred = context.transferred;
            if (cutShort) {
                result.transferred =
                    std::min<std::uint32_t>(result.transferred, static_cast<std::uint32_t>(data.size() / 2));
                std::copy_n(aside.begin(), result.transferred, data.begin());
                result.cutShort = true;
            }
            if (answerSource_ && moves && entry->direction == DataDirection::In) {
                failure =
                    answerSource_(cdb, data.first(std::min<std::size_t>(result.transferred, data.size())));
            }
        } else {
            failure = answer;
        }
    }
    if (failure && !failure->Good()) {
        result.status = kStatusCheckCondition;
        result.sense = *failure;
        result.transferred = 0;
    }
    state_.lastSense = result.sense;
    return result;
}

void DriveCommandSet::Advance(Time now) {
    if (state_.restartUntil && now >= *state_.restartUntil) {
        state_.restartUntil.reset();
        ClearVolatileState();
        state_.becomingReadyUntil.reset();
        state_.unitAttention = sense::kPowerOnReset;
    }
    if (state_.becomingReadyUntil && now >= *state_.becomingReadyUntil) {
        state_.becomingReadyUntil.reset();
        // Not ready to ready with a new disc: a medium change, unless a reset is
        // still waiting to be reported (it takes precedence).
        if (state_.mediumChangePending && state_.disc && !state_.trayOpen && !state_.unitAttention) {
            state_.unitAttention = sense::kMediumChanged;
        }
        state_.mediumChangePending = false;
    }
}

std::optional<Sense> DriveCommandSet::MediumSense() const {
    if (state_.trayOpen) {
        return sense::kNoMediumTrayOpen;
    }
    if (state_.becomingReadyUntil) {
        return sense::kBecomingReady;
    }
    if (!state_.disc) {
        return sense::kNoMediumTrayClosed;
    }
    return std::nullopt;
}

void DriveCommandSet::ClearVolatileState() {
    state_.prevent = false;
    state_.persistentPrevent = false;
    state_.downloadActive = false;
    state_.mediumChangePending = false;
    if (state_.flash) {
        state_.flash->EndUnlock();
    }
}

void DriveCommandSet::Reset(Time now) {
    Advance(now);
    ClearVolatileState();
    state_.unitAttention = sense::kPowerOnReset;
    state_.becomingReadyUntil.reset();
    if (!state_.trayOpen) {
        state_.becomingReadyUntil = now + model_.readyTime;
    }
}

void DriveCommandSet::Restart(Time until) {
    state_.restartUntil = until;
    state_.unitAttention.reset();
}

void DriveCommandSet::MoveTrayOut() {
    state_.trayOpen = true;
    state_.becomingReadyUntil.reset();
    state_.mediumChangePending = false;
    if (state_.disc) {
        state_.mediaEvent = 3; // media removal
    }
}

void DriveCommandSet::MoveTrayIn(Time readyFrom) {
    state_.trayOpen = false;
    state_.becomingReadyUntil = readyFrom + model_.readyTime;
    if (state_.disc) {
        state_.mediumChangePending = true;
        state_.mediaEvent = 2; // new media
    }
}

bool DriveCommandSet::OpenTray(Time now) {
    Advance(now);
    if (Locked()) {
        state_.mediaEvent = 1; // eject request, refused by the lock
        return false;
    }
    if (!state_.trayOpen) {
        MoveTrayOut();
    }
    return true;
}

void DriveCommandSet::CloseTray(Time now) {
    Advance(now);
    if (state_.trayOpen) {
        MoveTrayIn(now + model_.trayTime);
    }
}

void DriveCommandSet::TakeDiscOut(Time now) {
    Advance(now);
    if (!state_.trayOpen) {
        MoveTrayOut();
    }
    if (state_.disc) {
        state_.disc = false;
        state_.mediaEvent = 3; // media removal
    }
}

void DriveCommandSet::SetStartState(std::optional<Sense> unitAttention, Time becomingReadyFor, Time now) {
    state_.unitAttention = unitAttention;
    if (becomingReadyFor > 0 && !state_.trayOpen) {
        state_.becomingReadyUntil = now + becomingReadyFor;
    }
}

const DriveFault* DriveCommandSet::MatchFault(const Cdb& cdb, bool onArrival) {
    for (std::size_t i = 0; i < model_.faults.size(); ++i) {
        const DriveFault& fault = model_.faults[i];
        if (fault.onArrival != onArrival || fault.match.size() > cdb.size() ||
            !std::equal(fault.match.begin(), fault.match.end(), cdb.begin())) {
            continue;
        }
        // faultHits counts every match, the skipped ones included.
        const int hits = state_.faultHits[i] - fault.skip;
        ++state_.faultHits[i];
        if (hits < 0 || (fault.times >= 0 && hits >= fault.times)) {
            continue;
        }
        return &fault;
    }
    return nullptr;
}

} // namespace sim
