/*
 * Keeps the drive's command entries indexed by their key's first byte, and for an incoming block
 * finds the entry with the longest matching key; CommandContext moves a command's data between
 * handler and host buffer and flags any transfer against the host's direction.
 */
#include "sim/drive/drive_command_table.h"

#include <algorithm>
#include <cstring>

namespace sim {

void CommandContext::Answer(std::span<const std::uint8_t> answer, std::size_t allocation) {
    // The copy is cut to the smallest of answer, allocation and host buffer: a 36-byte answer with
    // allocation 8 moves 8 bytes.
    const std::size_t count = std::min({answer.size(), allocation, data.size()});
    if (count > 0 && direction == DataDirection::Out) {
        wrongDirection = true;
        return;
    }
    if (count > 0) {
        std::memcpy(data.data(), answer.data(), count);
    }
    transferred = static_cast<std::uint32_t>(count);
}

std::span<const std::uint8_t> CommandContext::Received(std::size_t length) {
    if (length > 0 && direction == DataDirection::In) {
        wrongDirection = true;
        return {};
    }
    // Asking for more than the host buffer holds gives an empty span and leaves transferred
    // unchanged.
    if (data.size() < length) {
        return {};
    }
    transferred = static_cast<std::uint32_t>(length);
    return data.first(length);
}

// Example: at 7, width 2 and block bytes 01 00 there give 256.
std::uint32_t DataLength::Of(const Cdb& cdb) const {
    if (width == 0) {
        return fixed;
    }
    std::uint32_t value = 0;
    for (std::uint8_t i = 0; i < width; ++i) {
        value = (value << 8) | cdb[at + i];
    }
    return value;
}

void CommandTable::Add(CommandEntry command) {
    if (!command.key.empty()) {
        // An entry with an empty key is stored but indexed under no opcode, so Find never returns
        // it.
        byOpcode_[command.key[0]].push_back(specs_.size());
    }
    specs_.push_back(std::move(command));
}

const CommandEntry* CommandTable::Find(const Cdb& cdb) const {
    const CommandEntry* best = nullptr;
    for (const std::size_t index : byOpcode_[cdb[0]]) {
        const CommandEntry& command = specs_[index];
        if (command.key.size() > cdb.size()) {
            continue;
        }
        if (!std::equal(command.key.begin(), command.key.end(), cdb.begin())) {
            continue;
        }
        // Only a strictly longer key replaces the current best, so among equal-length matches the
        // entry added first wins.
        if (best == nullptr || command.key.size() > best->key.size()) {
            best = &command;
        }
    }
    return best;
}

const CommandTable& DriveCommandTable() {
    // Built on the first call and kept from then on; the order of the Add calls decides ties in
    // Find.
    static const CommandTable table = [] {
        CommandTable built;
        AddMmcCommands(built);
        AddVendorCommands(built);
        AddFlashCommands(built);
        return built;
    }();
    return table;
}

} // namespace sim
