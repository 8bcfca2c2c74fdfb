#include "package/executable_package.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "package/embedded_package.h"
#include "package/parameter_block.h"

namespace ostrel {

namespace {

// The marker with every byte one higher than it is.
constexpr char ShiftedMarker[] = "$PTUSFM$FNCFEEFE$QBDLBHF$W2$";

std::uint64_t ReadLe(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t size) {
    if (at > bytes.size() || size > bytes.size() - at) {
        throw ExecutableError("executable header is cut short");
    }
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
        value |= static_cast<std::uint64_t>(bytes[at + i]) << (8 * i);
    }
    return value;
}

struct Section {
    std::uint64_t Offset;
    std::uint64_t Size;
    bool WritableData;
};

std::vector<Section> ElfSections(std::span<const std::uint8_t> file) {
    const bool is64 = file[4] == 2;
    if ((file[4] != 1 && !is64) || file[5] != 1) {
        throw ExecutableError("only little-endian 32- and 64-bit ELF files are supported");
    }
    const std::uint64_t shoff = ReadLe(file, is64 ? 0x28 : 0x20, is64 ? 8 : 4);
    const std::uint64_t shentsize = ReadLe(file, is64 ? 0x3A : 0x2E, 2);
    const std::uint64_t shnum = ReadLe(file, is64 ? 0x3C : 0x30, 2);
    std::vector<Section> sections;
    for (std::uint64_t i = 0; i < shnum; ++i) {
        const std::size_t at = static_cast<std::size_t>(shoff + i * shentsize);
        const std::uint64_t type = ReadLe(file, at + 4, 4);
        const std::uint64_t flags = ReadLe(file, at + 8, is64 ? 8 : 4);
        const std::uint64_t offset = ReadLe(file, at + (is64 ? 0x18 : 0x10), is64 ? 8 : 4);
        const std::uint64_t size = ReadLe(file, at + (is64 ? 0x20 : 0x14), is64 ? 8 : 4);
        constexpr std::uint64_t progbits = 1, writable = 1;
        sections.push_back({offset, size, type == progbits && (flags & writable) != 0});
    }
    return sections;
}

std::vector<Section> PeSections(std::span<const std::uint8_t> file) {
    const std::size_t pe = static_cast<std::size_t>(ReadLe(file, 0x3C, 4));
    if (ReadLe(file, pe, 4) != 0x00004550) {
        throw ExecutableError("MZ file without a PE header");
    }
    const std::uint64_t count = ReadLe(file, pe + 6, 2);
    const std::uint64_t optionalSize = ReadLe(file, pe + 20, 2);
    const std::size_t table = pe + 24 + static_cast<std::size_t>(optionalSize);
    std::vector<Section> sections;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::size_t at = table + static_cast<std::size_t>(i) * 40;
        const std::uint64_t rawSize = ReadLe(file, at + 16, 4);
        const std::uint64_t rawOffset = ReadLe(file, at + 20, 4);
        const std::uint64_t characteristics = ReadLe(file, at + 36, 4);
        constexpr std::uint64_t initialisedData = 0x40, memWrite = 0x80000000;
        sections.push_back(
            {rawOffset, rawSize, (characteristics & initialisedData) && (characteristics & memWrite)});
    }
    return sections;
}

} // namespace

std::vector<std::uint8_t> EmbeddedMarker() {
    std::vector<std::uint8_t> marker(EmbeddedMarkerSize, 0);
    for (std::size_t i = 0; i + 1 < sizeof ShiftedMarker; ++i) {
        marker[i] = static_cast<std::uint8_t>(ShiftedMarker[i] - 1);
    }
    // Four non-text bytes end it, so that no text file can hold the marker by chance.
    const std::uint8_t tail[] = {0xA5, 0x5A, 0xC3, 0x3C};
    std::copy(std::begin(tail), std::end(tail), marker.end() - 4);
    return marker;
}

std::size_t FindEmbeddedPackage(std::span<const std::uint8_t> executable) {
    std::vector<Section> sections;
    if (executable.size() >= 16 && std::memcmp(executable.data(),
                                               "\x7f"
                                               "ELF",
                                               4) == 0) {
        sections = ElfSections(executable);
    } else if (executable.size() >= 64 && executable[0] == 'M' && executable[1] == 'Z') {
        sections = PeSections(executable);
    } else {
        throw ExecutableError("not an ELF or PE executable");
    }

    const std::vector<std::uint8_t> marker = EmbeddedMarker();
    std::vector<std::size_t> hits;
    auto searcher = std::boyer_moore_horspool_searcher(marker.begin(), marker.end());
    for (auto it = executable.begin();;) {
        it = std::search(it, executable.end(), searcher);
        if (it == executable.end()) {
            break;
        }
        hits.push_back(static_cast<std::size_t>(it - executable.begin()));
        ++it;
    }
    if (hits.size() != 1) {
        throw ExecutableError("the embedded package's marker is found " + std::to_string(hits.size()) +
                              " times; it must be found exactly once");
    }

    const std::uint64_t begin = hits[0];
    const std::uint64_t end = begin + EmbeddedMarkerSize + PackageSize;
    for (const Section& section : sections) {
        if (section.WritableData && begin >= section.Offset && end <= section.Offset + section.Size &&
            end <= executable.size()) {
            return static_cast<std::size_t>(begin + EmbeddedMarkerSize);
        }
    }
    throw ExecutableError("the embedded package does not lie whole inside the file's initialised data");
}

} // namespace ostrel
