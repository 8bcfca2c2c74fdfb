// The serial-flash command core: writes a firmware image into a drive's serial (SPI)
// flash by talking to the drive's IDE registers directly, in four layers: port access
// through the port library; ATAPI over those ports (device reset, packet commands with
// PIO data and automatic REQUEST SENSE); the controller's flash mode, in which the task
// file is a mailbox to the registers of its SPI engine; and the SPI sequences of each
// flash family, from identification by the chip table to erase, page programming and
// read-back. Its state exists once per process.
//
// Bounds of a flash: every status wait of erase and programming lasts the detected part's
// worst case (its chip table row, times kChipWaitMargin), and a wait that passes it ends
// the flash (nothing is sent to a part still busy). A mailbox operation unanswered for 3 s
// ends it too: the controller counts as gone, every later operation fails at once and no
// read of it counts as data, so a flash fails within about 3 s of the controller's last
// answer rather than spending 3 s on each of the hundreds of operations a page takes.
#pragma once

#include <array>
#include <cstdint>

namespace ostrel {

class TNtPort;

// The outcome of the last packet command.
struct PacketResult {
    std::uint8_t status = 0; // 0 failed, 1 good, 2 check condition with sense
    std::uint8_t senseKey = 0;
    std::uint8_t additionalSense = 0;
    std::uint8_t qualifier = 0;
    double elapsed = 0;
    std::int32_t transferred = 0;
    std::uint8_t timedOut = 0;
    std::array<std::uint8_t, 12> cdb{};
};

// One row of the chip table, as the program carries it (80 bytes).
using ChipRow = std::array<std::uint8_t, 80>;
const std::array<ChipRow, 120>& ChipRows();
// The table's rows are whole: known interface types, sizes, sector sizes that divide the
// size of every serial part, names that fit. Checked before the engine is used.
bool ChipTableConsistent();

// Packet directions.
constexpr int kDirectionOut = 0;
constexpr int kDirectionIn = 1;
constexpr int kDirectionNone = 2;

// The port library object the primitives use (null: reads give 0, writes do nothing).
void SetCorePort(TNtPort* port);
std::uint8_t PortRead8(std::uint16_t port);
std::uint16_t PortRead16(std::uint16_t port);
void PortWrite8(std::uint16_t port, std::uint8_t value);
void PortWrite16(std::uint16_t port, std::uint16_t value);

void ResetCore();
void ReleaseCore();
void SetImage(const std::uint8_t* data, std::int32_t size);
// The channel, device and packet time-out that the following commands use.
void SetCoreTarget(std::uint16_t base, std::uint8_t select, float packetTimeout);

bool ResetDevice(std::uint16_t base, std::uint8_t select);
// `name` receives up to 28 characters and a terminating zero (room for 29).
bool IdentifyDevice(std::uint16_t base, std::uint8_t select, char* name);
bool PacketCommand(const std::uint8_t* cdb, int direction, std::uint16_t byteCount, std::uint8_t* buffer,
                   std::int32_t room);
const PacketResult& LastPacketResult();
bool PortTestUnitReady();
bool PortWaitReady(double seconds, int pollMs);
void UnlockFlash();
bool EnterFlashMode();
bool DetectFlashChip();
bool ProgramFlash();
void LeaveFlashMode();

// After a successful DetectFlashChip: the family (0-9) and the descriptor's row.
int FlashFamily();
const ChipRow& ChipDescriptor();

} // namespace ostrel
