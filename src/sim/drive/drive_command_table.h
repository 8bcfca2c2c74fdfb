// The simulated drive's table of command blocks. Each entry is keyed by the leading
// bytes of the block (the opcode, and for vendor commands and buffer modes the bytes
// after it); the longest matching key wins, so a file can add "3B 05 01" beside a
// generic "3B" without touching it. Each group of commands registers itself from its
// own file through one Add...Commands function called by BuildDriveCommandTable.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "sim/drive/drive_types.h"

namespace sim {

class DriveCommandSet;

// Flags of a table entry.
enum CommandFlag : unsigned {
    kAllowedInUnitAttention = 1u << 0, // answered normally while a unit attention is pending
    kNeedsMedium = 1u << 1,            // needs a ready disc: not ready / no medium otherwise
};

// One command in flight, as a handler sees it.
struct CommandContext {
    DriveCommandSet& drive;
    const Cdb& cdb;
    DataDirection direction;      // as the host set it up
    std::span<std::uint8_t> data; // the host's buffer (filled for in, read for out)
    Time now;
    std::uint32_t transferred = 0;
    Time extraLatency = 0; // added to the drive's per-command time
    // The command moved data against the host's direction (set by Answer and Received).
    bool wrongDirection = false;

    // Big-endian fields of the block.
    std::uint32_t Field16(std::size_t at) const { return (cdb[at] << 8) | cdb[at + 1]; }
    std::uint32_t Field24(std::size_t at) const { return (cdb[at] << 16) | (cdb[at + 1] << 8) | cdb[at + 2]; }
    std::uint32_t Field32(std::size_t at) const {
        return (std::uint32_t{cdb[at]} << 24) | (cdb[at + 1] << 16) | (cdb[at + 2] << 8) | cdb[at + 3];
    }
    // Data in: copies at most `allocation` bytes of `answer`, as far as the host buffer reaches.
    void Answer(std::span<const std::uint8_t> answer, std::size_t allocation);
    // Data out: the first `length` bytes the host sent, or an empty span when it sent fewer.
    std::span<const std::uint8_t> Received(std::size_t length);
};

using CommandHandler = Sense (*)(CommandContext& context);

// How many bytes a command's data phase moves, as its block asks: a fixed size, or a
// big-endian length (allocation) field of `width` bytes at byte `at`. A command whose
// length comes to 0 moves no data.
struct DataLength {
    std::uint32_t fixed = 0;
    std::uint8_t at = 0;
    std::uint8_t width = 0;

    std::uint32_t Of(const Cdb& cdb) const;
};
constexpr DataLength NoData() {
    return {};
}
constexpr DataLength Fixed(std::uint32_t bytes) {
    return {bytes, 0, 0};
}
constexpr DataLength LengthField(std::uint8_t at, std::uint8_t width) {
    return {0, at, width};
}

struct CommandEntry {
    std::vector<std::uint8_t> key; // leading bytes of the block, opcode first
    const char* name;
    unsigned flags;
    DataDirection direction; // of the command's own data phase
    DataLength length;       // of that data phase
    CommandHandler handler;
};

class CommandTable {
public:
    void Add(CommandEntry entry);
    // The entry with the longest key that the block starts with; null when none.
    const CommandEntry* Find(const Cdb& cdb) const;

private:
    std::vector<CommandEntry> specs_;
    // The entries whose key starts with each operation code, in the order they were added.
    std::array<std::vector<std::size_t>, 256> byOpcode_;
};

// The standard multimedia commands (drive_mmc_commands.cpp).
void AddMmcCommands(CommandTable& table);
// The vendor identification and download commands (drive_vendor_commands.cpp).
void AddVendorCommands(CommandTable& table);

// The flash write, read and handshake commands (drive_flash_commands.cpp).
void AddFlashCommands(CommandTable& table);

// The whole table of a MediaTek-style drive, built once.
const CommandTable& DriveCommandTable();

} // namespace sim
