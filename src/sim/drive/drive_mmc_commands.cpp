// The standard multimedia commands of the simulated drive.
#include <algorithm>
#include <array>
#include <cstring>

#include "sim/drive/drive_command_set.h"
#include "sim/drive/drive_command_table.h"

namespace sim {

// The vendor block behind INQUIRY control 0x40 (drive_vendor_commands.cpp).
std::size_t AppendExtendedInquiry(const DriveModel& model, std::uint8_t* answer, std::size_t capacity);

namespace {

using Bytes = std::vector<std::uint8_t>;

// Fills a fixed-width field, padding with fill and cutting text longer than width.
void PutText(std::uint8_t* at, std::size_t width, const std::string& text, char fill) {
    for (std::size_t i = 0; i < width; ++i) {
        at[i] = static_cast<std::uint8_t>(i < text.size() ? text[i] : fill);
    }
}

// Big-endian 16-bit store, the byte order of SCSI fields.
void Put16(std::uint8_t* at, unsigned value) {
    at[0] = static_cast<std::uint8_t>(value >> 8);
    at[1] = static_cast<std::uint8_t>(value);
}

Sense TestUnitReady(CommandContext&) {
    return sense::kNone;
}

// Reports and clears the pending condition: a unit attention, else the sense of the
// previous command, else the drive's present not-ready state.
Sense RequestSense(CommandContext& c) {
    // A unit attention takes priority and is reported only once; otherwise a good previous sense
    // falls back to the medium's present sense, or no sense.
    DriveState& state = c.drive.State();
    Sense reported = state.lastSense;
    if (state.unitAttention) {
        reported = *state.unitAttention;
        state.unitAttention.reset();
    } else if (reported.Good()) {
        reported = c.drive.MediumSense().value_or(sense::kNone);
    }
    std::array<std::uint8_t, 18> answer{};
    // Fixed-format sense: response code 0x70, the key in byte 2's low nibble and 10 additional
    // bytes for 18 in all; CDB byte 4 is the allocation length.
    answer[0] = 0x70;
    answer[2] = reported.key & 0x0F;
    answer[7] = 10;
    answer[12] = reported.asc;
    answer[13] = reported.ascq;
    c.Answer(answer, c.cdb[4]);
    return sense::kNone;
}

Sense Inquiry(CommandContext& c) {
    // Any EVPD or CmdDt bit, or a nonzero page code, is rejected.
    if ((c.cdb[1] & 0x03) != 0 || c.cdb[2] != 0) {
        return sense::kInvalidField; // no vital product data pages
    }
    const DriveModel& model = c.drive.Model();
    std::array<std::uint8_t, 256> answer{};
    answer[0] = 0x05; // CD/DVD device
    answer[1] = 0x80; // removable medium
    answer[3] = 0x32; // ATAPI, response data format 2
    PutText(&answer[8], 8, model.vendor, ' ');
    PutText(&answer[16], 16, model.product, ' ');
    // The revision of firmware loaded into flash, when there is one, replaces the model's
    // revision.
    PutText(&answer[32], 4, c.drive.State().flashRevision.value_or(model.revision), ' ');
    PutText(&answer[36], 16, model.vendorSpecific, ' ');
    // Bytes 84-87 stay zero when the model has no OEM signature.
    if (!model.oemSignature.empty()) {
        PutText(&answer[84], 4, model.oemSignature, ' ');
    }
    std::size_t length = 96;
    // Control byte bit 6 is vendor-specific: it asks for the extended block.
    if ((c.cdb[5] & 0x40) != 0 && model.extendedInquiry) {
        length = AppendExtendedInquiry(model, answer.data(), answer.size());
    }
    // The additional length counts bytes after byte 4, e.g. the standard 96-byte answer reports
    // 91.
    answer[4] = static_cast<std::uint8_t>(length - 5);
    c.Answer(std::span(answer).first(length), c.Field16(3));
    return sense::kNone;
}

Sense StartStopUnit(CommandContext& c) {
    DriveCommandSet& drive = c.drive;
    DriveState& state = drive.State();
    const bool immediate = (c.cdb[1] & 0x01) != 0;
    const bool start = (c.cdb[4] & 0x01) != 0;
    const bool loadEject = (c.cdb[4] & 0x02) != 0;
    // A nonzero power-condition nibble returns before load or eject, so e.g. byte 4 = 0x12 does
    // nothing, tray included.
    if ((c.cdb[4] >> 4) != 0) {
        return sense::kNone; // power conditions are accepted and not modelled
    }
    const Time trayTime = drive.Model().trayTime;
    // Eject (LoEj set, Start clear) fails while locked; an already open tray is not an error.
    // Immed drops the tray's travel time from the command's latency.
    if (loadEject && !start) {
        if (drive.Locked()) {
            return sense::kRemovalPrevented;
        }
        if (!state.trayOpen) {
            drive.MoveTrayOut();
            c.extraLatency = immediate ? 0 : trayTime;
        }
        return sense::kNone;
    }
    // Loading needs a self-loading tray; the tray is marked to be in at now plus trayTime.
    if (loadEject && start) {
        if (!drive.Model().trayLoads) {
            return sense::kInvalidField;
        }
        if (state.trayOpen) {
            drive.MoveTrayIn(c.now + trayTime);
            c.extraLatency = immediate ? 0 : trayTime;
        }
        return sense::kNone;
    }
    // Start alone reports whether the medium is ready.
    if (start) {
        return drive.MediumSense().value_or(sense::kNone);
    }
    return sense::kNone; // stop: the spindle stops, nothing the host can see
}

Sense PreventAllowMediumRemoval(CommandContext& c) {
    DriveState& state = c.drive.State();
    const bool prevent = (c.cdb[4] & 0x01) != 0;
    // Bit 1 chooses the persistent flag and bit 0 gives its value; the two flags are kept
    // separately.
    if ((c.cdb[4] & 0x02) != 0) {
        state.persistentPrevent = prevent;
    } else {
        state.prevent = prevent;
    }
    return sense::kNone;
}

// Capabilities and mechanical status page, behind the 8-byte mode parameter header.
Sense ModeSense10(CommandContext& c) {
    // Page control 0 asks for current, 1 changeable, 2 default and 3 saved values; saved values
    // are refused.
    const unsigned pageControl = c.cdb[2] >> 6;
    const unsigned page = c.cdb[2] & 0x3F;
    if (pageControl == 3) {
        return sense::kSavingNotSupported;
    }
    // The capabilities page is the only page, so a request for all pages (0x3F) returns that page
    // alone.
    if (page != 0x2A && page != 0x3F) {
        return sense::kInvalidField;
    }
    // An 8-byte header plus the page (code, length 28 and 28 bytes) makes 38 bytes.
    std::array<std::uint8_t, 8 + 30> answer{};
    std::uint8_t* p = &answer[8];
    p[0] = 0x2A;
    p[1] = 28;
    if (pageControl != 1) { // changeable values: none
        p[2] = 0x3B;        // reads CD-R, CD-RW, DVD-ROM, DVD-R, DVD-RAM
        p[3] = 0x17;        // writes CD-R, CD-RW, test write, DVD-R
        p[4] = 0x71;
        p[5] = 0x73;
        // Lock supported, lock state, no prevent jumper, eject supported, tray loader.
        p[6] = 0x20 | 0x08 | 0x01 | (c.drive.Locked() && pageControl == 0 ? 0x02 : 0x00);
        p[7] = 0x03;
        Put16(&p[8], 7056);  // maximum read speed, kB/s
        Put16(&p[10], 256);  // volume levels
        Put16(&p[12], 2048); // buffer, KiB
        Put16(&p[14], 7056);
        Put16(&p[18], 7056);
        Put16(&p[20], 7056);
    }
    // The mode data length excludes its own two bytes: 38 - 2 = 36.
    Put16(&answer[0], static_cast<unsigned>(answer.size() - 2));
    c.Answer(answer, c.Field16(7));
    return sense::kNone;
}

// Polled event status; only the media class is supported.
Sense GetEventStatusNotification(CommandContext& c) {
    // Only polled requests (bit 0 set) are served.
    if ((c.cdb[1] & 0x01) == 0) {
        return sense::kInvalidField; // asynchronous notification is not supported
    }
    DriveState& state = c.drive.State();
    std::array<std::uint8_t, 8> answer{};
    answer[3] = 0x10; // supported classes: media
    std::size_t length = 4;
    // With the media class (bit 4) requested: 8 bytes carrying the pending event and a status
    // byte, tray open in bit 0 and disc present in bit 1; the event is cleared once read.
    // Otherwise a 4-byte header with the no-event bit.
    if ((c.cdb[4] & 0x10) != 0) {
        Put16(&answer[0], 4);
        answer[2] = 4; // media class
        answer[4] = state.mediaEvent;
        answer[5] = static_cast<std::uint8_t>((state.trayOpen ? 0x01 : 0x00) | (state.disc ? 0x02 : 0x00));
        length = 8;
        state.mediaEvent = 0;
    } else {
        Put16(&answer[0], 2);
        answer[2] = 0x80; // no event available in the requested classes
    }
    c.Answer(std::span(answer).first(length), c.Field16(7));
    return sense::kNone;
}

// Exact string match: only these two disc types count as rewritable.
bool Rewritable(const DriveModel& model) {
    return model.discType == "cd-rw" || model.discType == "dvd+rw";
}

Sense ReadDiscInformation(CommandContext& c) {
    // The data type field must be 0.
    if ((c.cdb[1] & 0x07) != 0) {
        return sense::kInvalidField;
    }
    const DriveModel& model = c.drive.Model();
    std::array<std::uint8_t, 34> answer{};
    // The length 32 excludes its own two bytes, 34 in all; byte 2 adds the erasable bit 0x10 for
    // rewritable discs, and byte 7 carries the background format state in its low two bits.
    Put16(&answer[0], 32);
    answer[2] = static_cast<std::uint8_t>((Rewritable(model) ? 0x10 : 0x00) | 0x0C | 0x02); // complete
    answer[3] = 1;
    answer[4] = 1;
    answer[5] = 1;
    answer[6] = 1;
    answer[7] = c.drive.State().backgroundFormat & 0x03;
    c.Answer(answer, c.Field16(7));
    return sense::kNone;
}

// Close function 0 stops a background format in progress.
Sense CloseTrackSession(CommandContext& c) {
    // Models that are not rewritable answer with sense 5/30/05.
    if (!Rewritable(c.drive.Model())) {
        return Sense{5, 0x30, 0x05}; // cannot write medium: incompatible format
    }
    DriveState& state = c.drive.State();
    // Background format state 2 becomes 1 only for close function 0; other functions succeed
    // without change.
    if ((c.cdb[2] & 0x07) == 0 && state.backgroundFormat == 2) {
        state.backgroundFormat = 1;
    }
    return sense::kNone;
}

// Profile 0 while the medium is not ready; otherwise by disc type, and any type other than the two
// rewritables gives 0x0008.
unsigned CurrentProfile(const DriveCommandSet& drive) {
    if (drive.MediumSense()) {
        return 0;
    }
    const std::string& type = drive.Model().discType;
    return type == "cd-rw" ? 0x000A : type == "dvd+rw" ? 0x001A : 0x0008;
}

// The profile list and the core feature.
Sense GetConfiguration(CommandContext& c) {
    // RT 0 and 1 return every feature at or above the starting feature, RT 2 only the one equal to
    // it; RT 3 is rejected.
    const unsigned rt = c.cdb[1] & 0x03;
    const unsigned startFeature = c.Field16(2);
    if (rt == 3) {
        return sense::kInvalidField;
    }
    Bytes answer(8, 0);
    Put16(&answer[6], CurrentProfile(c.drive));
    const unsigned current = CurrentProfile(c.drive);
    const auto wanted = [&](unsigned feature) {
        return rt == 2 ? feature == startFeature : feature >= startFeature;
    };
    if (wanted(0x0000)) {
        // Profile list: each 4-byte descriptor flags the current profile in its byte 2, so the
        // additional length is 16.
        const std::array<unsigned, 4> profiles{0x001A, 0x0010, 0x000A, 0x0008};
        answer.insert(answer.end(), {0x00, 0x00, 0x03, static_cast<std::uint8_t>(profiles.size() * 4)});
        for (unsigned profile : profiles) {
            answer.insert(answer.end(),
                          {static_cast<std::uint8_t>(profile >> 8), static_cast<std::uint8_t>(profile),
                           static_cast<std::uint8_t>(profile == current ? 1 : 0), 0});
        }
    }
    if (wanted(0x0001)) {
        answer.insert(answer.end(), {0x00, 0x01, 0x0B, 0x08, 0x00, 0x00, 0x00, 0x02, 0x01, 0x00, 0x00, 0x00});
    }
    // The data length excludes its own 4 bytes: header 8 + profile list 20 + core 12 = 40,
    // reported as 36.
    const std::uint32_t length = static_cast<std::uint32_t>(answer.size() - 4);
    answer[0] = static_cast<std::uint8_t>(length >> 24);
    answer[1] = static_cast<std::uint8_t>(length >> 16);
    answer[2] = static_cast<std::uint8_t>(length >> 8);
    answer[3] = static_cast<std::uint8_t>(length);
    c.Answer(answer, c.Field16(7));
    return sense::kNone;
}

// READ BUFFER: data mode (2) and descriptor mode (3) on buffer 0; the vendor mode 1
// on buffer 1 reads the download buffer back.
Sense ReadBuffer(CommandContext& c) {
    DriveCommandSet& drive = c.drive;
    // Mode sits in the low 5 bits and the buffer id in byte 2; the offset and length are 24-bit
    // fields at bytes 3-5 and 6-8.
    const unsigned mode = c.cdb[1] & 0x1F;
    const unsigned bufferId = c.cdb[2];
    const std::uint32_t offset = c.Field24(3);
    const std::uint32_t length = c.Field24(6);
    const auto& buffer = drive.State().buffer;
    // Descriptor mode: byte 0 is 0 and bytes 1-3 hold the buffer's size; the CDB length serves as
    // the allocation length.
    if (mode == 3 && bufferId == 0) {
        std::array<std::uint8_t, 4> descriptor{0, static_cast<std::uint8_t>(buffer.size() >> 16),
                                               static_cast<std::uint8_t>(buffer.size() >> 8),
                                               static_cast<std::uint8_t>(buffer.size())};
        c.Answer(descriptor, length);
        return sense::kNone;
    }
    const bool data = mode == 2 && bufferId == 0;
    // Vendor mode 1 on buffer 1 exists only on models with vendorReadBuffer and reads the same
    // buffer as mode 2.
    const bool vendor = mode == 1 && bufferId == 1 && drive.Model().vendorReadBuffer;
    if (!data && !vendor) {
        return sense::kInvalidField;
    }
    // Testing length against size - offset keeps the sum from overflowing; e.g. size 0x10000,
    // offset 0xFFFF, length 2 fails because only 1 byte remains.
    if (offset > buffer.size() || length > buffer.size() - offset) {
        return sense::kInvalidField;
    }
    c.Answer(std::span(buffer).subspan(offset, length), length);
    c.extraLatency = static_cast<Time>(length) * 60; // about 16 MB/s on the bus
    return sense::kNone;
}

// WRITE BUFFER, data mode (2) on buffer 0. The flash modes register their own keys.
Sense WriteBuffer(CommandContext& c) {
    auto& buffer = c.drive.State().buffer;
    const unsigned mode = c.cdb[1] & 0x1F;
    const std::uint32_t offset = c.Field24(3);
    const std::uint32_t length = c.Field24(6);
    // The same bounds rule as READ BUFFER, and only mode 2 on buffer 0.
    if (mode != 2 || c.cdb[2] != 0 || offset > buffer.size() || length > buffer.size() - offset) {
        return sense::kInvalidField;
    }
    // A short data-out transfer fails with invalid parameter and leaves the buffer unchanged.
    const auto received = c.Received(length);
    if (received.size() != length) {
        return sense::kInvalidParameter;
    }
    std::copy(received.begin(), received.end(), buffer.begin() + offset);
    // The same 60 per byte as READ BUFFER, e.g. 4096 bytes add 245760.
    c.extraLatency = static_cast<Time>(length) * 60;
    return sense::kNone;
}

} // namespace

void AddMmcCommands(CommandTable& table) {
    using D = DataDirection;
    // A 16-bit allocation length at CDB bytes 7-8, shared by four data-in commands; the buffer
    // commands take 24 bits at bytes 6-8.
    const auto allocation16 = LengthField(7, 2);
    const auto length24 = LengthField(6, 3);
    // Each entry's length field is what the IDE face's CdbComplete uses to size the data phase.
    table.Add({{0x00}, "TEST UNIT READY", kNeedsMedium, D::None, NoData(), TestUnitReady});
    table.Add({{0x03}, "REQUEST SENSE", kAllowedInUnitAttention, D::In, LengthField(4, 1), RequestSense});
    table.Add({{0x12}, "INQUIRY", kAllowedInUnitAttention, D::In, LengthField(3, 2), Inquiry});
    table.Add({{0x1B}, "START STOP UNIT", 0, D::None, NoData(), StartStopUnit});
    table.Add({{0x1E}, "PREVENT ALLOW MEDIUM REMOVAL", 0, D::None, NoData(), PreventAllowMediumRemoval});
    table.Add({{0x3B}, "WRITE BUFFER", 0, D::Out, length24, WriteBuffer});
    table.Add({{0x3C}, "READ BUFFER", 0, D::In, length24, ReadBuffer});
    table.Add({{0x46}, "GET CONFIGURATION", 0, D::In, allocation16, GetConfiguration});
    table.Add({{0x4A},
               "GET EVENT STATUS NOTIFICATION",
               kAllowedInUnitAttention,
               D::In,
               allocation16,
               GetEventStatusNotification});
    table.Add({{0x51}, "READ DISC INFORMATION", kNeedsMedium, D::In, allocation16, ReadDiscInformation});
    table.Add({{0x5A}, "MODE SENSE(10)", 0, D::In, allocation16, ModeSense10});
    table.Add({{0x5B}, "CLOSE TRACK SESSION", kNeedsMedium, D::None, NoData(), CloseTrackSession});
}

} // namespace sim
