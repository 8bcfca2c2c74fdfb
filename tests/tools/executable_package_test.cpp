#include "package/executable_package.h"

#include <cstring>

#include <gtest/gtest.h>

#include "package/embedded_package.h"
#include "package/parameter_block.h"

namespace ostrel {
namespace {

void PutLe(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) {
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// A minimal PE file: one section whose raw data holds the marker and the package.
std::vector<std::uint8_t> MakePe(std::uint32_t characteristics) {
    const std::size_t raw = 0x200;
    std::vector<std::uint8_t> file(raw + EmbeddedMarkerSize + PackageSize + 64, 0);
    file[0] = 'M';
    file[1] = 'Z';
    PutLe(file, 0x3C, 0x40, 4);
    std::memcpy(&file[0x40], "PE\0\0", 4);
    PutLe(file, 0x40 + 6, 1, 2);  // one section
    PutLe(file, 0x40 + 20, 0, 2); // no optional header
    const std::size_t section = 0x40 + 24;
    std::memcpy(&file[section], ".data\0\0\0", 8);
    PutLe(file, section + 16, static_cast<std::uint32_t>(file.size() - raw), 4);
    PutLe(file, section + 20, raw, 4);
    PutLe(file, section + 36, characteristics, 4);
    auto marker = EmbeddedMarker();
    std::copy(marker.begin(), marker.end(), file.begin() + raw + 16);
    return file;
}

TEST(ExecutablePackage, FoundInAPeDataSection) {
    auto file = MakePe(0xC0000040); // initialised data, read, write
    EXPECT_EQ(FindEmbeddedPackage(file), 0x200u + 16 + EmbeddedMarkerSize);
}

TEST(ExecutablePackage, RefusedOutsideWritableInitialisedData) {
    auto readOnly = MakePe(0x40000040);
    EXPECT_THROW(FindEmbeddedPackage(readOnly), ExecutableError);
    auto cutShort = MakePe(0xC0000040);
    cutShort.resize(cutShort.size() - 100);
    EXPECT_THROW(FindEmbeddedPackage(cutShort), ExecutableError);
}

TEST(ExecutablePackage, MarkerMustBeFoundExactlyOnce) {
    auto none = MakePe(0xC0000040);
    none[0x200 + 16] ^= 1;
    EXPECT_THROW(FindEmbeddedPackage(none), ExecutableError);
    auto twice = MakePe(0xC0000040);
    auto marker = EmbeddedMarker();
    std::copy(marker.begin(), marker.end(), twice.begin() + 0x200 + 5000);
    try {
        FindEmbeddedPackage(twice);
        ADD_FAILURE() << "two markers accepted";
    } catch (const ExecutableError& e) {
        EXPECT_NE(std::string(e.what()).find("2 times"), std::string::npos) << e.what();
    }
}

TEST(ExecutablePackage, OnlyElfAndPe) {
    std::vector<std::uint8_t> text(PackageSize + 100, 'a');
    auto marker = EmbeddedMarker();
    std::copy(marker.begin(), marker.end(), text.begin() + 10);
    EXPECT_THROW(FindEmbeddedPackage(text), ExecutableError);
}

TEST(ExecutablePackage, MarkerIsRecognisableButNotText) {
    auto marker = EmbeddedMarker();
    ASSERT_EQ(marker.size(), EmbeddedMarkerSize);
    EXPECT_EQ(std::string(marker.begin(), marker.begin() + 28), "#OSTREL#EMBEDDED#PACKAGE#V1#");
    EXPECT_EQ(marker[28], 0xA5);
}

} // namespace
} // namespace ostrel
