// Drive matching and the drive list lines, against a small engine of made-up records.
#include <cstring>

#include <gtest/gtest.h>

#include "device/atapi_device.h"
#include "forms/drive_engine.h"
#include "forms/drive_matching.h"
#include "package/package_writer.h"
#include "sim/core/machine.h"
#include "sim/drive/drive.h"

namespace {

using ostrel::DriveEngineView;
using ostrel::DriveRecord;

class FakeEngine : public DriveEngineView {
public:
    Kind kind = Kind::Atapi;
    std::vector<DriveRecord> records;
    bool readBufferWorks = true;
    std::uint8_t inquiry[96]{};
    std::vector<int> selected;

    Kind EngineKind() const override { return kind; }
    int Count() override { return static_cast<int>(records.size()); }
    DriveRecord* RecordAt(int position) override { return &records.at(static_cast<std::size_t>(position)); }
    int NumberAt(int position) override { return position; }
    DriveRecord* RecordOfNumber(int number) override { return RecordAt(number); }
    bool SelectPosition(int position) override {
        selected.push_back(position);
        return true;
    }
    bool SelectNumber(int number) override { return SelectPosition(number); }
    const std::uint8_t* Inquiry96() override { return inquiry; }
    bool ReadBufferProbe() override { return readBufferWorks; }
};

DriveRecord Drive(const char* vendor, const char* product, const char* revision, const char* root = "D:\\") {
    DriveRecord r{};
    std::snprintf(r.Vendor, sizeof r.Vendor, "%-8s", vendor);
    std::snprintf(r.Product, sizeof r.Product, "%-16s", product);
    std::snprintf(r.Revision, sizeof r.Revision, "%s", revision);
    std::snprintf(r.DisplayName, sizeof r.DisplayName, "%s%s", r.Vendor, r.Product);
    std::snprintf(r.RootPath, sizeof r.RootPath, "%s", root);
    r.Valid = 1;
    return r;
}

// A package of one or two slots; every slot's image is a few bytes (matching reads none).
struct PackageFixture {
    std::vector<std::uint8_t> bytes;
    std::unique_ptr<ostrel::Package> package;

    explicit PackageFixture(std::vector<ostrel::SlotBuild> slots) {
        ostrel::PackageBuild build;
        build.AuthorTag = "[Ostrel test build ]";
        build.DriveName = "TEST DRIVE";
        build.OptionString = "0010010001001101000000000000000";
        build.OptionString[9] = static_cast<char>('0' + slots.size());
        for (auto& slot : slots) {
            slot.Image.assign(16, 0x11);
        }
        build.Slots = std::move(slots);
        bytes = ostrel::MakePackage(build);
        package = std::make_unique<ostrel::Package>(bytes);
    }
};

ostrel::SlotBuild Slot(std::string newRevision, std::vector<ostrel::DriveRowBuild> rows, char marker = 'B') {
    ostrel::SlotBuild slot;
    slot.NewRevision = std::move(newRevision);
    slot.Drives = std::move(rows);
    slot.Marker = marker;
    return slot;
}

ostrel::Options OptionsFor(int slots) {
    ostrel::Options options;
    options.ImageCount = slots;
    return options;
}

TEST(LocaleCompare, OrdersLikeTheWordSort) {
    EXPECT_LT(ostrel::LocaleCompare("NB1A", "NB1D"), 0);
    EXPECT_EQ(ostrel::LocaleCompare("NB1D", "NB1D"), 0);
    EXPECT_LT(ostrel::LocaleCompare("9", "A"), 0);    // digits before letters
    EXPECT_LT(ostrel::LocaleCompare("a", "A"), 0);    // lower case just before its capital
    EXPECT_LT(ostrel::LocaleCompare("A", "b"), 0);    // but after the letter before it
    EXPECT_LT(ostrel::LocaleCompare("AB", "ABC"), 0); // a prefix is smaller
    EXPECT_LT(ostrel::LocaleCompare("-", "0"), 0);    // punctuation first
}

struct RevisionCase {
    const char* drive;
    const char* newFw;
    bool readBuffer;
    bool newer;
    bool same;
};

void PrintTo(const RevisionCase& c, std::ostream* os) {
    *os << c.drive << " vs " << c.newFw << (c.readBuffer ? " structured" : " plain");
}

class RevisionComparison : public ::testing::TestWithParam<RevisionCase> {};

TEST_P(RevisionComparison, MarksNewerAndSame) {
    const RevisionCase c = GetParam();
    PackageFixture fixture({Slot(c.newFw, {})});
    FakeEngine engine;
    engine.records = {Drive("ANY", "DRIVE", c.drive)};
    engine.readBufferWorks = c.readBuffer;
    ostrel::Options options = OptionsFor(1);
    options.WarnNewer = true;
    ostrel::MatchDrives(engine, *fixture.package, options);
    const DriveRecord& r = engine.records[0];
    EXPECT_EQ(r.Supported, 1);
    EXPECT_EQ(r.Newer, c.newer) << c.drive << " vs " << c.newFw;
    EXPECT_EQ(r.Same, c.same) << c.drive << " vs " << c.newFw;
    EXPECT_EQ(r.NoUpdate, c.newer ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, RevisionComparison,
                         ::testing::Values(RevisionCase{"AB1C", "AB1D", true, false, false},
                                           RevisionCase{"AB1E", "AB1D", true, true, false},
                                           RevisionCase{"AB1D", "AB1D", true, false, true},
                                           RevisionCase{"AB2C", "AB1D", true, true, false},
                                           RevisionCase{"AB0Z", "AB1D", true, false, false},
                                           RevisionCase{"ABT1", "AB1D", true, false, false},
                                           RevisionCase{"ABv1", "AB1D", true, false, false},
                                           RevisionCase{"XY1C", "AB1D", true, false, false},
                                           RevisionCase{"AB1D", "AB1D", false, false, true},
                                           RevisionCase{"XY1C", "AB1D", false, true, false},
                                           RevisionCase{"AB1C", "AB1D", false, false, false}));

struct RowCase {
    ostrel::DriveRowBuild row;
    const char* revision;
    bool supported;
};

void PrintTo(const RowCase& c, std::ostream* os) {
    *os << c.revision << " in [" << c.row.RevisionLow << ", " << c.row.RevisionHigh << "] " << c.row.VendorId;
}

class RowMatching : public ::testing::TestWithParam<RowCase> {};

TEST_P(RowMatching, DecidesSupport) {
    const RowCase c = GetParam();
    PackageFixture fixture({Slot("NB1D", {c.row})});
    FakeEngine engine;
    engine.records = {Drive("NIMBRA", "DVD-RW ND-5480S", c.revision)};
    ostrel::MatchDrives(engine, *fixture.package, OptionsFor(1));
    EXPECT_EQ(engine.records[0].Supported, c.supported) << c.revision;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RowMatching,
    ::testing::Values(
        RowCase{{"NB1A", "NB1D", "NIMBRA", "DVD-RW ND-5480S"}, "NB1B", true},
        RowCase{{"NB1A", "NB1D", "NIMBRA", "DVD-RW ND-5480S"}, "NB1A", true}, // low bound inclusive
        RowCase{{"NB1A", "NB1D", "NIMBRA", "DVD-RW ND-5480S"}, "NB1D", true}, // high bound inclusive
        RowCase{{"NB1A", "NB1D", "NIMBRA", "DVD-RW ND-5480S"}, "NB1E", false},
        RowCase{{"NB1A", "NB1D", "OTHER", "DVD-RW ND-5480S"}, "NB1B", false},
        RowCase{{"NB1A", "NB1D", "NIMBRA", "DVD-ROM"}, "NB1B", false},
        RowCase{{"NB1!", "NB1~", "NIMBRA", ""}, "NB1z", true}, // byte-order bounds
        RowCase{{"NB1!", "NB1~", "NIMBRA", ""}, "NB2A", false},
        RowCase{{"", "", "", ""}, "ZZZZ", true})); // a blank row takes every drive

TEST(MatchDrives, FirstMatchingSlotWinsAndInvalidDrivesAreNotSupported) {
    PackageFixture fixture({Slot("OT9Z", {{"", "", "OTHER", ""}}), Slot("NB1D", {{"", "", "NIMBRA", ""}})});
    FakeEngine engine;
    engine.records = {Drive("NIMBRA", "X", "NB1A"), Drive("OTHER", "Y", "OT1A"),
                      Drive("NIMBRA", "Z", "NB1A")};
    engine.records[2].Valid = 0;
    engine.records[2].Supported = 1; // stale mark from an earlier match
    ostrel::MatchDrives(engine, *fixture.package, OptionsFor(2));
    EXPECT_EQ(engine.records[0].Supported, 1);
    EXPECT_EQ(engine.records[0].SlotIndex, 1);
    EXPECT_EQ(engine.records[1].SlotIndex, 0);
    EXPECT_EQ(engine.records[2].Supported, 0);
    EXPECT_EQ(engine.selected, (std::vector<int>{0, 1, 2}));
    // ImageCount 1 never looks at the second slot.
    engine.records[0].Supported = 0;
    ostrel::MatchDrives(engine, *fixture.package, OptionsFor(1));
    EXPECT_EQ(engine.records[0].Supported, 0);
}

TEST(MatchDrives, OemSignatureMarkers) {
    for (const char marker : {'4', '5'}) {
        for (const bool signed_ : {true, false}) {
            PackageFixture fixture({Slot("NB1D", {}, marker)});
            FakeEngine engine;
            engine.records = {Drive("NIMBRA", "X", "NB1A")};
            if (signed_) {
                std::memcpy(engine.inquiry + 84, "ZELK", 4);
            }
            ostrel::Options options = OptionsFor(1);
            options.OemSignatureCheck = true;
            ostrel::MatchDrives(engine, *fixture.package, options);
            EXPECT_EQ(engine.records[0].Supported, marker == '4' ? signed_ : !signed_)
                << "marker " << marker << " signature " << signed_;
        }
    }
}

// On a simulated machine: drive D: answers its INQUIRY with the signature, drive E:
// refuses every INQUIRY. E: has no signature, whatever D: left in the buffer.
TEST(MatchDrives, SignatureIsNeverTakenFromAnEarlierAnswer) {
    for (const char marker : {'4', '5'}) {
        SCOPED_TRACE(std::string("marker ") + marker);
        sim::Machine machine;
        machine.PowerOn();
        sim::DriveSetup signedDrive;
        signedDrive.letter = 'D';
        signedDrive.address = {1, 0, 0, 0};
        signedDrive.model.oemSignature = "ZELK";
        sim::AddDrive(machine, signedDrive);
        sim::DriveSetup refusing;
        refusing.letter = 'E';
        refusing.address = {1, 0, 1, 0};
        refusing.model.faults = {sim::DriveFault{{0x12}, sim::sense::kInvalidField}};
        sim::AddDrive(machine, refusing);

        ostrel::AtapiDevice device;
        ostrel::AtapiEngineView engine(device);
        PackageFixture fixture({Slot("NB1D", {}, marker)});
        ostrel::Options options = OptionsFor(1);
        options.OemSignatureCheck = true;
        ostrel::MatchDrives(engine, *fixture.package, options);
        ASSERT_EQ(device.DriveCount(), 2);
        EXPECT_EQ(device.DriveAt(0)->Supported, marker == '4' ? 1 : 0);
        EXPECT_EQ(device.DriveAt(1)->Supported, marker == '4' ? 0 : 1);
    }
}

TEST(MatchDrives, WildcardGroupTakesEveryDrive) {
    // An empty first row ("#FLS" with "#" marks) makes the group accept any drive.
    PackageFixture fixture({Slot("NB1D", {{"#FLSH00", "#", "#", "#"}})});
    FakeEngine engine;
    engine.records = {Drive("ANYONE", "ANYTHING", "0001")};
    ostrel::MatchDrives(engine, *fixture.package, OptionsFor(1));
    EXPECT_EQ(engine.records[0].Supported, 1);
}

// Long revisions: the drive's extended id against the whole row bounds and the slot's
// NEW_FW value cut at byte 7; the structured comparison decides on the sixth character.
struct LongRevisionCase {
    const char* extendedId;
    const char* newFw; // seven characters; an eighth byte 'Z' is cut off before the comparison
    bool readBuffer;
    bool supported;
    bool newer;
    bool same;
};

void PrintTo(const LongRevisionCase& c, std::ostream* os) {
    *os << c.extendedId << " vs " << c.newFw << (c.readBuffer ? " structured" : " plain");
}

class LongRevisionMatching : public ::testing::TestWithParam<LongRevisionCase> {};

TEST_P(LongRevisionMatching, UsesTheExtendedId) {
    const LongRevisionCase c = GetParam();
    PackageFixture fixture({Slot(c.newFw, {{"NB1A.00", "NB1A.19", "NIMBRA", ""}})});
    fixture.bytes[ostrel::block::NewFw + ostrel::block::NewFwKeySize + 7] = 'Z';
    fixture.package = std::make_unique<ostrel::Package>(fixture.bytes);
    FakeEngine engine;
    engine.records = {Drive("NIMBRA", "DVD-RW ND-5480S", "NB1A")};
    std::snprintf(engine.records[0].ExtendedId, sizeof engine.records[0].ExtendedId, "%s", c.extendedId);
    engine.readBufferWorks = c.readBuffer;
    ostrel::Options options = OptionsFor(1);
    options.LongRevisions = true;
    ostrel::MatchDrives(engine, *fixture.package, options);
    const DriveRecord& r = engine.records[0];
    EXPECT_EQ(r.Supported, c.supported);
    if (c.supported) {
        EXPECT_EQ(r.Newer, c.newer);
        EXPECT_EQ(r.Same, c.same);
        EXPECT_EQ(fixture.package->NewFw(1), c.newFw) << "byte 7 cleared";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LongRevisionMatching,
                         ::testing::Values(
                             // The bounds are the whole fields: four characters would take NB1A.25 as well.
                             LongRevisionCase{"NB1A.25", "NB1D.05", true, false, false, false},
                             LongRevisionCase{"NB1A.19", "NB1D.05", true, true, false, false},
                             LongRevisionCase{"NB1A.00", "NB1D.05", true, true, false, false},
                             // Same first four characters: the sixth decides, the seventh does not count.
                             LongRevisionCase{"NB1A.17", "NB1A.05", true, true, true, false},
                             LongRevisionCase{"NB1A.07", "NB1A.09", true, true, false, true},
                             LongRevisionCase{"NB1A.07", "NB1A.17", true, true, false, false},
                             // The plain comparison takes the whole texts: equal once the eighth byte is cut.
                             LongRevisionCase{"NB1A.07", "NB1A.07", false, true, false, true},
                             LongRevisionCase{"NB1A.08", "NB1A.07", false, true, true, false}));

TEST(DriveLine, FormatsPerEditionAndRevisionLength) {
    ostrel::Options options;
    DriveRecord r = Drive("NIMBRA", "DVD-RW ND-5480S", "NB1A", "0:\\");
    r.Adapter = 1;
    r.Path = 0;
    r.Target = 2;
    r.Lun = 0;
    std::snprintf(r.ExtendedId, sizeof r.ExtendedId, "NB1A.07");
    EXPECT_EQ(ostrel::DriveLine(r, DriveEngineView::Kind::Atapi, options),
              " 1-0-2-0  :NIMBRA  DVD-RW ND-5480S  NB1A");
    EXPECT_EQ(r.RootPath[0], ' '); // the record itself changed
    options.EditionCode = 2;
    EXPECT_EQ(ostrel::DriveLine(r, DriveEngineView::Kind::Atapi, options), " :NIMBRA  DVD-RW ND-5480S  NB1A");
    options.LongRevisions = true;
    // The extended id is right-aligned in 8 columns.
    EXPECT_EQ(ostrel::DriveLine(r, DriveEngineView::Kind::Atapi, options),
              " :NIMBRA  DVD-RW ND-5480S   NB1A.07");
    options.EditionCode = 0;
    EXPECT_EQ(ostrel::DriveLine(r, DriveEngineView::Kind::Atapi, options),
              " 1-0-2-0  :NIMBRA  DVD-RW ND-5480S   NB1A.07");
    r.PortBase = 0x170;
    r.Lun = 1;
    EXPECT_EQ(ostrel::DriveLine(r, DriveEngineView::Kind::PortIo, options),
              "[0170/B0] NIMBRA  DVD-RW ND-5480S ");
}

TEST(BuildDriveList, ListsMatchedOnlyAndSelectsTheLastSupportedRow) {
    PackageFixture fixture({Slot("NB1D", {{"", "", "NIMBRA", ""}})});
    FakeEngine engine;
    engine.records = {Drive("OTHER", "A", "0001"), Drive("NIMBRA", "B", "NB1A"), Drive("OTHER", "C", "0001")};
    ostrel::Options options = OptionsFor(1);
    ostrel::DriveList all = ostrel::BuildDriveList(engine, *fixture.package, options);
    ASSERT_EQ(all.Lines.size(), 3u);
    EXPECT_EQ(all.SelectedRow, 1);
    EXPECT_EQ(all.DetectedDrives, all.Lines[0] + "\n" + all.Lines[1] + "\n" + all.Lines[2] + "\n");

    options.ListMatchedOnly = true;
    ostrel::DriveList matched = ostrel::BuildDriveList(engine, *fixture.package, options);
    ASSERT_EQ(matched.Lines.size(), 1u);
    EXPECT_EQ(matched.DriveMap, std::vector<int>{1});
    EXPECT_EQ(matched.SelectedRow, 0);

    engine.records.push_back(Drive("NIMBRA", "D", "NB1B"));
    options.ListMatchedOnly = false;
    EXPECT_EQ(ostrel::BuildDriveList(engine, *fixture.package, options).SelectedRow, 3);
}

TEST(BuildDriveList, NoSupportedDriveSelectsRowZeroAndEmptyListNone) {
    PackageFixture fixture({Slot("NB1D", {{"", "", "NIMBRA", ""}})});
    FakeEngine engine;
    EXPECT_EQ(ostrel::BuildDriveList(engine, *fixture.package, OptionsFor(1)).SelectedRow, -1);
    engine.records = {Drive("OTHER", "A", "0001")};
    EXPECT_EQ(ostrel::BuildDriveList(engine, *fixture.package, OptionsFor(1)).SelectedRow, 0);
}

} // namespace
