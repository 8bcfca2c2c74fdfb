// The vendor commands of the simulated drive that identify it and take a download.
// Flash programming commands register themselves from their own file.
#include <algorithm>
#include <array>

#include "sim/drive/drive_command_set.h"
#include "sim/drive/drive_command_table.h"

namespace sim {

// Writes the extended block at bytes 96.. of an INQUIRY answer; returns the answer's length.
std::size_t AppendExtendedInquiry(const DriveModel& model, std::uint8_t* answer, std::size_t capacity) {
    const ExtendedInquiryBlock& block = *model.extendedInquiry;
    for (std::size_t i = 0; i < 8; ++i) {
        answer[96 + i] = static_cast<std::uint8_t>(i < block.tag.size() ? block.tag[i] : ' ');
    }
    answer[104] = static_cast<std::uint8_t>(block.length >> 8);
    answer[105] = static_cast<std::uint8_t>(block.length);
    answer[106] = static_cast<std::uint8_t>(block.flashId >> 24);
    answer[107] = static_cast<std::uint8_t>(block.flashId >> 16);
    answer[108] = static_cast<std::uint8_t>(block.flashId >> 8);
    answer[109] = static_cast<std::uint8_t>(block.flashId);
    answer[112] = block.flags;
    return std::min<std::size_t>(106 + block.length, capacity);
}

namespace {

// F3 0E 02: the long revision text, 16 bytes, NUL-padded.
Sense ReadExtendedId(CommandContext& c) {
    const auto& text = c.drive.Model().extendedId;
    if (!text) {
        return sense::kInvalidOpcode;
    }
    std::array<std::uint8_t, 16> answer{};
    std::copy_n(text->begin(), std::min(text->size(), answer.size()), answer.begin());
    c.Answer(answer, answer.size());
    return sense::kNone;
}

// DF 11: the flash chip's four identification bytes in a 128-byte block.
Sense ReadFlashId(CommandContext& c) {
    const auto& id = c.drive.Model().flashId;
    if (!id) {
        return sense::kInvalidOpcode;
    }
    std::array<std::uint8_t, 128> answer{};
    answer[0] = static_cast<std::uint8_t>(*id >> 24);
    answer[1] = static_cast<std::uint8_t>(*id >> 16);
    answer[2] = static_cast<std::uint8_t>(*id >> 8);
    answer[3] = static_cast<std::uint8_t>(*id);
    c.Answer(answer, answer.size());
    return sense::kNone;
}

Sense DownloadBegin(CommandContext& c) {
    c.drive.State().downloadActive = true;
    return sense::kNone;
}

// F2 03: a block for the download buffer followed by its 16-bit byte sum, low byte first.
Sense DownloadBlock(CommandContext& c) {
    auto& buffer = c.drive.State().buffer;
    const std::uint32_t offset = c.Field32(2);
    const std::uint32_t total = c.Field16(8);
    if (total < 3 || offset > buffer.size() || total - 2 > buffer.size() - offset) {
        return sense::kInvalidField;
    }
    const auto received = c.Received(total);
    if (received.size() != total) {
        return sense::kInvalidParameter;
    }
    const std::uint32_t length = total - 2;
    unsigned sum = 0;
    for (std::uint32_t i = 0; i < length; ++i) {
        sum += received[i];
    }
    const unsigned check = received[length] | (received[length + 1] << 8);
    if ((sum & 0xFFFF) != check) {
        return sense::kInvalidParameter;
    }
    std::copy_n(received.begin(), length, buffer.begin() + offset);
    c.extraLatency = static_cast<Time>(total) * 60;
    return sense::kNone;
}

} // namespace

void AddVendorCommands(CommandTable& table) {
    using D = DataDirection;
    table.Add({{0xF3, 0x0E, 0x02}, "READ EXTENDED ID", 0, D::In, Fixed(16), ReadExtendedId});
    table.Add({{0xDF, 0x11, 0x00}, "READ FLASH ID", 0, D::In, Fixed(128), ReadFlashId});
    table.Add({{0xF2, 0x01}, "DOWNLOAD BEGIN", 0, D::None, NoData(), DownloadBegin});
    // Bytes 8-9 count the block and its two check bytes.
    table.Add({{0xF2, 0x03}, "DOWNLOAD BLOCK", 0, D::Out, LengthField(8, 2), DownloadBlock});
}

} // namespace sim
