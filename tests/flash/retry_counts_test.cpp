// Retry counts of the buffer and offset methods counted exactly: how often the chunk that
// meets a fault is sent, and whether the pass started again (chunk 0 sent again). An outer
// retry hides a wrong inner count unless the commands are counted.
#include "flash/atapi_flash.h"

#include "flash_fixture.h"

namespace flashtest {
namespace {

constexpr std::uint32_t k2M = 2 * 1024 * 1024;
constexpr std::uint32_t kDamaged = 0x54321; // inside chunk 84 (offset 0x54000)

struct RetryCase {
    const char* name;
    bool offsetMethod;
    int damagedTimes;                    // 0: no damage; -1: always
    std::vector<sim::DriveFault> faults; // refused commands
    bool expectSuccess;
    std::size_t chunk84Sends;
    std::size_t chunk0Sends;
};

void PrintTo(const RetryCase& c, std::ostream* os) {
    *os << c.name;
}

sim::DriveFault Refuse(std::vector<std::uint8_t> match, int times) {
    return sim::DriveFault{std::move(match), sim::Sense{4, 0x44, 0x00}, 0, times};
}

// Buffer chunks: 3B 05 01, offset writes: 3B 06 00; then the 24-bit offset.
const std::vector<std::uint8_t> kBufferChunk84 = {0x3B, 0x05, 0x01, 0x05, 0x40, 0x00};
const std::vector<std::uint8_t> kOffsetWrite84 = {0x3B, 0x06, 0x00, 0x05, 0x40, 0x00};

class RetryCountTest : public FlashTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(RetryCountTest, ChunkSendsAndPassRestarts) {
    const RetryCase& c = GetParam();
    auto model = Model(0x00);
    auto config = FlashConfig();
    if (c.offsetMethod) {
        model.vendorReadBuffer = false; // refuses the probe, so the offset method is taken
        config.offsetMethod = true;
    }
    if (c.damagedTimes != 0) {
        config.damagedAddress = kDamaged;
        config.damagedTimes = c.damagedTimes;
    }
    Start(model, config, c.faults);
    const auto image = MakeImage(k2M);
    EXPECT_EQ(ostrel::FlashByBuffer(*device, image.data(), k2M, false), c.expectSuccess);
    const std::string prefix = c.offsetMethod ? "3B 06 00 " : "3B 05 01 ";
    EXPECT_EQ(Count(prefix + "05 40 00"), c.chunk84Sends) << "sends of chunk 84";
    EXPECT_EQ(Count(prefix + "00 00 00 00 10 00"), c.chunk0Sends) << "sends of chunk 0 (one per pass)";
    const std::size_t commits = Count(c.offsetMethod ? "3B 07 00" : "3B 05 01 00 00 00 00 00 00 80");
    EXPECT_EQ(commits, c.expectSuccess ? 1u : 0u);
    if (c.expectSuccess) {
        EXPECT_TRUE(FlashHolds(image, 0x10000, k2M - 1));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Counted, RetryCountTest,
    ::testing::Values(
        // Buffer method: a read-back difference ends the pass; up to three passes.
        RetryCase{"BufferDamagedOnce", false, 1, {}, true, 2, 2},
        RetryCase{"BufferDamagedTwice", false, 2, {}, true, 3, 3},
        RetryCase{"BufferDamagedThrice", false, 3, {}, false, 3, 3},
        // A refused chunk is sent up to three times within the pass.
        RetryCase{"BufferChunkRefusedTwice", false, 0, {Refuse(kBufferChunk84, 2)}, true, 3, 1},
        RetryCase{"BufferChunkRefusedThrice", false, 0, {Refuse(kBufferChunk84, 3)}, true, 4, 2},
        RetryCase{"BufferChunkRefusedAlways", false, 0, {Refuse(kBufferChunk84, -1)}, false, 9, 3},
        // Offset method: up to four write-read-compare rounds per chunk, then the pass fails.
        RetryCase{"OffsetMismatchOnce", true, 1, {}, true, 2, 1},
        RetryCase{"OffsetMismatchTwice", true, 2, {}, true, 3, 1},
        RetryCase{"OffsetMismatchThrice", true, 3, {}, true, 4, 1},
        RetryCase{"OffsetMismatchFourTimes", true, 4, {}, true, 5, 2},
        RetryCase{"OffsetMismatchAlways", true, -1, {}, false, 12, 3},
        // An offset write refused three times ends the method at once.
        RetryCase{"OffsetWriteRefusedTwice", true, 0, {Refuse(kOffsetWrite84, 2)}, true, 3, 1},
        RetryCase{"OffsetWriteRefusedThrice", true, 0, {Refuse(kOffsetWrite84, 3)}, false, 3, 1}),
    [](const ::testing::TestParamInfo<RetryCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace flashtest

namespace flashtest {
namespace {

// The 60 s wait for the drive after a commit, from both sides of its limit.
TEST_F(FlashTest, WaitForTheDriveEndsAtItsLimit) {
    struct Case {
        sim::Time readyTime;
        bool ready;
    } cases[] = {{59 * sim::kSecond, true}, {61 * sim::kSecond, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.readyTime / sim::kSecond);
        auto config = FlashConfig();
        config.readyTime = c.readyTime;
        // One machine per case: a new drive, written, then waited for.
        testrig::FlashRig fresh;
        fresh.AddDrive(Model(0x00), config);
        ASSERT_TRUE(fresh.Open(4096));
        const auto image = MakeImage(k2M);
        ASSERT_TRUE(ostrel::FlashByBuffer(*fresh.device, image.data(), k2M, false));
        const sim::Time before = fresh.machine.Clock().Now();
        EXPECT_EQ(fresh.device->WaitUntilReady(60), c.ready);
        const sim::Time waited = fresh.machine.Clock().Now() - before;
        EXPECT_LE(waited, 61 * sim::kSecond) << "the wait never goes on past its limit";
    }
}

} // namespace
} // namespace flashtest
