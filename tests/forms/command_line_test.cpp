// The command line and the external firmware file, on a simulated PC's file system.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "forms/command_line.h"
#include "package/firmware_image.h"
#include "package/package_writer.h"
#include "sim/core/machine.h"
#include "sim/os/files.h"
#include "win/api.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t KiB = 1024;
constexpr std::uint8_t kAreaFill = 0xEE; // ImageArea bytes past the embedded image

class CommandLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        machine.PowerOn();
        ResetPackage();
    }

    // A fresh package of two slots; the ImageArea past the two images is filled.
    void ResetPackage() {
        ostrel::PackageBuild build;
        build.AuthorTag = "[Ostrel test build ]";
        build.DriveName = "TEST DRIVE";
        build.OptionString = "0010010002001101000000000000000";
        ostrel::SlotBuild slot1;
        slot1.Image.assign(64, 0x11);
        slot1.NewRevision = "EMB1";
        slot1.Drives = {{"EA10", "EMB1", "OSTREL", "DVDRW TEST"}, {"EA1!", "EA1~", "OSTREL", "DVDRW TEST"}};
        ostrel::SlotBuild slot2;
        slot2.Image.assign(64, 0x22);
        slot2.NewRevision = "EMB2";
        slot2.Drives = {{"EB10", "EB20", "OTHER", "COMBO"}};
        build.Slots = {slot1, slot2};
        bytes = ostrel::MakePackage(build);
        package = std::make_unique<ostrel::Package>(bytes);
        auto area = package->ImageArea();
        std::fill(area.begin() + 128, area.end(), kAreaFill);
        options.ImageCount = 2;
        original = bytes;
    }

    ostrel::CommandLineResult Parse(std::vector<std::string> args) {
        return ostrel::ParseCommandLine(args, *package, options);
    }

    void AddFile(const std::string& path, Bytes data) { machine.Files().AddFile(path, std::move(data)); }

    std::string Row(int group, int row) {
        auto entry = package->DriveTable(group, row);
        return entry.RevisionLow() + "|" + entry.RevisionHigh() + "|" + entry.VendorId() + "|" +
               entry.ProductId();
    }

    bool PackageUntouched() const { return bytes == original; }
    bool AreaUntouched() const {
        return std::equal(bytes.begin() + ostrel::ImageAreaOffset, bytes.end(),
                          original.begin() + ostrel::ImageAreaOffset);
    }

    // Writes a template head and its fields into the ImageArea.
    void PutTemplate(std::size_t at, const std::vector<std::uint8_t>& head, const std::string& product,
                     const std::string& revision, std::size_t revisionAt = 32) {
        auto area = package->ImageArea();
        std::copy(head.begin(), head.end(), area.begin() + static_cast<std::ptrdiff_t>(at));
        std::memcpy(area.data() + at + 16, product.data(), product.size());
        std::memcpy(area.data() + at + revisionAt, revision.data(), revision.size());
    }

    sim::Machine machine;
    Bytes bytes;
    Bytes original;
    std::unique_ptr<ostrel::Package> package;
    ostrel::Options options;
};

Bytes Image(std::size_t size, const std::string& revision, const std::string& tag = "") {
    ostrel::TestImageRecipe wanted;
    wanted.Size = size;
    wanted.Vendor = "OSTREL";
    wanted.Product = "DVDRW TEST";
    wanted.Revision = revision;
    wanted.Tag = tag;
    return ostrel::MakeTestImage(wanted);
}

const std::vector<std::uint8_t> kFormA = {0x05, 0x80, 0x00, 0x32, 0x5B};

TEST_F(CommandLineTest, SilentSwitchInAnyCaseOthersQuit) {
    struct Case {
        std::vector<std::string> args;
        bool silent;
        bool quit;
    } cases[] = {
        {{}, false, false},
        {{"/S"}, true, false},
        {{"/s"}, true, false},
        {{"/SS"}, false, true},
        {{"S"}, false, true},
        {{"-s"}, false, true},
        // Unknown arguments request the quit, yet the ones after them are still taken.
        {{"/x", "/s"}, true, true},
        {{"/ORVOCHECK", "1", "AB12"}, false, false},
        {{"/orvocheck", "1", "AB12"}, false, true},
        {{"/ORVOCHECK", "1"}, false, true},
        {{"/ORVOCHECK", "1", "AB12", "/S"}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        options = {};
        auto result = Parse(c.args);
        EXPECT_EQ(options.SilentMode, c.silent);
        EXPECT_EQ(result.QuitRequested, c.quit);
        EXPECT_FALSE(options.ExternalImage);
        EXPECT_TRUE(PackageUntouched());
    }
}

TEST_F(CommandLineTest, OrvoCheckArgumentsAreNotTakenAsFiles) {
    AddFile("C:\\FW\\new.bin", Image(1024 * KiB, "NW12"));
    auto result = Parse({"/ORVOCHECK", "C:\\FW\\new.bin", "ZZ99"});
    EXPECT_FALSE(result.QuitRequested);
    EXPECT_FALSE(options.ExternalImage);
    EXPECT_EQ(options.ImageCount, 2);
    EXPECT_TRUE(PackageUntouched());
}

TEST_F(CommandLineTest, UntaggedFileLoadsWholeKibibytesAndRecordsExactLength) {
    Bytes file = Image(1024 * KiB + 100, "NW12");
    AddFile("C:\\FW\\new.bin", file);
    auto result = Parse({"c:\\fw\\NEW.BIN"});
    EXPECT_FALSE(result.QuitRequested);
    EXPECT_TRUE(options.ExternalImage);
    EXPECT_EQ(options.ImageCount, 1);
    EXPECT_EQ(package->BinSize(1), 1048676u);
    const auto* value = bytes.data() + ostrel::block::BinSize + ostrel::block::BinKeySize;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(value), 11), std::string("0001048676\0", 11));
    auto area = package->ImageArea();
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + 1024 * KiB, area.begin()));
    EXPECT_TRUE(std::all_of(area.begin() + 1024 * KiB, area.begin() + 1024 * KiB + 100, [](std::uint8_t b) {
        return b == 0xFF;
    })) << "the part under 1 KiB is not loaded: the recorded length past it holds the erased state";
    EXPECT_EQ(area[1024 * KiB + 100], kAreaFill) << "nothing past the recorded length changes";
    EXPECT_EQ(package->NewFw(1), "NW12");
}

TEST_F(CommandLineTest, FileRevisionIsTheWholeNewRevision) {
    // A long embedded NEW_FW1 value keeps none of its characters after the file's revision.
    const auto* longValue = "EMB1-07";
    std::copy(longValue, longValue + 7, bytes.begin() + ostrel::block::NewFw + ostrel::block::NewFwKeySize);
    AddFile("C:\\FW\\new.bin", Image(256 * KiB, "NW12"));
    EXPECT_FALSE(Parse({"C:\\FW\\new.bin"}).QuitRequested);
    EXPECT_EQ(package->NewFw(1), "NW12");
}

TEST_F(CommandLineTest, TaggedFileLoadsWholeUpToTheImageArea) {
    for (std::size_t size : {100 * KiB + 7, 3 * 1024 * KiB + 5, ostrel::ImageAreaSize}) {
        SCOPED_TRACE(size);
        Bytes file = Image(size, "TG34", "OSTREL-TRAILER-1");
        AddFile("C:\\FW\\tagged.bin", file);
        options = {};
        auto result = Parse({"C:\\FW\\tagged.bin"});
        EXPECT_FALSE(result.QuitRequested);
        EXPECT_EQ(package->BinSize(1), size);
        auto area = package->ImageArea();
        EXPECT_TRUE(std::equal(file.begin(), file.end(), area.begin())) << "trailer included";
        EXPECT_EQ(package->NewFw(1), "TG34");
    }
}

TEST_F(CommandLineTest, RefusedFilesLoadNothingAndStopTheCommandLine) {
    Bytes tooLong = Image(ostrel::ImageAreaSize, "TG34", "OSTREL-TRAILER-1");
    tooLong.insert(tooLong.begin(), 0x00);
    Bytes blankTrailer = Image(100 * KiB, "TG34", "OSTREL-TRAILER-1");
    blankTrailer[blankTrailer.size() - 5] = ' '; // a blank is not printable here
    struct Case {
        const char* name;
        Bytes file;
    } cases[] = {
        {"untagged 100 KiB", Image(100 * KiB, "NW12")},
        {"untagged 127 KiB + 1023", Image(128 * KiB - 1, "NW12")},
        {"untagged 4 MiB", Image(ostrel::ImageAreaSize, "NW12")},
        {"tagged over 4 MiB", tooLong},
        {"trailer with a blank, 100 KiB", blankTrailer},
        {"ten bytes", Bytes(10, 'A')},
        {"empty", Bytes{}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        AddFile("C:\\FW\\bad.bin", c.file);
        options = {};
        auto result = Parse({"C:\\FW\\bad.bin", "/S"});
        EXPECT_TRUE(result.QuitRequested);
        EXPECT_FALSE(options.SilentMode) << "arguments after a refused file are not taken";
        EXPECT_TRUE(AreaUntouched());
        EXPECT_EQ(package->NewFw(1), "EMB1");
        EXPECT_EQ(Row(0, 0), "EA10|EMB1|OSTREL  |DVDRW TEST      ");
    }
}

TEST_F(CommandLineTest, AcceptedUntaggedSizes) {
    for (std::size_t kib : {128u, 256u, 320u, 512u, 2048u}) {
        SCOPED_TRACE(kib);
        AddFile("C:\\FW\\new.bin", Image(kib * KiB + 1023, "NW12"));
        options = {};
        auto result = Parse({"C:\\FW\\new.bin"});
        EXPECT_FALSE(result.QuitRequested);
        EXPECT_EQ(package->BinSize(1), kib * KiB + 1023);
        EXPECT_EQ(package->NewFw(1), "NW12");
    }
}

TEST_F(CommandLineTest, FileThatCannotBeOpenedStopsTheCommandLine) {
    AddFile("C:\\FW\\locked.bin", Image(1024 * KiB, "NW12"));
    win::HANDLE holder = win::CreateFileA("C:\\FW\\locked.bin", win::GENERIC_READ | win::GENERIC_WRITE, 0,
                                          nullptr, win::OPEN_EXISTING, win::FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, win::INVALID_HANDLE_VALUE);
    auto result = Parse({"C:\\FW\\locked.bin", "/S"});
    win::CloseHandle(holder);
    EXPECT_TRUE(result.QuitRequested);
    EXPECT_FALSE(options.SilentMode);
    EXPECT_FALSE(options.ExternalImage);
    EXPECT_TRUE(PackageUntouched());
}

TEST_F(CommandLineTest, MissingFileOrDirectoryIsAnUnknownArgument) {
    machine.Files().AddDirectory("C:\\FW\\images");
    AddFile("C:\\FW\\new.bin", Image(512 * KiB, "NW12"));
    auto result = Parse({"C:\\FW\\images", "C:\\FW\\missing.bin", "C:\\FW\\new.bin", "/S"});
    EXPECT_TRUE(result.QuitRequested);
    EXPECT_TRUE(options.SilentMode);
    EXPECT_TRUE(options.ExternalImage) << "a later file is still loaded";
    EXPECT_EQ(package->NewFw(1), "NW12");
}

TEST_F(CommandLineTest, FileGivenTwiceLastWins) {
    Bytes first = Image(512 * KiB, "FA11");
    Bytes second = Image(256 * KiB, "SB22", "SECOND-TRAILER-2");
    AddFile("C:\\FW\\first.bin", first);
    AddFile("C:\\FW\\second.bin", second);
    auto result = Parse({"C:\\FW\\first.bin", "C:\\FW\\second.bin"});
    EXPECT_FALSE(result.QuitRequested);
    EXPECT_EQ(package->NewFw(1), "SB22");
    EXPECT_EQ(package->BinSize(1), second.size());
    auto area = package->ImageArea();
    EXPECT_TRUE(std::equal(second.begin(), second.end(), area.begin()));
    // The rest of the first file stays behind the second, as it was loaded.
    EXPECT_EQ(area[second.size()], first[second.size()]);
}

TEST_F(CommandLineTest, LoadedFileEmptiesTheDriveTable) {
    AddFile("C:\\FW\\new.bin", Image(1024 * KiB, "NW12"));
    ASSERT_FALSE(Parse({"C:\\FW\\new.bin"}).QuitRequested);
    // Real rows take the empty form numbered from 0; rows already empty keep theirs.
    EXPECT_EQ(Row(0, 0), "#FLSH00|#|#|#");
    EXPECT_EQ(Row(0, 1), "#FLSH01|#|#|#");
    EXPECT_EQ(Row(0, 2), "#FLSH13|#|#|#");
    EXPECT_EQ(Row(1, 0), "#FLSH10|#|#|#");
    EXPECT_EQ(Row(1, 1), "#FLSH22|#|#|#");
    for (int group = 0; group < ostrel::SlotCount; ++group) {
        for (int row = 0; row < ostrel::block::DriveTableRows; ++row) {
            EXPECT_TRUE(package->DriveTable(group, row).IsEmpty()) << group << "," << row;
        }
    }
    EXPECT_EQ(package->NewFw(2), "EMB2") << "only slot 1 is rewritten";
}

TEST_F(CommandLineTest, RevisionScanRejectsAndAcceptsTemplates) {
    struct Case {
        const char* name;
        std::string product;
        std::string revision;
        bool accepted;
    } cases[] = {
        {"leading zero", "DVDRW TEST      ", "0A1Z", false},
        {"boot template", "  BOOT          ", "BT1Z", false},
        {"boot up to a NUL", std::string("BOOT\0XYZ", 8), "BT2Z", false},
        {"decimal tail", "DVDRW TEST      ", "B123", false},
        {"signed tail", "DVDRW TEST      ", "B-12", false},
        {"blank then digits", "DVDRW TEST      ", "B 12", false},
        {"x hex tail", "DVDRW TEST      ", "Bx1F", false},
        {"dollar hex tail", "DVDRW TEST      ", "B$0A", false},
        {"0x hex tail", "DVDRW TEST      ", "B0x9", false},
        {"digit up to a NUL", "DVDRW TEST      ", std::string("B7\0\0", 4), false},
        {"letters", "DVDRW TEST      ", "BS0A", true},
        {"dotted", "DVDRW TEST      ", "B1.0", true},
        {"not hex", "DVDRW TEST      ", "BxG1", true},
        {"inner blank", "DVDRW TEST      ", "B1 2", true},
        {"reboot is no boot", "REBOOT          ", "BT3Z", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetPackage();
        PutTemplate(0x200, kFormA, c.product, c.revision);
        PutTemplate(0x400, kFormA, "DVDRW TEST      ", "LT9Z");
        ostrel::ReadImageRevision(*package, 0x1000);
        std::string expected = c.accepted ? c.revision : "LT9Z";
        EXPECT_EQ(package->NewFw(1), expected.substr(0, expected.find('\0')));
    }
}

// Every format byte (h+3) and length byte (h+4) form A accepts, and their neighbours,
// which it does not; form B's four bytes one at a time.
TEST_F(CommandLineTest, RevisionScanTakesEveryHeadByteItNamesAndNoOther) {
    const std::uint8_t formats[] = {0x32, 0x31, 0x21};
    const std::uint8_t lengths[] = {0x1F, 0x5B, 0x8B};
    for (std::uint8_t format : {0x32, 0x31, 0x21, 0x20, 0x22, 0x30, 0x33}) {
        for (std::uint8_t length : {0x1F, 0x5B, 0x8B, 0x1E, 0x20, 0x5A, 0x5C, 0x8A, 0x8C}) {
            SCOPED_TRACE(::testing::Message()
                         << std::hex << "format " << int{format} << " length " << int{length});
            ResetPackage();
            PutTemplate(0x200, {0x05, 0x80, 0x00, format, length}, "DVDRW TEST      ", "HEAD");
            ostrel::ReadImageRevision(*package, 0x1000);
            const bool named = std::count(std::begin(formats), std::end(formats), format) != 0 &&
                               std::count(std::begin(lengths), std::end(lengths), length) != 0;
            EXPECT_EQ(package->NewFw(1), named ? "HEAD" : "EMB1");
        }
    }
    for (std::size_t changed = 0; changed < 4; ++changed) {
        SCOPED_TRACE(::testing::Message() << "form B byte " << changed << " changed");
        ResetPackage();
        std::vector<std::uint8_t> head = {0x80, 0x00, 0x32, 0x33};
        head[changed] ^= 0x01;
        PutTemplate(0x300, head, "DVDRW TEST      ", "FB99", 31);
        ostrel::ReadImageRevision(*package, 0x1000);
        EXPECT_EQ(package->NewFw(1), "EMB1");
    }
    for (std::size_t changed = 0; changed < 3; ++changed) {
        SCOPED_TRACE(::testing::Message() << "form A byte " << changed << " changed");
        ResetPackage();
        std::vector<std::uint8_t> head = kFormA;
        head[changed] ^= 0x01;
        PutTemplate(0x200, head, "DVDRW TEST      ", "HEAD");
        ostrel::ReadImageRevision(*package, 0x1000);
        EXPECT_EQ(package->NewFw(1), "EMB1");
    }
}

TEST_F(CommandLineTest, RevisionScanKeepsLastRejectedOrEmbedded) {
    ostrel::ReadImageRevision(*package, 0x1000);
    EXPECT_EQ(package->NewFw(1), "EMB1") << "no template at all";

    PutTemplate(0x200, kFormA, "DVDRW TEST      ", "0AAA");
    PutTemplate(0x300, {0x05, 0x80, 0x00, 0x21, 0x8B}, "BOOT            ", "BB1Z");
    PutTemplate(0x400, {0x05, 0x80, 0x00, 0x31, 0x1F}, "DVDRW TEST      ", "C100");
    ostrel::ReadImageRevision(*package, 0x1000);
    EXPECT_EQ(package->NewFw(1), "C100");

    // A template past `size` is not seen.
    PutTemplate(0x2000, kFormA, "DVDRW TEST      ", "GOOD");
    ostrel::ReadImageRevision(*package, 0x1000);
    EXPECT_EQ(package->NewFw(1), "C100");
}

TEST_F(CommandLineTest, RevisionScanFormBStopsWithoutChecks) {
    // Form B: 80 00 32 33 with the revision 31 bytes on; the first match wins.
    PutTemplate(0x200, kFormA, "DVDRW TEST      ", "0AAA");
    PutTemplate(0x300, {0x80, 0x00, 0x32, 0x33}, "BOOT            ", "0123", 31);
    PutTemplate(0x400, kFormA, "DVDRW TEST      ", "LATE");
    ostrel::ReadImageRevision(*package, 0x1000);
    EXPECT_EQ(package->NewFw(1), "0123");

    // A test image of form B is found one byte after its peripheral-type byte.
    AddFile("C:\\FW\\formb.bin", [] {
        ostrel::TestImageRecipe wanted;
        wanted.Size = 256 * KiB;
        wanted.Revision = "FB12";
        wanted.Form = 'B';
        return ostrel::MakeTestImage(wanted);
    }());
    ASSERT_FALSE(Parse({"C:\\FW\\formb.bin"}).QuitRequested);
    EXPECT_EQ(package->NewFw(1), "FB12");
}

TEST_F(CommandLineTest, RevisionScanNearTheEnds) {
    // A candidate at size - 5 reads the bytes after `size` as they stand.
    PutTemplate(95, kFormA, "DVDRW TEST      ", "PAST");
    ostrel::ReadImageRevision(*package, 100);
    EXPECT_EQ(package->NewFw(1), "PAST");

    // Heads whose template would run past the ImageArea are not taken; the scan never
    // reads beyond it, even for a size larger than the ImageArea.
    ResetPackage();
    auto area = package->ImageArea();
    const std::size_t end = area.size();
    std::copy(kFormA.begin(), kFormA.end(), area.begin() + static_cast<std::ptrdiff_t>(end - 30));
    const std::uint8_t formB[] = {0x80, 0x00, 0x32, 0x33};
    std::copy(std::begin(formB), std::end(formB), area.begin() + static_cast<std::ptrdiff_t>(end - 5));
    for (std::uint32_t size : {static_cast<std::uint32_t>(end), static_cast<std::uint32_t>(end) + 1000}) {
        ostrel::ReadImageRevision(*package, size);
        EXPECT_EQ(package->NewFw(1), "EMB1");
    }
    // A template ending exactly at the end of the ImageArea is taken.
    std::copy(kFormA.begin(), kFormA.end(), area.begin() + static_cast<std::ptrdiff_t>(end - 36));
    std::memcpy(area.data() + end - 4, "EDGE", 4);
    ostrel::ReadImageRevision(*package, static_cast<std::uint32_t>(end));
    EXPECT_EQ(package->NewFw(1), "EDGE");

    ostrel::ReadImageRevision(*package, 4); // too short for any candidate
    EXPECT_EQ(package->NewFw(1), "EDGE");
}

TEST(PlatformIntegerTest, FollowsThePlatformSyntax) {
    struct Case {
        const char* text;
        bool integer;
    } cases[] = {
        {"123", true},  {"  7", true},  {"+12", true},  {"-12", true},  {" -1", true},  {"$1F", true},
        {"x1f", true},  {"X0A", true},  {"0x9", true},  {"0XF", true},  {"-$F", true},  {"007", true},
        {"", false},    {"   ", false}, {"+", false},   {"$", false},   {"0x", false},  {"1.0", false},
        {"12 ", false}, {"1 2", false}, {"1A5", false}, {"xG1", false}, {"--1", false}, {"\t12", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ostrel::IsPlatformInteger(c.text), c.integer) << '"' << c.text << '"';
    }
}

} // namespace
