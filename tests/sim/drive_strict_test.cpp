// The simulated drive refuses what a real drive refuses: a data phase that is not
// the one the block asks for, commands during the restart after a commit, banks out
// of order, blocks without their unlock. Each rule: a wrong request refused, the
// right one taken.
#include <gtest/gtest.h>

#include <vector>

#include "payload/profile_table.h"
#include "sim/drive/drive_command_set.h"
#include "sim/drive/drive_expectations.h"
#include "sim/drive/drive_flash.h"

namespace sim {
namespace {

constexpr Sense kSequence{5, 0x2C, 0};
using Bytes = std::vector<std::uint8_t>;

Cdb Block(std::initializer_list<std::uint8_t> bytes) {
    Cdb cdb{};
    std::copy(bytes.begin(), bytes.end(), cdb.begin());
    return cdb;
}

// A chunk of `length` bytes at `offset` for `bank`, or a commit (control 0x80/0xA0).
Cdb Chunk(std::uint32_t offset, std::uint32_t length, std::uint8_t control, std::uint8_t bank = 0) {
    return Block({0x3B, 0x05, 0x01, static_cast<std::uint8_t>(offset >> 16),
                  static_cast<std::uint8_t>(offset >> 8), static_cast<std::uint8_t>(offset),
                  static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 8),
                  static_cast<std::uint8_t>(length), control, bank});
}

struct Bench {
    explicit Bench(std::uint8_t flags = 0, bool banked = false, bool trayOpenModel = false)
        : drive([&] {
              DriveModel model;
              model.flashId = 0xC2140021;
              model.extendedInquiry = ExtendedInquiryBlock{"MARQUELL", 10, 0xC2140021, flags};
              return model;
          }()) {
        DriveFlashConfig config;
        config.chip.size = 0x40000;
        config.banked = banked;
        config.trayOpenModel = trayOpenModel;
        flash = std::make_shared<DriveFlash>(config);
        drive.State().flash = flash;
        drive.SetDisc(true);
    }
    CommandResult Run(const Cdb& cdb, DataDirection direction, Bytes data) {
        data_ = std::move(data);
        const auto result = drive.Execute(cdb, direction, data_, now);
        now += result.latency;
        return result;
    }
    Sense Out(const Cdb& cdb, Bytes data) { return Run(cdb, DataDirection::Out, std::move(data)).sense; }
    Sense In(const Cdb& cdb, std::size_t length) { return Run(cdb, DataDirection::In, Bytes(length)).sense; }
    Sense None(const Cdb& cdb) { return Run(cdb, DataDirection::None, {}).sense; }
    // The profile of row 95 (the chip's id), then a bank's chunks.
    Sense Profile() {
        Bytes packet(ostrel::ProfileTable[95].begin(), ostrel::ProfileTable[95].end());
        const auto body = ostrel::ProfileBody(95);
        packet.insert(packet.end(), body.begin(), body.end());
        return Out(Chunk(0, static_cast<std::uint32_t>(packet.size()), 0x7F), packet);
    }
    Sense LoadBank(std::uint8_t bank) {
        EXPECT_TRUE(Profile().Good());
        return Out(Chunk(0, 4096, 0x00, bank), Bytes(4096, bank));
    }
    // Past the restart and its unit attention.
    void WaitReady() {
        now += 100 * kSecond;
        None(Block({0x00}));
    }

    DriveCommandSet drive;
    std::shared_ptr<DriveFlash> flash;
    Bytes data_;
    Time now = 0;
};

TEST(DriveStrict, DataPhaseMustBeTheOneTheBlockAsksFor) {
    using D = DataDirection;
    struct Case {
        Cdb cdb;
        D direction;
        std::size_t length;
        Sense expected;
        std::uint32_t transferred;
    };
    const Cdb flashId = Block({0xDF, 0x11});
    const Cdb inquiry96 = Block({0x12, 0, 0, 0, 96});
    const Cdb readBack = Block({0x3C, 0x01, 0x01, 0, 0, 0, 0, 0x10, 0x00});
    const Cdb unitReady = Block({0x00});
    const std::vector<Case> cases = {
        {flashId, D::In, 4, sense::kDataPhaseError, 0},
        {flashId, D::In, 128, sense::kNone, 128},
        {inquiry96, D::In, 200, sense::kDataPhaseError, 0},
        {inquiry96, D::In, 96, sense::kNone, 96},
        {inquiry96, D::Out, 96, sense::kInvalidField, 0},
        {readBack, D::None, 0, sense::kDataPhaseError, 0},
        {readBack, D::In, 4096, sense::kNone, 4096},
        {Chunk(0, 4096, 0), D::Out, 8192, sense::kDataPhaseError, 0},
        {Chunk(0, 4096, 0), D::Out, 4096, sense::kNone, 4096},
        {Block({0xFA}), D::Out, 4096, sense::kDataPhaseError, 0},
        // A host buffer on a command without data: no data phase, all of it residual.
        {unitReady, D::In, 16, sense::kNone, 0},
        {unitReady, D::Out, 16, sense::kNone, 0},
    };
    for (const auto& c : cases) {
        Bench b;
        const auto result = b.Run(c.cdb, c.direction, Bytes(c.length));
        EXPECT_EQ(result.sense, c.expected)
            << CdbText(c.cdb) << " len " << c.length << ": " << result.sense.Text();
        EXPECT_EQ(result.transferred, c.transferred) << CdbText(c.cdb);
    }
}

TEST(DriveStrict, DriveRestartsAfterACommitAndComesBackWithAPowerOnReport) {
    Bench b;
    ASSERT_TRUE(b.LoadBank(0).Good());
    const auto commit = b.Run(Chunk(0, 0, 0x80), DataDirection::None, {});
    ASSERT_TRUE(commit.sense.Good());
    // Erasing and programming one 4 KiB sector: 60 ms and 16 pages of 1.4 ms.
    EXPECT_EQ(commit.latency - b.drive.Model().commandTime, 60 * kMillisecond + 16 * 1400 * kMicrosecond);

    // During the restart nothing is taken, not even a second commit, a profile or a chunk.
    EXPECT_EQ(b.None(Block({0x00})), sense::kBecomingReady);
    EXPECT_EQ(b.In(Block({0x12, 0, 0, 0, 96}), 96), sense::kBecomingReady);
    EXPECT_EQ(b.None(Chunk(0, 0, 0x80)), sense::kBecomingReady);
    EXPECT_EQ(b.Profile(), sense::kBecomingReady);
    EXPECT_EQ(b.Out(Chunk(0, 4096, 0), Bytes(4096)), sense::kBecomingReady);
    EXPECT_EQ(b.flash->Commits().size(), 1u);

    b.now += b.flash->Config().readyTime;
    EXPECT_EQ(b.None(Block({0x00})), sense::kPowerOnReset);
    EXPECT_EQ(b.None(Block({0x00})), sense::kNone);
}

TEST(DriveStrict, CommitTimeFollowsTheAmountProgrammed) {
    Bench b;
    EXPECT_EQ(b.flash->ProgramTime(2 * 1024 * 1024), 512 * (60 * kMillisecond + 16 * 1400 * kMicrosecond));
    EXPECT_EQ(b.flash->ProgramTime(65536), 16 * (60 * kMillisecond + 16 * 1400 * kMicrosecond));
}

TEST(DriveStrict, BankedCommitsNameTheirChunksBankInTheDrivesOrder) {
    // Chunks of one load carry one bank, and the commit names it.
    {
        Bench b(0x01, true);
        ASSERT_TRUE(b.LoadBank(0).Good());
        EXPECT_EQ(b.Out(Chunk(4096, 4096, 0x00, 1), Bytes(4096)), sense::kInvalidField);
        EXPECT_EQ(b.None(Chunk(0, 0, 0x80, 1)), sense::kInvalidField);
        EXPECT_EQ(b.None(Chunk(0, 0, 0x80, 0)), sense::kNone);
    }
    // Only bank 0 is committed with the boot area.
    {
        Bench b(0x11, true);
        ASSERT_TRUE(b.LoadBank(1).Good());
        EXPECT_EQ(b.None(Chunk(0, 0, 0xA0, 1)), sense::kInvalidField);
        EXPECT_EQ(b.None(Chunk(0, 0, 0x80, 1)), sense::kNone);
        b.WaitReady();
        ASSERT_TRUE(b.LoadBank(0).Good());
        EXPECT_EQ(b.None(Chunk(0, 0, 0xA0, 0)), sense::kNone);
    }
    // Ascending drives (bit 4 clear) start at bank 0 and go up one by one; descending
    // drives go down one by one to bank 0.
    struct Case {
        std::uint8_t flags;
        std::vector<std::uint8_t> banks;
        std::size_t accepted;
    };
    for (const auto& c : {Case{0x01, {0, 1, 2}, 3}, Case{0x01, {1}, 0}, Case{0x01, {0, 2}, 1},
                          Case{0x11, {3, 2, 1, 0}, 4}, Case{0x11, {3, 1}, 1}, Case{0x11, {2, 3}, 1}}) {
        Bench b(c.flags, true);
        std::size_t accepted = 0;
        for (std::uint8_t bank : c.banks) {
            ASSERT_TRUE(b.LoadBank(bank).Good());
            const Sense s = b.None(Chunk(0, 0, 0x80, bank));
            if (!s.Good()) {
                EXPECT_EQ(s, kSequence);
                break;
            }
            ++accepted;
            b.WaitReady();
        }
        EXPECT_EQ(accepted, c.accepted) << "flags " << int(c.flags) << ", first bank " << int(c.banks[0]);
    }
}

TEST(DriveStrict, TrayOpenBlocksNeedTheOpeningAndAResetOrCommitEndsIt) {
    const auto opening = [] {
        Cdb cdb = Block({0xF0, 0x00, 'O', 'S', 'T', 'R', 'E', 'L', '-', 'T', 'O', 0xA5});
        return cdb;
    }();
    const Cdb first = Block({0xFA, 0, 0, 0, 0, 0x00, 1, 0, 0, 0, 0});
    const Cdb last = Block({0xFA, 0, 0, 0, 0, 0x10, 1, 0, 0, 0, 0});
    Bench b(0, false, true);
    b.drive.State().trayOpen = true;
    EXPECT_EQ(b.Out(first, Bytes(16384)), kSequence) << "no opening";
    ASSERT_TRUE(b.In(opening, 32).Good());
    b.drive.Reset(b.now);
    EXPECT_EQ(b.Out(first, Bytes(16384)), sense::kPowerOnReset);
    EXPECT_EQ(b.Out(first, Bytes(16384)), kSequence) << "the reset ended the opening";
    ASSERT_TRUE(b.In(opening, 32).Good());
    // Two blocks of zeros: their word sum is 0; the last one commits.
    EXPECT_EQ(b.Out(first, Bytes(16384)), sense::kNone);
    EXPECT_EQ(b.Out(last, Bytes(16384)), sense::kNone);
    EXPECT_EQ(b.flash->Commits().size(), 1u);
    b.WaitReady();
    EXPECT_EQ(b.Out(first, Bytes(16384)), kSequence) << "the commit ended the opening";

    // The packaged blocks' signature unlock ends the same way.
    Bench p;
    const Cdb signature = Block({0xFD, 0xF1, 0x4F, 0x53, 0x7E, 0xC3});
    const Cdb packaged = Block({0xFA, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    ASSERT_TRUE(p.None(signature).Good());
    p.drive.Reset(p.now);
    p.None(Block({0x00}));
    EXPECT_EQ(p.Out(packaged, Bytes(16384)), kSequence);
    ASSERT_TRUE(p.None(signature).Good());
    EXPECT_EQ(p.Out(packaged, Bytes(16384)), sense::kNone);
}

// The drive's expectations, worked by hand from the handshake's description: words
// of 0 count as 1; selectors 3 divide the left word by the right one.
TEST(DriveExpectations, HandshakeKnownAnswers) {
    struct Case {
        std::array<std::uint16_t, 6> seed;
        std::uint8_t c0, c1;
        std::uint16_t answer;
    };
    // 0x69/0xF5 unmask to 0x33/0x33: four divisions. 60000/7=8571, /3=2857, /2=1428,
    // /9=158=0x9E; 0x00^0x3D, 0x9E^0x97.
    const std::vector<Case> cases = {
        {{60000, 7, 3, 2, 9, 1}, 0x69, 0xF5, 0x3D09},
        {{7, 60000, 3, 2, 9, 1}, 0x69, 0xF5, 0x3D96}, // 7/60000 = 0 counts as 1: 1/3=0->1 ...
        {{0, 0, 0, 0, 0, 0}, 0x69, 0xF5, 0x3D96},
        // 0x49/0xE5 unmask to 0x13/0x23: minus, divide, times, divide.
        {{1000, 10, 0, 0, 0, 0}, 0x49, 0xE5, 0x3E49}, // 990 = 0x3DE
        {{10, 1000, 3, 0, 0, 0}, 0x49, 0xE5, 0x699C}, // 10-1000 wraps to 64546
        {{0x1357, 0x2468, 0x0F0F, 0x3333, 0x0101, 0x7777}, 0x57, 0xF0, 0x3C96},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExpectedHandshakeAnswer(c.seed, c.c0, c.c1), c.answer) << c.seed[0] << "," << c.seed[1];
    }
}

TEST(DriveExpectations, ImageSumsKnownAnswers) {
    const Bytes two{0x01, 0x02};
    EXPECT_EQ(ExpectedAdditiveSum(two), 3);
    EXPECT_EQ(ExpectedBsdSum(two), 0x8002); // 1 rotated right, plus 2
    EXPECT_EQ(ExpectedWordSum(Bytes{0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0x10}), 0x01020303u);
    Bytes body(40000);
    for (std::size_t i = 0; i < body.size(); ++i) {
        body[i] = static_cast<std::uint8_t>(i * 37 + 11);
    }
    EXPECT_EQ(ExpectedAdditiveSum(body), 0xD220);
    EXPECT_EQ(ExpectedBsdSum(body), 0x196E);
    EXPECT_EQ(ExpectedWordSum(body), 0x5DD43800u);
}

// The drive's own table of profile rows and the program's must agree row by row.
TEST(DriveExpectations, ProfileRowsAgreeWithTheProgramsTable) {
    for (std::size_t r = 0; r < ostrel::kProfileRowCount; ++r) {
        const auto& row = ostrel::ProfileTable[r];
        const ExpectedProfileRow* mine = ExpectedProfile(std::span<const std::uint8_t, 4>(row.data(), 4));
        ASSERT_NE(mine, nullptr) << "row " << r;
        // Rows are unique by id, so the first match is this row.
        EXPECT_EQ((mine->bodyLength >> 8), row[4]) << "row " << r;
        EXPECT_EQ((mine->bodyLength & 0xFF), row[5]) << "row " << r;
        const auto body = ostrel::ProfileBody(r);
        EXPECT_EQ(body.data(), ostrel::ProfileBodies().data() + ExpectedBodyOffset(*mine)) << "row " << r;
    }
    const std::array<std::uint8_t, 4> unknown{0xC2, 0x14, 0x00, 0x22};
    EXPECT_EQ(ExpectedProfile(unknown), nullptr);
    EXPECT_EQ(ExpectedBodyOffset(*ExpectedProfile(std::array<std::uint8_t, 4>{0xC2, 0x14, 0x00, 0x21})),
              57360u - 2766u);
}

} // namespace
} // namespace sim
