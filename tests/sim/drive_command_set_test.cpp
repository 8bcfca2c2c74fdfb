// The simulated drive's command set, driven directly without a machine.
#include <gtest/gtest.h>

#include <vector>

#include "sim/drive/drive_command_set.h"

namespace sim {
namespace {

// Builds one DriveCommandSet per test and drives it with CDBs on a simulated clock; each Make
// replaces the drive, so no state carries over from before.
class DriveCommandSetTest : public ::testing::Test {
protected:
    // Readiness takes 6 s after a reset or load and the tray motor 1.5 s; the tests below wait for
    // or measure these amounts.
    static DriveModel ReadyModel() {
        DriveModel model;
        model.vendor = "MARQUELL";
        model.product = "DVD-RW DRW-2016";
        model.revision = "1.05";
        model.readyTime = 6 * kSecond;
        model.trayTime = 1500 * kMillisecond;
        return model;
    }

    // Sets whether a disc is present before any command runs.
    void Make(DriveModel model, bool disc = true) {
        drive_ = std::make_unique<DriveCommandSet>(std::move(model));
        drive_->SetDisc(disc);
    }

    // Pads the command bytes with zeros to a full CDB, runs it at now_ and then advances the clock
    // by its latency, so timed states such as becoming ready progress command by command.
    CommandResult Run(std::vector<std::uint8_t> bytes, DataDirection direction = DataDirection::None,
                      std::size_t length = 0) {
        Cdb cdb{};
        std::copy(bytes.begin(), bytes.end(), cdb.begin());
        // 0xEE marks every host byte, so a test can tell which bytes the drive did not write.
        data_.assign(length, 0xEE);
        if (direction == DataDirection::Out) {
            // For data out, the drive gets out_ cut or zero-padded to the requested length, e.g.
            // only the first 100 bytes of a 4098-byte block.
            data_ = out_;
            data_.resize(length);
        }
        auto result = drive_->Execute(cdb, direction, data_, now_);
        now_ += result.latency;
        return result;
    }

    Sense SenseOf(std::vector<std::uint8_t> bytes, DataDirection direction = DataDirection::None,
                  std::size_t length = 0) {
        return Run(std::move(bytes), direction, length).sense;
    }

    std::unique_ptr<DriveCommandSet> drive_;
    std::vector<std::uint8_t> data_;
    std::vector<std::uint8_t> out_;
    // Simulated time, moved only by command latency and by the tests' explicit waits.
    Time now_ = 0;
};

// Every row must end in CHECK CONDITION with its sense and no bytes moved: unassigned opcodes,
// vendor commands the model does not enable, unsupported pages or fields, and a data direction the
// command does not allow.
TEST_F(DriveCommandSetTest, UnknownCommandsAndBadFieldsAreNeverGood) {
    Make(ReadyModel());
    struct Case {
        std::vector<std::uint8_t> cdb;
        DataDirection direction;
        std::size_t length;
        Sense expected;
    };
    // Standard rows: INQUIRY with EVPD for page 0x80, MODE SENSE(10) for page 0x05 and for saved
    // values of page 0x2A, GET EVENT STATUS without the polled bit, and READ BUFFER for buffer id
    // 2.
    const std::vector<Case> cases = {
        {{0xE7}, DataDirection::None, 0, sense::kInvalidOpcode},
        {{0xDF, 0x12}, DataDirection::In, 128, sense::kInvalidOpcode},
        {{0xF3, 0x0E, 0x03}, DataDirection::In, 16, sense::kInvalidOpcode},
        {{0xF2, 0x09}, DataDirection::None, 0, sense::kInvalidOpcode},
        {{0xDF, 0x11, 0x00}, DataDirection::In, 128, sense::kInvalidOpcode}, // no flash id configured
        {{0x12, 0x01, 0x80, 0, 96}, DataDirection::In, 96, sense::kInvalidField},
        {{0x5A, 0, 0x05, 0, 0, 0, 0, 0, 240}, DataDirection::In, 240, sense::kInvalidField},
        {{0x5A, 0, 0xEA, 0, 0, 0, 0, 0, 240}, DataDirection::In, 240, sense::kSavingNotSupported},
        {{0x4A, 0x00, 0, 0, 0x10, 0, 0, 0, 8}, DataDirection::In, 8, sense::kInvalidField},
        {{0x3C, 0x01, 0x02, 0, 0, 0, 0, 0, 64}, DataDirection::In, 64, sense::kInvalidField},
        {{0x12, 0, 0, 0, 96}, DataDirection::Out, 96, sense::kInvalidField}, // wrong data direction
    };
    for (const auto& c : cases) {
        const auto result = Run(c.cdb, c.direction, c.length);
        EXPECT_EQ(result.status, kStatusCheckCondition) << "opcode " << int(c.cdb[0]);
        EXPECT_EQ(result.sense, c.expected) << "opcode " << int(c.cdb[0]) << " got " << result.sense.Text();
        EXPECT_EQ(result.transferred, 0u);
    }
}

// The drive, not the host, decides the data phase: a buffer the host offers for a command
// that moves no data is left alone (the whole length stays residual); a command that
// moves data against the host's direction is refused.
TEST_F(DriveCommandSetTest, HostBufferOnACommandWithoutDataIsLeftAlone) {
    Make(ReadyModel());
    struct Case {
        std::vector<std::uint8_t> cdb;
        DataDirection direction;
        bool good;
    } cases[] = {
        {{0x00}, DataDirection::In, true},                                // TEST UNIT READY
        {{0x1E, 0, 0, 0, 0x01}, DataDirection::In, true},                 // PREVENT
        {{0x3B, 0x02, 0, 0, 0, 0, 0, 0, 0x10}, DataDirection::In, false}, // WRITE BUFFER, 16 bytes
        {{0x12, 0, 0, 0, 96}, DataDirection::Out, false},                 // INQUIRY
        {{0x3B, 0x02, 0, 0, 0, 0, 0, 0, 0x00}, DataDirection::In, true},  // WRITE BUFFER, 0 bytes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(CdbText([&] {
            Cdb cdb{};
            std::copy(c.cdb.begin(), c.cdb.end(), cdb.begin());
            return cdb;
        }()));
        // Every row offers the same 16-byte buffer, though only WRITE BUFFER and INQUIRY would
        // move data.
        const auto result = Run(c.cdb, c.direction, 16);
        EXPECT_EQ(result.sense.Good(), c.good) << result.sense.Text();
        if (!c.good) {
            // A direction mismatch is refused with INVALID FIELD, not a data phase error.
            EXPECT_EQ(result.sense, sense::kInvalidField);
        }
        EXPECT_EQ(result.transferred, 0u);
        if (c.direction == DataDirection::In) {
            EXPECT_EQ(data_, std::vector<std::uint8_t>(16, 0xEE)) << "the host's buffer is not written";
        }
    }
}

TEST_F(DriveCommandSetTest, ResetReportsUnitAttentionOnceThenBecomesReady) {
    Make(ReadyModel());
    // Reset queues a power-on unit attention and restarts the readyTime wait.
    drive_->Reset(now_);
    // INQUIRY and GET EVENT STATUS are answered and leave the unit attention pending.
    EXPECT_TRUE(Run({0x12, 0, 0, 0, 96}, DataDirection::In, 96).sense.Good());
    EXPECT_TRUE(Run({0x4A, 1, 0, 0, 0x10, 0, 0, 0, 8}, DataDirection::In, 8).sense.Good());
    // TEST UNIT READY returns the unit attention once, consuming it; the next one finds the drive
    // still becoming ready.
    EXPECT_EQ(SenseOf({0x00}), sense::kPowerOnReset);
    EXPECT_EQ(SenseOf({0x00}), sense::kBecomingReady);
    // Waits out readyTime; each command's own latency adds to it.
    now_ += 6 * kSecond;
    EXPECT_TRUE(SenseOf({0x00}).Good());
}

TEST_F(DriveCommandSetTest, RequestSenseReportsAndClearsThePendingCondition) {
    Make(ReadyModel());
    drive_->Reset(now_);
    // Fixed-format sense data: byte 0 is 0x70, byte 2 the sense key, bytes 12 and 13 ASC and ASCQ;
    // here key 6 with ASC 0x29 is the reset's unit attention.
    auto result = Run({0x03, 0, 0, 0, 18}, DataDirection::In, 18);
    ASSERT_TRUE(result.sense.Good());
    ASSERT_EQ(result.transferred, 18u);
    EXPECT_EQ(data_[0], 0x70);
    EXPECT_EQ(data_[2], 0x06);
    EXPECT_EQ(data_[12], 0x29);
    // Cleared: the next report is the present state (still becoming ready).
    Run({0x03, 0, 0, 0, 18}, DataDirection::In, 18);
    // Key 2 with ASC 0x04 and ASCQ 0x01: not ready, becoming ready.
    EXPECT_EQ(data_[2], 0x02);
    EXPECT_EQ(data_[12], 0x04);
    EXPECT_EQ(data_[13], 0x01);
    now_ += 6 * kSecond;
    // A failed command's sense is kept for the following REQUEST SENSE.
    Run({0xE7});
    Run({0x03, 0, 0, 0, 18}, DataDirection::In, 18);
    // Key 5 with ASC 0x20 is the invalid-opcode sense kept from 0xE7.
    EXPECT_EQ(data_[2], 0x05);
    EXPECT_EQ(data_[12], 0x20);
}

TEST_F(DriveCommandSetTest, TrayCycleWithDiscGivesMediumChangeAfterBecomingReady) {
    Make(ReadyModel());
    // START STOP UNIT with LoEj set and Start clear ejects; 0x03 loads.
    ASSERT_TRUE(SenseOf({0x1B, 0, 0, 0, 0x02}).Good()); // eject
    EXPECT_EQ(SenseOf({0x00}), sense::kNoMediumTrayOpen);
    const Time before = now_;
    ASSERT_TRUE(SenseOf({0x1B, 0, 0, 0, 0x03}).Good()); // load
    // The load costs the 1 ms command latency plus trayTime.
    EXPECT_EQ(now_ - before, 1 * kMillisecond + 1500 * kMillisecond);
    EXPECT_EQ(SenseOf({0x00}), sense::kBecomingReady);
    now_ += 6 * kSecond;
    // After readiness, a loaded disc raises a one-time medium-changed unit attention.
    EXPECT_EQ(SenseOf({0x00}), sense::kMediumChanged);
    EXPECT_TRUE(SenseOf({0x00}).Good());
}

TEST_F(DriveCommandSetTest, NoDiscReportsMediumAbsentAfterTheLoad) {
    Make(ReadyModel(), false);
    EXPECT_EQ(SenseOf({0x00}), sense::kNoMediumTrayClosed);
    // READ DISC INFORMATION fails the same way without a disc.
    EXPECT_EQ(SenseOf({0x51, 0, 0, 0, 0, 0, 0, 1, 0}, DataDirection::In, 256), sense::kNoMediumTrayClosed);
    // Button actions, not commands; the close still restarts the readiness wait.
    drive_->OpenTray(now_);
    drive_->CloseTray(now_);
    EXPECT_EQ(SenseOf({0x00}), sense::kBecomingReady);
    // 8 s outlasts the 6 s readyTime, so the drive has settled.
    now_ += 8 * kSecond;
    EXPECT_EQ(SenseOf({0x00}), sense::kNoMediumTrayClosed); // no medium change without a disc
}

TEST_F(DriveCommandSetTest, LockRefusesEjectAndShowsInModePage) {
    Make(ReadyModel());
    // MODE SENSE(10) of page 0x2A current values: after the 8-byte header the page starts at byte
    // 8, so byte 14 is page byte 6, whose bit 1 is the lock state.
    const auto lockState = [&] {
        EXPECT_TRUE(SenseOf({0x5A, 0x08, 0x2A, 0, 0, 0, 0, 0, 240}, DataDirection::In, 240).Good());
        return (data_[14] & 0x02) != 0;
    };
    EXPECT_FALSE(lockState());
    EXPECT_EQ(data_[8], 0x2A);
    // PREVENT with 0x01 sets a plain lock, 0x03 a persistent one.
    for (std::uint8_t form : {std::uint8_t{0x01}, std::uint8_t{0x03}}) { // plain, persistent
        ASSERT_TRUE(SenseOf({0x1E, 0, 0, 0, form}).Good());
        EXPECT_TRUE(lockState());
        EXPECT_EQ(SenseOf({0x1B, 0, 0, 0, 0x02}), sense::kRemovalPrevented);
        EXPECT_FALSE(drive_->OpenTray(now_)); // the button is refused too
        // form & 0x02 clears the prevent bit and keeps the persistent bit, so 0x03 is released
        // with 0x02 and 0x01 with 0x00.
        ASSERT_TRUE(SenseOf({0x1E, 0, 0, 0, static_cast<std::uint8_t>(form & 0x02)}).Good());
        EXPECT_FALSE(lockState());
    }
    EXPECT_TRUE(SenseOf({0x1B, 0, 0, 0, 0x02}).Good());
    EXPECT_TRUE(drive_->State().trayOpen);
}

// What a person does at the drive: the emergency-eject hole takes the disc out whatever the
// lock and leaves the tray open; a tray without motor refuses the load and goes in by hand.
TEST_F(DriveCommandSetTest, PersonTakesTheDiscOutAndPushesTheTrayIn) {
    DriveModel model = ReadyModel();
    // A tray without a loading motor.
    model.trayLoads = false;
    Make(model);
    ASSERT_TRUE(SenseOf({0x1E, 0, 0, 0, 0x03}).Good()); // another program's persistent lock
    EXPECT_EQ(SenseOf({0x1B, 0, 0, 0, 0x02}), sense::kRemovalPrevented);
    drive_->TakeDiscOut(now_);
    EXPECT_FALSE(drive_->State().disc);
    EXPECT_TRUE(drive_->State().trayOpen);
    EXPECT_EQ(SenseOf({0x1B, 0, 0, 0, 0x03}), sense::kInvalidField); // no loading motor
    EXPECT_TRUE(drive_->State().trayOpen);
    // Pushing the tray in by hand closes it, and with no disc the drive later reports no medium.
    drive_->CloseTray(now_);
    EXPECT_FALSE(drive_->State().trayOpen);
    now_ += 8 * kSecond;
    EXPECT_EQ(SenseOf({0x00}), sense::kNoMediumTrayClosed);
}

TEST_F(DriveCommandSetTest, EventStatusReportsTrayAndMedia) {
    Make(ReadyModel());
    // Polled GET EVENT STATUS for the media class (0x10); byte 2 of the answer is the returned
    // class, 4 for media.
    ASSERT_TRUE(SenseOf({0x4A, 1, 0, 0, 0x10, 0, 0, 0, 8}, DataDirection::In, 8).Good());
    EXPECT_EQ(data_[2], 4);
    EXPECT_EQ(data_[5], 0x02); // disc, tray closed
    drive_->OpenTray(now_);
    Run({0x4A, 1, 0, 0, 0x10, 0, 0, 0, 8}, DataDirection::In, 8);
    // Opening the tray queues event 3 once, with media status 0x03: tray open, disc still in.
    EXPECT_EQ(data_[4], 3); // media removal
    EXPECT_EQ(data_[5], 0x03);
    Run({0x4A, 1, 0, 0, 0x10, 0, 0, 0, 8}, DataDirection::In, 8);
    EXPECT_EQ(data_[4], 0); // reported once
    // Asking for another class (0x04) returns only the 4-byte header.
    const auto result = Run({0x4A, 1, 0, 0, 0x04, 0, 0, 0, 8}, DataDirection::In, 8);
    EXPECT_EQ(result.transferred, 4u);
    EXPECT_EQ(data_[2], 0x80); // no event available in the requested class
}

TEST_F(DriveCommandSetTest, InquiryCarriesIdentitySignatureAndExtendedBlock) {
    auto model = ReadyModel();
    model.vendorSpecific = "2008/05/12";
    model.oemSignature = "ZELK";
    Make(model);
    // Allocation 240 with control byte 0x40; the standard answer is 96 bytes.
    auto result = Run({0x12, 0, 0, 0, 240, 0x40}, DataDirection::In, 240);
    ASSERT_EQ(result.transferred, 96u); // no extended block configured: control 0x40 is ignored
    // Vendor, product and revision are fixed-width fields, so they abut without separators.
    EXPECT_EQ(std::string(data_.begin() + 8, data_.begin() + 36), "MARQUELLDVD-RW DRW-2016 1.05");
    EXPECT_EQ(std::string(data_.begin() + 36, data_.begin() + 46), "2008/05/12");
    EXPECT_EQ(std::string(data_.begin() + 84, data_.begin() + 88), "ZELK");
    // Peripheral device type 5, a CD/DVD device.
    EXPECT_EQ(data_[0], 0x05);

    // The block adds 20 bytes after the standard 96: 8 bytes of text, the 16-bit value big-endian
    // at 104, the 32-bit value big-endian at 106 to 109, and the last value at 112.
    model.extendedInquiry = ExtendedInquiryBlock{"EXTRAINQ", 10, 0xC2201400, 0x05};
    Make(model);
    result = Run({0x12, 0, 0, 0, 240, 0x40}, DataDirection::In, 240);
    ASSERT_EQ(result.transferred, 116u);
    EXPECT_EQ(std::string(data_.begin() + 96, data_.begin() + 104), "EXTRAINQ");
    EXPECT_EQ((data_[104] << 8) | data_[105], 10);
    EXPECT_EQ(data_[106], 0xC2);
    EXPECT_EQ(data_[109], 0x00);
    EXPECT_EQ(data_[112], 0x05);
    // Without control 0x40 the standard answer, cut to the allocation.
    result = Run({0x12, 0, 0, 0, 36}, DataDirection::In, 36);
    EXPECT_EQ(result.transferred, 36u);
}

TEST_F(DriveCommandSetTest, VendorIdentificationCommands) {
    auto model = ReadyModel();
    model.extendedId = "1.05.A3";
    model.flashId = 0xEF301400;
    Make(model);
    ASSERT_TRUE(SenseOf({0xF3, 0x0E, 0x02}, DataDirection::In, 16).Good());
    // The identifier comes back NUL-terminated within the 16-byte buffer.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data_.data())), "1.05.A3");
    const auto result = Run({0xDF, 0x11}, DataDirection::In, 128);
    // All 128 bytes come back: the flash id big-endian from byte 0, zero at the end.
    ASSERT_EQ(result.transferred, 128u);
    EXPECT_EQ(data_[0], 0xEF);
    EXPECT_EQ(data_[1], 0x30);
    EXPECT_EQ(data_[2], 0x14);
    EXPECT_EQ(data_[127], 0x00);
}

TEST_F(DriveCommandSetTest, BackgroundFormatStopsOnCloseSession) {
    auto model = ReadyModel();
    model.discType = "dvd+rw";
    model.backgroundFormat = 2;
    Make(model);
    // READ DISC INFORMATION: bits 0-1 of byte 7 give the background format status, 2 while it
    // runs; bit 4 of byte 2 marks the disc erasable.
    ASSERT_TRUE(SenseOf({0x51, 0, 0, 0, 0, 0, 0, 1, 0}, DataDirection::In, 256).Good());
    EXPECT_EQ(data_[7] & 3, 2);
    EXPECT_EQ(data_[2] & 0x10, 0x10); // erasable
    // CLOSE TRACK/SESSION with all fields zero stops the format, and the status drops to 1.
    ASSERT_TRUE(SenseOf({0x5B}).Good());
    Run({0x51, 0, 0, 0, 0, 0, 0, 1, 0}, DataDirection::In, 256);
    EXPECT_EQ(data_[7] & 3, 1);
    Make(ReadyModel()); // a pressed disc cannot be closed
    EXPECT_EQ(SenseOf({0x5B}), (Sense{5, 0x30, 0x05}));
}

TEST_F(DriveCommandSetTest, DownloadBlockChecksItsSum) {
    Make(ReadyModel());
    out_.assign(4098, 0);
    // 4096 data bytes followed by their 16-bit sum, low byte first: each 256-byte run of this
    // pattern holds every byte value once, so the sum is 16 × 32640 = 522240, 0xF800 after
    // truncation, stored as 0x00 then 0xF8.
    unsigned sum = 0;
    for (std::size_t i = 0; i < 4096; ++i) {
        out_[i] = static_cast<std::uint8_t>(i * 7 + 3);
        sum += out_[i];
    }
    out_[4096] = static_cast<std::uint8_t>(sum);
    out_[4097] = static_cast<std::uint8_t>(sum >> 8);
    ASSERT_TRUE(SenseOf({0xF2, 0x03, 0, 0, 0x10, 0, 0, 0, 0x10, 0x02}, DataDirection::Out, 4098).Good());
    // The accepted data lands at buffer offset 0x1000.
    EXPECT_EQ(drive_->State().buffer[0x1000 + 5], out_[5]);
    std::swap(out_[4096], out_[4097]); // high byte first is wrong
    EXPECT_EQ(SenseOf({0xF2, 0x03, 0, 0, 0x10, 0, 0, 0, 0x10, 0x02}, DataDirection::Out, 4098),
              sense::kInvalidParameter);
    // With length 100 the drive receives less than the block it expects.
    EXPECT_EQ(SenseOf({0xF2, 0x03, 0, 0, 0x10, 0, 0, 0, 0x10, 0x02}, DataDirection::Out, 100),
              sense::kDataPhaseError); // short data
}

TEST_F(DriveCommandSetTest, BufferWriteReadsBack) {
    Make(ReadyModel());
    out_ = {1, 2, 3, 4, 5, 6, 7, 8};
    // WRITE BUFFER mode 2 to buffer 0 at offset 0x100; the mode-1 READ BUFFER of buffer 1 at
    // offset 0x102 then returns written bytes 2 to 5, so both ids reach the same storage here.
    ASSERT_TRUE(SenseOf({0x3B, 0x02, 0x00, 0, 0x01, 0, 0, 0, 8}, DataDirection::Out, 8).Good());
    ASSERT_TRUE(SenseOf({0x3C, 0x01, 0x01, 0, 0x01, 0x02, 0, 0, 4}, DataDirection::In, 4).Good());
    EXPECT_EQ(data_, (std::vector<std::uint8_t>{3, 4, 5, 6}));
    // Offset 0x200000 is refused with INVALID FIELD.
    EXPECT_EQ(SenseOf({0x3C, 0x01, 0x01, 0x20, 0, 0, 0, 0, 4}, DataDirection::In, 4), sense::kInvalidField);
    auto model = ReadyModel();
    // With vendorReadBuffer off, the mode-1 read itself is refused.
    model.vendorReadBuffer = false;
    Make(model);
    EXPECT_EQ(SenseOf({0x3C, 0x01, 0x01, 0, 0, 0, 0, 0, 64}, DataDirection::In, 64), sense::kInvalidField);
}

TEST_F(DriveCommandSetTest, FaultsFailOrDelayMatchingCommands) {
    auto model = ReadyModel();
    // Fault fields as used here: matched opcodes, sense to return (nullopt succeeds), added
    // latency, times to fire (-1 every time) and matching commands to skip first.
    model.faults.push_back({{0x12}, Sense{4, 0x44, 0x00}, 0, 1});
    model.faults.push_back({{0x00}, std::nullopt, 5 * kSecond, -1});
    model.faults.push_back({{0x1E}, sense::kInvalidField, 0, 1, 2}); // the third PREVENT ALLOW only
    Make(model);
    EXPECT_EQ(SenseOf({0x12, 0, 0, 0, 96}, DataDirection::In, 96), (Sense{4, 0x44, 0x00}));
    EXPECT_TRUE(SenseOf({0x12, 0, 0, 0, 96}, DataDirection::In, 96).Good()); // only once
    std::vector<Sense> prevent;
    for (int i = 0; i < 4; ++i) {
        prevent.push_back(SenseOf({0x1E}, DataDirection::None, 0));
    }
    EXPECT_EQ(prevent, (std::vector<Sense>{sense::kNone, sense::kNone, sense::kInvalidField, sense::kNone}));
    const auto slow = Run({0x00});
    EXPECT_TRUE(slow.sense.Good());
    // The fault's delay adds to the normal 1 ms latency.
    EXPECT_EQ(slow.latency, 5 * kSecond + 1 * kMillisecond);
}

// A fault decided on arrival counts the commands a pending unit attention answers, so its
// skip names the Nth command received; the usual kind counts only those that reach it.
TEST_F(DriveCommandSetTest, FaultsOnArrivalCountEveryCommandReceived) {
    auto model = ReadyModel();
    DriveFault second{{0x1E}, sense::kInvalidField, 0, 1, 1};
    second.onArrival = true;
    model.faults.push_back(second);
    model.faults.push_back({{0x1E}, Sense{4, 0x44, 0x00}, 0, 1, 1});
    Make(model);
    // Starts with a power-on unit attention pending.
    drive_->SetStartState(sense::kPowerOnReset, 0, now_);
    std::vector<Sense> prevent;
    for (int i = 0; i < 4; ++i) {
        prevent.push_back(SenseOf({0x1E}, DataDirection::None, 0));
    }
    // Command 0 is answered by the unit attention; the on-arrival fault counts it, skips it and
    // fails command 1, while the other fault counts only commands 2 and 3, skips 2 and fails 3.
    EXPECT_EQ(prevent, (std::vector<Sense>{sense::kPowerOnReset, sense::kInvalidField, sense::kNone,
                                           Sense{4, 0x44, 0x00}}));
}

TEST_F(DriveCommandSetTest, AnAnswerSourceRewritesOrRefusesDataInAnswers) {
    Make(ReadyModel());
    int calls = 0;
    // The source sees each data-in answer after the drive builds it and may overwrite it in place,
    // or return a sense to fail the command.
    drive_->SetAnswerSource([&calls](const Cdb& cdb, std::span<std::uint8_t> answer) -> std::optional<Sense> {
        ++calls;
        if (cdb[0] == 0x12) {
            std::fill(answer.begin(), answer.end(), 0xAB);
            return std::nullopt;
        }
        return sense::kInvalidField;
    });
    ASSERT_TRUE(SenseOf({0x12, 0, 0, 0, 8}, DataDirection::In, 8).Good());
    EXPECT_EQ(data_, std::vector<std::uint8_t>(8, 0xAB));
    // READ BUFFER takes the source's refusal.
    EXPECT_EQ(SenseOf({0x3C, 0x03, 0, 0, 0, 0, 0, 0, 4}, DataDirection::In, 4), sense::kInvalidField);
    EXPECT_TRUE(SenseOf({0x00}, DataDirection::None, 0).Good()) << "no data in: not passed on";
    EXPECT_EQ(calls, 2);
}

} // namespace
} // namespace sim
