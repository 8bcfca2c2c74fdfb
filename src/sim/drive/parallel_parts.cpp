#include "sim/drive/parallel_parts.h"

#include <array>

namespace sim {

namespace {

constexpr std::uint32_t kKiB = 1024;

// Times by family, from the datasheets' program and erase tables (REFERENCES.md):
// page-write parts take 5 ms a page (10 ms at most); byte-program parts 14 us a byte (20 us
// at most); the SST39 family erases the whole chip in 70 ms (100 ms at most), the older
// AMD-style parts take seconds (1 s typical, 8 s at most here).
constexpr ParallelTimes kPageTypical{5 * kMillisecond, 0, 0};
constexpr ParallelTimes kPageMaximum{10 * kMillisecond, 0, 0};
constexpr ParallelTimes kSstTypical{0, 14 * kMicrosecond, 70 * kMillisecond};
constexpr ParallelTimes kSstMaximum{0, 20 * kMicrosecond, 100 * kMillisecond};
constexpr ParallelTimes kOlderTypical{0, 14 * kMicrosecond, 1 * kSecond};
constexpr ParallelTimes kOlderMaximum{0, 20 * kMicrosecond, 8 * kSecond};

constexpr ParallelPart Page(std::uint8_t maker, std::uint8_t device, std::uint32_t kib, const char* name) {
    return {maker, device, kib * kKiB, 128, ParallelWrite::Page, kPageTypical, kPageMaximum, name};
}
constexpr ParallelPart Sst(std::uint8_t maker, std::uint8_t device, std::uint32_t kib, const char* name) {
    return {maker, device, kib * kKiB, 4 * kKiB, ParallelWrite::ByteProgram, kSstTypical, kSstMaximum, name};
}
constexpr ParallelPart Older(std::uint8_t maker, std::uint8_t device, std::uint32_t kib,
                             std::uint32_t sectorKib, const char* name) {
    return {maker,         device,        kib * kKiB, sectorKib * kKiB, ParallelWrite::ByteProgram,
            kOlderTypical, kOlderMaximum, name};
}

constexpr auto kParts = std::to_array<ParallelPart>({
    // SST
    Sst(0xBF, 0xD8, 1024, "SST39VF080"),
    Sst(0xBF, 0xD7, 512, "SST39VF040"),
    Sst(0xBF, 0xB7, 512, "SST39SF040"),
    Sst(0xBF, 0xB6, 256, "SST39SF020A"),
    Sst(0xBF, 0xD6, 256, "SST39VF020"),
    Sst(0xBF, 0xB5, 128, "SST39SF010A"),
    Sst(0xBF, 0xD5, 128, "SST39VF010"),
    Sst(0xBF, 0xB4, 64, "SST39SF512"),
    Sst(0xBF, 0xD4, 64, "SST39VF512"),
    Page(0xBF, 0x07, 128, "SST29EE010"),
    Page(0xBF, 0x5D, 64, "SST29EE512"),
    // AMD, ST, Hyundai
    Older(0x01, 0x20, 128, 16, "Am29F010"),
    Older(0x01, 0xED, 128, 32, "Am29LV001BT"),
    Older(0x01, 0x6D, 128, 32, "Am29LV001BB"),
    Older(0x20, 0x20, 128, 16, "M29F010B"),
    Older(0x20, 0xEF, 512, 64, "M29W400BB"),
    Older(0xAD, 0xB0, 256, 64, "HY29F002T"),
    // Atmel (the AT49F parts are erased as a whole here: one erase unit)
    Page(0x1F, 0xD5, 128, "AT29C010A"),
    Page(0x1F, 0x5D, 64, "AT29C512"),
    Page(0x1F, 0x3D, 64, "AT29LV512"),
    Older(0x1F, 0x03, 64, 64, "AT49F512"),
    Older(0x1F, 0x05, 128, 128, "AT49F001N"),
    Older(0x1F, 0x04, 128, 128, "AT49F001NT"),
    Older(0x1F, 0x07, 256, 256, "AT49F002N"),
    Older(0x1F, 0x08, 256, 256, "AT49F002NT"),
    Older(0x1F, 0x13, 512, 64, "AT49F040"),
    // Macronix
    Older(0xC2, 0x18, 128, 64, "MX29F001T"),
    Older(0xC2, 0x19, 128, 64, "MX29F001B"),
    Older(0xC2, 0xB0, 256, 64, "MX29F002T"),
    Older(0xC2, 0x34, 256, 64, "MX29F002B"),
    Older(0xC2, 0xA4, 512, 64, "MX29F040"),
    // Winbond
    Page(0xDA, 0xC1, 128, "W29C011A"),
    Page(0xDA, 0x45, 256, "W29C020"),
    Page(0xDA, 0x46, 512, "W29C040"),
    Page(0xDA, 0xC8, 64, "W29C512A"),
    Older(0xDA, 0xA1, 128, 4, "W39F010"),
    Older(0xDA, 0xB5, 256, 4, "W39L020"),
    Older(0xDA, 0x0B, 256, 256, "W49F002U"),
    // AMIC, EON, PMC, Mosel Vitelic
    Older(0x37, 0xA1, 128, 16, "A29001"),
    Older(0x37, 0x8C, 256, 64, "A29002"),
    Older(0x37, 0x86, 512, 64, "A29040"),
    Older(0x1C, 0x92, 256, 64, "EN29F002T"),
    Older(0x1C, 0x97, 256, 64, "EN29F002B"),
    Older(0x1C, 0x04, 512, 64, "EN29F040"),
    Older(0x9D, 0x1D, 256, 64, "Pm29F002T"),
    Older(0x9D, 0x1C, 128, 4, "Pm39LV010"),
    Older(0x40, 0x01, 128, 16, "V29C51001T"),
    Older(0x40, 0xA1, 128, 16, "V29C51001B"),
    Older(0x40, 0x02, 256, 16, "V29C51002T"),
    Older(0x40, 0xA2, 256, 16, "V29C51002B"),
});

} // namespace

std::optional<ParallelPart> FindParallelPart(std::uint8_t maker, std::uint8_t device) {
    for (const ParallelPart& part : kParts) {
        if (part.maker == maker && part.device == device) {
            return part;
        }
    }
    return std::nullopt;
}

} // namespace sim
