// The simulated drive's flash commands: buffer chunks and commits, the download
// commit, the offset method, FA blocks, flash reads, protected areas and the
// after-write handshake. Each forwards to the drive's DriveFlash; a drive without one
// does not know these commands.
#include <array>

#include "sim/drive/drive_command_set.h"
#include "sim/drive/drive_command_table.h"
#include "sim/drive/drive_flash.h"

namespace sim {

namespace {

DriveFlash* FlashOf(CommandContext& c) {
    return c.drive.State().flash.get();
}

// 3B 05 01: a chunk for the buffer (control 0, or 0x7F ending a profile), or a commit
// (0x80, 0xA0) of the buffer into the bank named in byte 10.
Sense WriteFlashBuffer(CommandContext& c) {
    DriveFlash* flash = FlashOf(c);
    if (flash == nullptr) {
        return sense::kInvalidOpcode;
    }
    const std::uint8_t control = c.cdb[9];
    if (control == 0x80 || control == 0xA0) {
        Time busy = 0;
        const Sense s = flash->CommitBuffer(c.drive, c.cdb[10], control, c.now, busy);
        c.extraLatency = busy;
        return s;
    }
    if (control != 0x00 && control != 0x7F) {
        return sense::kInvalidField;
    }
    const std::uint32_t length = c.Field24(6);
    const auto received = c.Received(length);
    if (length == 0 || received.size() != length) {
        return sense::kInvalidParameter;
    }
    c.extraLatency = static_cast<Time>(length) * 60;
    return flash->WriteChunk(c.drive, c.Field24(3), received, control, c.cdb[10]);
}

// F2 04: programs the downloaded image; bytes 6-9 carry its size.
Sense DownloadCommit(CommandContext& c) {
    DriveFlash* flash = FlashOf(c);
    if (flash == nullptr) {
        return sense::kInvalidOpcode;
    }
    if (c.cdb[11] != 1) {
        return sense::kInvalidField;
    }
    Time busy = 0;
    const Sense s = flash->CommitDownload(c.drive, c.Field32(6), c.now, busy);
    c.extraLatency = busy;
    return s;
}

// FD F1: unlocks the vendor write methods when bytes 2-5 carry the signature.
Sense Unlock(CommandContext& c) {
    DriveFlash* flash = FlashOf(c);
    if (flash == nullptr) {
        return sense::kInvalidOpcode;
    }
    return flash->Unlock(std::span<const std::uint8_t, 4>(&c.cdb[2], 4));
}

// DF 00 0D: lets the controller be switched into flash mode when bytes 3-5 carry its value.
Sense UnlockFlashMode(CommandContext& c) {
    DriveFlash* flash = FlashOf(c);
    if (flash == nullptr) {
        return sense::kInvalidOpcode;
    }
    return flash->UnlockFlashMode(std::span<const std::uint8_t, 3>(&c.cdb[3], 3));
}

// 3B 06 00: an offset write into the buffer; 3B 07 00: commit of what was written.
Sense OffsetWrite(CommandContext& c) {
    DriveFlash* flash = FlashOf(c);
    if (flash == nullptr) {
        return sense::kInvalidField;
    }
    const std::uint32_t length = c.Field24(6);
    const auto received = c.Received(length);
    if (length == 0 || received.size() != length) {
        return sense::kInvalidParameter;
    }
    c.extraLatency = static_cast<Time>(length) * 60;
    return flash->OffsetWrite(c.drive, c.Field24(3), received);
}

Sense OffsetCommit(CommandContext& c) {
    DriveFlash* flash = FlashOf(c);
    if (flash == nullptr) {
        return sense::kInvalidField;
    }
    Time busy = 0;
    const Sense s = flash->OffsetCommit(c.drive, c.now, busy);
    c.extraLatency = busy;
    return s;
}

// FA: a 16384-byte block of a packaged image, or of the tray-open model's image.
Sense WriteBlock(CommandContext& c) {
    DriveFlash* flash = FlashOf(c);
    if (flash == nullptr) {
        return sense::kInvalidOpcode;
    }
    const auto received = c.Received(DriveFlash::kBlockSize);
    if (received.size() != DriveFlash::kBlockSize) {
        return sense::kInvalidParameter;
    }
    Time busy = static_cast<Time>(received.size()) * 60;
    const Sense s = flash->Config().trayOpenModel
                        ? flash->TrayOpenBlock(c.drive, c.cdb, received, c.now, busy)
                        : flash->PackagedBlock(c.drive, c.cdb, received, c.now, busy);
    c.extraLatency = busy;
    return s;
}

// F0 00: the tray-open model's opening command; bytes 2-11 carry its signature.
Sense TrayOpenOpening(CommandContext& c) {
    DriveFlash* flash = FlashOf(c);
    if (flash == nullptr || !flash->Config().trayOpenModel) {
        return sense::kInvalidOpcode;
    }
    if (const Sense s = flash->OpenTrayOpenModel(std::span<const std::uint8_t, 10>(&c.cdb[2], 10));
        !s.Good()) {
        return s;
    }
    std::array<std::uint8_t, 32> answer{};
    answer[0] = c.drive.State().trayOpen ? 1 : 0;
    c.Answer(answer, answer.size());
    return sense::kNone;
}

// A 128-byte answer that the flash side fills; `missing` is the sense without a flash.
template <class Fill> Sense AnswerFromFlash(CommandContext& c, Sense missing, Fill fill) {
    DriveFlash* flash = FlashOf(c);
    if (flash == nullptr) {
        return missing;
    }
    std::array<std::uint8_t, 128> answer{};
    fill(*flash, std::span<std::uint8_t, 128>(answer));
    c.Answer(answer, answer.size());
    return sense::kNone;
}

Sense ReadProtectedAreas(CommandContext& c) {
    return AnswerFromFlash(
        c, sense::kInvalidField,
        [](DriveFlash& flash, std::span<std::uint8_t, 128> answer) { flash.ProtectedAreas(answer); });
}

// DF 83: 128 bytes of flash; byte 6 is the bank, bytes 7-8 the offset within it.
Sense ReadFlashBlock(CommandContext& c) {
    DriveFlash* flash = FlashOf(c);
    if (flash == nullptr) {
        return sense::kInvalidOpcode;
    }
    std::array<std::uint8_t, 128> answer{};
    const Sense s = flash->ReadFlash(c.cdb, answer);
    if (s.Good()) {
        c.Answer(answer, answer.size());
    }
    return s;
}

Sense HandshakeSeed(CommandContext& c) {
    return AnswerFromFlash(
        c, sense::kInvalidOpcode,
        [](DriveFlash& flash, std::span<std::uint8_t, 128> answer) { flash.HandshakeSeed(answer); });
}

Sense HandshakeChallenge(CommandContext& c) {
    return AnswerFromFlash(
        c, sense::kInvalidOpcode,
        [](DriveFlash& flash, std::span<std::uint8_t, 128> answer) { flash.HandshakeChallenge(answer); });
}

Sense HandshakeResponse(CommandContext& c) {
    DriveFlash* flash = FlashOf(c);
    if (flash == nullptr) {
        return sense::kInvalidOpcode;
    }
    const auto received = c.Received(128);
    if (received.size() != 128) {
        return sense::kInvalidParameter;
    }
    return flash->HandshakeResponse(received);
}

} // namespace

void AddFlashCommands(CommandTable& table) {
    using D = DataDirection;
    const auto length24 = LengthField(6, 3);
    // A commit (control 0x80, 0xA0) names no length and moves no data.
    table.Add({{0x3B, 0x05, 0x01}, "WRITE FLASH BUFFER", 0, D::Out, length24, WriteFlashBuffer});
    table.Add({{0x3B, 0x06, 0x00}, "OFFSET WRITE", 0, D::Out, length24, OffsetWrite});
    table.Add({{0x3B, 0x07, 0x00}, "OFFSET COMMIT", 0, D::None, NoData(), OffsetCommit});
    table.Add({{0xF2, 0x04}, "DOWNLOAD COMMIT", 0, D::None, NoData(), DownloadCommit});
    table.Add({{0xFD, 0xF1}, "VENDOR SIGNATURE", 0, D::None, NoData(), Unlock});
    table.Add({{0xDF, 0x00, 0x0D}, "FLASH MODE UNLOCK", 0, D::None, NoData(), UnlockFlashMode});
    table.Add({{0xFA}, "WRITE BLOCK", 0, D::Out, Fixed(DriveFlash::kBlockSize), WriteBlock});
    table.Add({{0xF0, 0x00}, "TRAY-OPEN OPENING", 0, D::In, Fixed(32), TrayOpenOpening});
    table.Add({{0xDF, 0x11, 0x01}, "READ PROTECTED AREAS", 0, D::In, Fixed(128), ReadProtectedAreas});
    table.Add({{0xDF, 0x83}, "READ FLASH BLOCK", 0, D::In, Fixed(128), ReadFlashBlock});
    table.Add({{0xDF, 0x89}, "HANDSHAKE SEED", 0, D::In, Fixed(128), HandshakeSeed});
    table.Add({{0xDF, 0x00, 0x0A, 0x00}, "HANDSHAKE CHALLENGE", 0, D::In, Fixed(128), HandshakeChallenge});
    table.Add({{0xDF, 0x00, 0x0A, 0x01}, "HANDSHAKE RESPONSE", 0, D::Out, Fixed(128), HandshakeResponse});
}

} // namespace sim
