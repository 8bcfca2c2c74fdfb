// One detected drive: the record type of every engine's drive table.
#pragma once

#include <cstdint>

namespace ostrel {

struct DriveRecord {
    char DisplayName[33];    // vendor (8) then product (16), or the port engine's 28 characters
    char Vendor[9];          // INQUIRY bytes 8..15
    char Product[17];        // INQUIRY bytes 16..31
    char Revision[5];        // INQUIRY bytes 32..35
    char ExtendedId[8];      // first 7 bytes of READ EXTENDED ID, when asked for
    char VendorSpecific[17]; // INQUIRY bytes 36..51
    char RootPath[9];        // "D:\" from the logical drive list; empty for ASPI drives
    std::int16_t Adapter;    // port / host adapter / IDE channel
    std::int16_t Target;
    std::int16_t Lun;
    std::int16_t Path;
    std::uint16_t PortBase; // port engine: I/O base of the drive's IDE channel
    std::uint8_t Valid;
    std::uint8_t Supported;
    std::uint8_t ViaAspi;
    std::uint8_t Newer;
    std::uint8_t Same;
    std::uint16_t SlotIndex;
    std::int16_t NoUpdate;
};

} // namespace ostrel
