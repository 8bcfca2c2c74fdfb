// The buffer, banked, download and offset methods and the read-back verification,
// against simulated drives: what reaches the flash and which commands carried it.
#include "flash/atapi_flash.h"

#include <functional>

#include "flash/parser.h"
#include "flash_fixture.h"
#include "payload/vendor_values.h"

namespace flashtest {
namespace {

using ostrel::FlashBanks;
using ostrel::FlashByBuffer;
using ostrel::FlashByDownload;
using ostrel::VerifyFlash;

constexpr std::uint32_t k2M = 2 * 1024 * 1024;
const std::string kChunk = "3B 05 01";
// Row 95's profile: 6 header bytes and a 2766-byte body in one chunk, control 0x7F.
const std::string kProfile = "3B 05 01 00 00 00 00 0A D4 7F";

// The bank and control byte of every commit, in order.
std::vector<std::pair<int, int>> CommitsOf(const sim::DriveFlash& flash) {
    std::vector<std::pair<int, int>> out;
    for (const auto& c : flash.Commits()) {
        out.emplace_back(static_cast<int>(c.address / 65536), c.control);
    }
    return out;
}

TEST_F(FlashTest, BankedAscendingWritesThirtyTwoBanksWithBootAreaInBankZero) {
    auto config = FlashConfig();
    config.banked = true;
    Start(Model(0x01), config);
    const auto image = MakeImage(k2M);
    ASSERT_TRUE(FlashByBuffer(*device, image.data(), k2M, true));

    std::vector<std::pair<int, int>> expected;
    for (int bank = 0; bank < 32; ++bank) {
        expected.emplace_back(bank, bank == 0 ? 0xA0 : 0x80);
    }
    EXPECT_EQ(CommitsOf(*flash), expected);
    EXPECT_EQ(Count("3B 05 01 00 00 00 00 00 00 80 00"), 0u) << "every bank commit names its bank";
    EXPECT_EQ(Count("3B 05 01 00 00 00 00 00 00 A0 00"), 1u);
    EXPECT_EQ(Count("3B 05 01 00 00 00 00 00 00 80 1F"), 1u);
    EXPECT_EQ(Count(kProfile), 32u) << "one profile per bank";
    EXPECT_EQ(Count("3C 01 01"), 1u + 32u * 16u) << "the probe, then every chunk read back";
    EXPECT_TRUE(FlashHolds(image, 0, k2M - 1));
    EXPECT_EQ(device->Timeout(), 120);
}

TEST_F(FlashTest, BankedDescendingWritesTheHighestBankFirst) {
    auto config = FlashConfig();
    config.banked = true;
    Start(Model(0x11), config);
    const auto image = MakeImage(k2M);
    ASSERT_TRUE(FlashByBuffer(*device, image.data(), k2M, false));
    ASSERT_EQ(flash->Commits().size(), 32u);
    EXPECT_EQ(CommitsOf(*flash).front(), std::make_pair(31, 0x80));
    EXPECT_EQ(CommitsOf(*flash).back(), std::make_pair(0, 0x80));
    EXPECT_TRUE(FlashHolds(image, 0x10000, k2M - 1));
}

TEST_F(FlashTest, NonBankedDriveTakesOneProfileOneLoadAndOneCommit) {
    Start(Model(0x00), FlashConfig());
    auto image = MakeImage(k2M);
    const std::vector<std::uint8_t> before(flash->Chip().Contents().begin(), flash->Chip().Contents().end());
    ASSERT_TRUE(FlashByBuffer(*device, image.data(), k2M, false));
    EXPECT_EQ(Count("1B 00 00 00 00"), 1u) << "StopUnit";
    EXPECT_EQ(Count(kProfile), 1u);
    EXPECT_EQ(Count(kChunk), 1u + 512u + 1u);
    EXPECT_EQ(Count("3C 01 01 00 00 00 00 00 40"), 1u) << "the offset-method probe";
    EXPECT_EQ(Count("3C 01 01"), 1u + 512u);
    EXPECT_EQ(CommitsOf(*flash), (std::vector<std::pair<int, int>>{{0, 0x80}}));
    EXPECT_TRUE(FlashHolds(image, 0x10000, k2M - 1));
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 0x10000, flash->Chip().Contents().begin()))
        << "a 0x80 commit leaves the boot area alone";
}

// Drives that take no profile, or a blank one of sixteen zero bytes: every chunk is still
// sent once and the whole flash (boot area included) holds the image.
struct ProfileCase {
    const char* name;
    std::uint8_t flags;
    bool skipProfile;
    bool blankProfile;
    std::size_t blankProfiles; // loads of the 16-byte blank profile; never the full one
};

class ProfileVariant : public FlashTest, public ::testing::WithParamInterface<ProfileCase> {};

TEST_P(ProfileVariant, WritesTheWholeImage) {
    const ProfileCase c = GetParam();
    auto config = FlashConfig();
    config.skipProfile = c.skipProfile;
    config.blankProfile = c.blankProfile;
    Start(Model(c.flags), config);
    const auto image = MakeImage(k2M);
    ASSERT_TRUE(FlashByBuffer(*device, image.data(), k2M, true));
    EXPECT_EQ(Count(kProfile), 0u);
    EXPECT_EQ(Count("3B 05 01 00 00 00 00 00 10 7F"), c.blankProfiles);
    EXPECT_EQ(Count(kChunk), 512u + 1u + c.blankProfiles) << "every chunk, the commit and a blank profile";
    EXPECT_TRUE(FlashHolds(image, 0, k2M - 1));
}

INSTANTIATE_TEST_SUITE_P(Drives, ProfileVariant,
                         ::testing::Values(ProfileCase{"SkipProfile", 0x04, true, false, 0},
                                           ProfileCase{"BlankProfile", 0x08, false, true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FlashTest, UnknownFlashIdFailsBeforeAnyData) {
    const std::uint32_t unknown = 0xC2140022;
    auto config = FlashConfig();
    config.chip.id = {0xC2, 0x14, 0x00, 0x22};
    Start(Model(0x00, unknown), config);
    const auto image = MakeImage(k2M);
    bool noProfile = false;
    EXPECT_FALSE(ostrel::UploadProfile(*device, noProfile));
    EXPECT_TRUE(noProfile);
    EXPECT_FALSE(FlashByBuffer(*device, image.data(), k2M, false));
    EXPECT_EQ(Count(kChunk), 0u);
    EXPECT_TRUE(flash->Commits().empty());
}

TEST_F(FlashTest, OffsetMethodWithoutProfile) {
    auto model = Model(0x00);
    model.vendorReadBuffer = false; // refuses the 64-byte probe
    auto config = FlashConfig();
    config.offsetMethod = true;
    Start(model, config);
    const auto image = MakeImage(k2M);
    ASSERT_TRUE(FlashByBuffer(*device, image.data(), k2M, false));
    const auto cdbs = Cdbs();
    EXPECT_EQ(Count("3C 01 01 00 00 00 00 00 40"), 1u);
    EXPECT_EQ(Count("FD F1 4F 53 7E C3"), 1u);
    EXPECT_EQ(Count(kChunk), 0u) << "no profile and no buffer chunks";
    EXPECT_EQ(Count("3B 06 00"), 512u);
    EXPECT_EQ(Count("3C 02 00"), 512u);
    EXPECT_EQ(Count("3B 07 00"), 1u);
    EXPECT_EQ(cdbs.back().rfind("3B 07 00", 0), 0u);
    EXPECT_TRUE(FlashHolds(image, 0x10000, k2M - 1));
}

TEST_F(FlashTest, SmallImageByFlashBanksWritesBankOneThenBankZero) {
    Start(Model(0x00), FlashConfig(131072));
    const auto image = MakeImage(131072);
    ASSERT_TRUE(FlashBanks(*device, image.data(), 131072, 4096, true));
    EXPECT_EQ(CommitsOf(*flash), (std::vector<std::pair<int, int>>{{1, 0x80}, {0, 0xA0}}));
    EXPECT_EQ(Count(kProfile), 2u);
    EXPECT_TRUE(FlashHolds(image, 0, 131071));
}

// The download method: a drive of revision "0.99" takes the blocks without DOWNLOAD
// BEGIN, a released drive gets DOWNLOAD BEGIN before the first block; both end with the
// last block's closing command.
class DownloadMethod : public FlashTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(DownloadMethod, BeginsOnlyOnAReleasedDrive) {
    const std::string revision = GetParam();
    const bool released = revision != "0.99";
    auto model = Model(0x00);
    model.revision = revision;
    model.flashId.reset();
    model.extendedInquiry.reset();
    auto config = FlashConfig(131072);
    config.chip.bootAreaSize = 0;
    Start(model, config);
    ASSERT_TRUE(device->Identify());
    EXPECT_FALSE(device->ReadFlashId());
    const auto image = MakeImage(131072);
    ASSERT_TRUE(FlashByDownload(*device, image.data(), 131072));
    const auto cdbs = Cdbs();
    const auto begin =
        std::find_if(cdbs.begin(), cdbs.end(), [](const std::string& c) { return c.rfind("F2 01", 0) == 0; });
    const auto block =
        std::find_if(cdbs.begin(), cdbs.end(), [](const std::string& c) { return c.rfind("F2 03", 0) == 0; });
    EXPECT_EQ(Count("F2 01"), released ? 1u : 0u);
    if (released) {
        EXPECT_LT(begin, block) << "DOWNLOAD BEGIN comes before the first block";
    }
    EXPECT_EQ(Count("F2 03"), 32u);
    EXPECT_EQ(cdbs.back(), "F2 04 00 00 00 00 00 02 00 00 00 01");
    EXPECT_TRUE(FlashHolds(image, 0, 131071));
}

INSTANTIATE_TEST_SUITE_P(Revisions, DownloadMethod, ::testing::Values("0.99", "1.00"));

TEST_F(FlashTest, VerifySkipsProtectedAreaAndAcceptsTheZeroWindow) {
    auto config = FlashConfig(0x40000);
    config.chip.bootAreaSize = 0;
    config.chip.protectedAreas = {{0x10000, 0x1FFFF}};
    config.chip.zeroWindow = true;
    Start(Model(0x00), config);
    const auto image = MakeImage(0x40000);
    auto contents = image;
    contents[0x10000] ^= 0x01; // inside the protected area
    contents[0x1FFFF] ^= 0x80;
    flash->Chip().Load(contents);

    EXPECT_TRUE(VerifyFlash(*device, image.data(), 0x40000, false));
    EXPECT_EQ(Count("DF 11 01"), 1u);
    EXPECT_EQ(Count("DF 83"), 0x40000u / 128u);
    EXPECT_EQ(Count("DF 83 00 00 FF 00 03 FF 80"), 1u) << "the last block: bank 3, offset 0xFF80";
    EXPECT_FALSE(VerifyFlash(*device, image.data(), 0x40000, true))
        << "the boot-area option compares everything";

    contents[0x20000] ^= 0x01; // outside the protected area
    flash->Chip().Load(contents);
    EXPECT_FALSE(VerifyFlash(*device, image.data(), 0x40000, false));
}

// Several protected areas: each is left out on its own, the bytes between them are
// compared, and a verification left with nothing to compare fails.
struct AreasCase {
    const char* name;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> areas;
    std::uint32_t changed; // flash byte that differs from the image
    bool verified;
};

void PrintTo(const AreasCase& c, std::ostream* os) {
    *os << c.name;
}

class VerifyAreas : public FlashTest, public ::testing::WithParamInterface<AreasCase> {};

TEST_P(VerifyAreas, SkipsOnlyTheProtectedAreas) {
    const AreasCase& c = GetParam();
    auto config = FlashConfig(0x40000);
    config.chip.bootAreaSize = 0;
    config.chip.protectedAreas = c.areas;
    Start(Model(0x00), config);
    const auto image = MakeImage(0x40000);
    auto contents = image;
    contents[c.changed] ^= 0x5A;
    flash->Chip().Load(contents);
    EXPECT_EQ(VerifyFlash(*device, image.data(), 0x40000, false), c.verified);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VerifyAreas,
    ::testing::Values(AreasCase{"BetweenTwoAreas", {{0x10000, 0x17FFF}, {0x30000, 0x37FFF}}, 0x20000, false},
                      AreasCase{
                          "InsideTheSecondArea", {{0x10000, 0x17FFF}, {0x30000, 0x37FFF}}, 0x30100, true},
                      AreasCase{"AreasAtBothEnds", {{0x00000, 0x00FFF}, {0x3F000, 0x3FFFF}}, 0x20000, false},
                      AreasCase{"EverythingProtected", {{0x00000, 0x3FFFF}}, 0x20000, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FlashTest, VerifyWithoutProtectedAreasComparesEverything) {
    auto config = FlashConfig(0x10000);
    config.chip.bootAreaSize = 0;
    Start(Model(0x00), config);
    const auto image = MakeImage(0x10000);
    auto contents = image;
    contents[0x3000] = 0; // a zero in the window is accepted even without the window
    flash->Chip().Load(contents);
    EXPECT_TRUE(VerifyFlash(*device, image.data(), 0x10000, false));
    contents[0x4000] ^= 0xFF;
    flash->Chip().Load(contents);
    EXPECT_FALSE(VerifyFlash(*device, image.data(), 0x10000, false));
}

TEST_F(FlashTest, DriveReportsTheNewRevisionAfterBecomingReady) {
    auto config = FlashConfig();
    config.readyTime = 10 * sim::kSecond;
    Start(Model(0x00), config);
    const auto image = MakeImage(k2M, 7, "2.10");
    ASSERT_TRUE(FlashByBuffer(*device, image.data(), k2M, true));
    EXPECT_FALSE(device->TestUnitReady());
    EXPECT_TRUE(device->SenseIs(2, 0x04)) << "becoming ready after the commit";
    EXPECT_TRUE(device->WaitUntilReady(60));
    ASSERT_TRUE(device->Identify());
    EXPECT_STREQ(device->CurrentRevision(), "2.10");
}

// Faults: the write survives a transient one and fails on a lasting one, and no
// method reports success while the flash differs from the image where it wrote.
struct FaultCase {
    const char* name;
    std::optional<std::uint32_t> damagedAddress;
    int damagedTimes;
    std::vector<std::uint32_t> badPages;
    std::vector<sim::DriveFault> faults;
    bool expectSuccess;
};

class FlashFaultTest : public FlashTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FlashFaultTest, NeverReportsSuccessOverAWrongFlash) {
    const FaultCase& fault = GetParam();
    auto config = FlashConfig();
    config.damagedAddress = fault.damagedAddress;
    config.damagedTimes = fault.damagedTimes;
    config.badPages = fault.badPages;
    Start(Model(0x00), config, fault.faults);
    const auto image = MakeImage(k2M);
    const bool ok = FlashByBuffer(*device, image.data(), k2M, true);
    EXPECT_EQ(ok, fault.expectSuccess);
    if (ok) {
        EXPECT_TRUE(FlashHolds(image, 0, k2M - 1));
    } else {
        EXPECT_FALSE(flash->Commits().size() == 1 && FlashHolds(image, 0, k2M - 1) && fault.badPages.empty());
    }
}

sim::DriveFault Refuse(std::vector<std::uint8_t> match, int times) {
    return sim::DriveFault{std::move(match), sim::Sense{4, 0x44, 0x00}, 0, times};
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FlashFaultTest,
    ::testing::Values(FaultCase{"TransientDamage", 0x54321, 1, {}, {}, true},
                      FaultCase{"LastingDamage", 0x54321, -1, {}, {}, false},
                      FaultCase{"BadPage", std::nullopt, 0, {0x123400}, {}, false},
                      // A chunk refused twice is sent a third time; refused three times, the pass fails.
                      FaultCase{"ChunkRefusedTwice",
                                std::nullopt,
                                0,
                                {},
                                {Refuse({0x3B, 0x05, 0x01, 0x01, 0x00, 0x00}, 2)},
                                true},
                      FaultCase{"ChunkRefusedAlways",
                                std::nullopt,
                                0,
                                {},
                                {Refuse({0x3B, 0x05, 0x01, 0x01, 0x00, 0x00}, -1)},
                                false},
                      FaultCase{"CommitRefused",
                                std::nullopt,
                                0,
                                {},
                                {Refuse({0x3B, 0x05, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA0}, -1)},
                                false}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// A read-back whose data phase ends early (the drive sends half of what was asked, the
// transport says so) is a failed read, through the pass-through and through ASPI alike:
// what the buffer held before must not stand in for the bytes never sent. Each case has
// a run of equal bytes in the image, so that an earlier answer left in the buffer matches
// the image, and a byte the drive got wrong in the half that is not sent.
enum class ReadBackKind { BufferLoad, BankLoad, OffsetRead, Verify };

struct ShortCase {
    const char* name;
    ReadBackKind kind;
    bool viaAspi;
};

class ShortReadBack : public FlashTest, public ::testing::WithParamInterface<ShortCase> {};

TEST_P(ShortReadBack, CountsAsAFailedRead) {
    const ShortCase& c = GetParam();
    // Two 4 KiB chunks of one byte value from `run`; the byte at `wrong` lies in the second
    // half of the second chunk. The bank load's buffer holds one bank: it is written from
    // the highest bank down, and the buffer address of `wrong` is its offset in the bank.
    std::uint32_t run = 0x15000;
    auto model = Model(c.kind == ReadBackKind::BankLoad ? 0x11 : 0x00);
    auto config = FlashConfig();
    std::vector<std::uint8_t> match;
    switch (c.kind) {
    case ReadBackKind::BufferLoad:
        match = {0x3C, 0x01, 0x01, 0x01, 0x60, 0x00, 0x00, 0x10, 0x00};
        break;
    case ReadBackKind::BankLoad:
        config.banked = true;
        run = 0x1F5000;
        match = {0x3C, 0x01, 0x01, 0x00, 0x60, 0x00, 0x00, 0x10, 0x00};
        break;
    case ReadBackKind::OffsetRead:
        model.vendorReadBuffer = false;
        config.offsetMethod = true;
        match = {0x3C, 0x02, 0x00, 0x01, 0x60, 0x00, 0x00, 0x10, 0x00};
        break;
    case ReadBackKind::Verify:
        match = {0xDF, 0x83, 0x00, 0x00, 0xFF, 0x00, 0x01, 0x6F, 0x00};
        break;
    }
    const std::uint32_t wrong = run + 0x1F50;
    if (c.kind != ReadBackKind::Verify) {
        // The first write of that buffer byte arrives damaged.
        config.damagedAddress = c.kind == ReadBackKind::BankLoad ? wrong % 0x10000 : wrong;
        config.damagedTimes = 1;
    }
    sim::DriveFault cut;
    cut.match = match;
    cut.shortTransfer = true;
    cut.times = 1;
    Start(model, config, {cut}, c.viaAspi);

    auto image = MakeImage(k2M);
    // The buffer load clears its input before each chunk: a run of zeros matches what it
    // leaves there; the others leave the previous answer, and erased flash is a run of 0xFF.
    const std::uint8_t fill = c.kind == ReadBackKind::BufferLoad ? 0x00 : 0xFF;
    std::fill(image.begin() + run, image.begin() + run + 0x2000, fill);
    if (c.kind == ReadBackKind::Verify) {
        auto contents = image;
        contents[wrong] ^= 0x01;
        flash->Chip().Load(contents);
        EXPECT_FALSE(VerifyFlash(*device, image.data(), k2M, false));
    } else {
        // The short read fails; the next attempt reads the damaged byte, the load goes round
        // again and the whole image arrives.
        EXPECT_TRUE(FlashByBuffer(*device, image.data(), k2M, false));
        EXPECT_TRUE(FlashHolds(image, 0x10000, k2M - 1));
    }
    std::size_t cutShort = 0;
    for (const auto& e : machine.Log().OfKind("cdb")) {
        cutShort += e["outcome"] == "short" && e["via"] == (c.viaAspi ? "aspi" : "pass-through") ? 1 : 0;
    }
    EXPECT_EQ(cutShort, 1u) << "the drive cut one read short, through the transport of the case";
}

INSTANTIATE_TEST_SUITE_P(Transports, ShortReadBack,
                         ::testing::Values(ShortCase{"BufferLoad", ReadBackKind::BufferLoad, false},
                                           ShortCase{"BankLoad", ReadBackKind::BankLoad, false},
                                           ShortCase{"OffsetRead", ReadBackKind::OffsetRead, false},
                                           ShortCase{"Verify", ReadBackKind::Verify, false},
                                           ShortCase{"BankLoadAspi", ReadBackKind::BankLoad, true},
                                           ShortCase{"VerifyAspi", ReadBackKind::Verify, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Every failing exit of the ATAPI engine's worker, by the code it leaves: the drive ends
// answering and ready, its tray closed and its lock as another program left it, and
// when nothing was committed it still holds and reports its old firmware.
struct EndStateCase {
    const char* name;
    std::function<void(sim::DriveModel&, sim::DriveFlashConfig&, ostrel::_STRUCT_THREAD_PARAMETER&)> adjust;
    std::uint8_t code;
    bool written; // a commit reached the flash
};

class FailingExit : public FlashTest, public ::testing::WithParamInterface<EndStateCase> {};

TEST_P(FailingExit, LeavesTheDriveReadyClosedAndAsItWas) {
    const EndStateCase& c = GetParam();
    auto model = Model(0x00);
    auto config = FlashConfig();
    auto image = MakeImage(k2M, 7, "2.10");
    ostrel::_STRUCT_THREAD_PARAMETER parameter;
    parameter.image = image.data();
    parameter.imageSize = static_cast<std::int32_t>(image.size());
    parameter.externalImage = true; // written as it is
    parameter.newRevision = "2.10";
    c.adjust(model, config, parameter);
    Start(model, config, model.faults);
    const bool lockedBefore = drive->Commands().Locked();
    const std::vector<std::uint8_t> before(flash->Chip().Contents().begin(), flash->Chip().Contents().end());
    parameter.device = device.get();
    auto* worker = new ostrel::Parser(parameter);
    worker->FreeOnTerminate = false;
    worker->Start();
    worker->WaitFor();
    delete worker;

    EXPECT_EQ(device->ResultCode, c.code);
    EXPECT_EQ(!flash->Commits().empty(), c.written);
    EXPECT_TRUE(device->WaitUntilReady(180)) << "the drive answers and is ready";
    EXPECT_FALSE(drive->Commands().State().trayOpen) << "the tray is in";
    EXPECT_EQ(drive->Commands().Locked(), lockedBefore) << "the lock is as it was";
    if (!c.written) {
        EXPECT_TRUE(std::equal(before.begin(), before.end(), flash->Chip().Contents().begin()));
        ASSERT_TRUE(device->Identify());
        EXPECT_STREQ(device->CurrentRevision(), "1.00");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Codes, FailingExit,
    ::testing::Values(
        EndStateCase{"NoImage", [](auto&, auto&, auto& p) { p.image = nullptr; }, ostrel::kFlashWriteFailed,
                     false},
        EndStateCase{"UnknownFlashPart",
                     [](auto& m, auto&, auto&) {
                         m.flashId = 0x12345678;
                         m.extendedInquiry->flashId = 0x12345678;
                     },
                     ostrel::kFlashWriteFailed, false},
        EndStateCase{"ChunkRefused",
                     [](auto& m, auto&, auto&) {
                         m.faults.push_back(sim::DriveFault{
                             {0x3B, 0x05, 0x01, 0x01, 0x00, 0x00}, sim::Sense{4, 0x44, 0}, 0, -1});
                     },
                     ostrel::kFlashWriteFailed, false},
        EndStateCase{"OffsetWriteRefused",
                     [](auto& m, auto& f, auto&) {
                         m.vendorReadBuffer = false;
                         f.offsetMethod = true;
                         m.faults.push_back(sim::DriveFault{{0x3B, 0x06}, sim::Sense{4, 0x44, 0}, 0, -1});
                     },
                     ostrel::kFlashWriteFailed, false},
        EndStateCase{"TrayOpenModelWhoseTrayStaysLocked",
                     [](auto& m, auto& f, auto& p) {
                         m.product = std::string(ostrel::kTrayOpenModel);
                         f.trayOpenModel = true;
                         std::fill(p.image + p.imageSize - 16, p.image + p.imageSize, 'T');
                         m.faults.push_back(
                             sim::DriveFault{{0x1B, 0x00, 0x00, 0x00, 0x02}, sim::Sense{5, 0x53, 2}, 0, -1});
                     },
                     ostrel::kFlashWriteFailed, false},
        EndStateCase{"CommitFails", [](auto&, auto& f, auto&) { f.badPages = {0x30000}; },
                     ostrel::kFlashWriteFailed, true},
        EndStateCase{"OtherRevisionAfterTheWrite",
                     [](auto&, auto&, auto& p) {
                         p.checkRevision = true;
                         p.newRevision = "2.11";
                     },
                     ostrel::kFlashWriteFailed, true},
        EndStateCase{"ReadBackDiffersAfterTrayCycles",
                     [](auto&, auto& f, auto& p) {
                         f.checksProgram = false;
                         f.badPages = {0x30000};
                         p.trayCycles = 2;
                         p.verifyAfterWrite = true;
                     },
                     ostrel::kFlashVerifyFailed, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FlashTest, TransientDamageRetriesTheWholeLoad) {
    auto config = FlashConfig();
    config.damagedAddress = 0x54321;
    config.damagedTimes = 1;
    Start(Model(0x00), config);
    const auto image = MakeImage(k2M);
    ASSERT_TRUE(FlashByBuffer(*device, image.data(), k2M, true));
    // First pass stops at chunk 0x54 (84), the second starts again at chunk 0.
    EXPECT_EQ(Count("3C 01 01"), 1u + 85u + 512u) << "the probe, then every chunk read back";
    EXPECT_EQ(flash->Commits().size(), 1u);
}

TEST_F(FlashTest, DriveThatDoesNotComeBackIsNeverReady) {
    auto config = FlashConfig();
    config.comesBack = false;
    Start(Model(0x00), config);
    const auto image = MakeImage(k2M);
    ASSERT_TRUE(FlashByBuffer(*device, image.data(), k2M, true));
    EXPECT_FALSE(device->WaitUntilReady(60));
}

} // namespace
} // namespace flashtest
