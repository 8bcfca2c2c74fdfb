// The rehearsal's plan: which drives each row of a build gets, what the build means to
// happen to each, and the bytes each slot must leave in the flash.
#include <gtest/gtest.h>

#include "rehearsal.h"

#include "package/firmware_image.h"
#include "package/package_writer.h"

namespace {

using namespace ostrel_sim::rehearsal;

constexpr const char* kAtapi = "0010010011001101000000000000000";
constexpr const char* kPortIo = "0010010011001101000100000000000";

ostrel::DriveRowBuild Row(const char* low, const char* high) {
    return {low, high, "NIMBRA", "DVD-RW ND-5480S", std::nullopt};
}

std::vector<std::uint8_t> Image(bool packaged, std::size_t templateOffset = 0x10100) {
    ostrel::TestImageRecipe recipe;
    recipe.Size = 262144;
    recipe.Vendor = "NIMBRA";
    recipe.Product = "DVD-RW ND-5480S";
    recipe.Revision = "NB1D";
    recipe.TemplateOffset = templateOffset;
    recipe.Packaged = packaged;
    return ostrel::MakeTestImage(recipe);
}

// `templateOffset` counts inside the image before it is packaged.
ostrel::PackageBuild Build(const char* options, std::vector<ostrel::DriveRowBuild> rows, char marker = 'B',
                           std::size_t templateOffset = 0x10100) {
    ostrel::PackageBuild build;
    build.AuthorTag = "[OSTREL TEST BUILD ]";
    build.OptionString = options;
    ostrel::SlotBuild slot;
    slot.Image = Image(marker != 'B', templateOffset);
    slot.Marker = marker;
    slot.NewRevision = "NB1D";
    slot.Drives = std::move(rows);
    build.Slots.push_back(slot);
    return build;
}

Plan PlanOf(const ostrel::PackageBuild& build) {
    return MakePlan(build, ostrel::MakePackage(build));
}

// One line per accepted-mode cell: place, revision, what is meant and with which slot.
std::vector<std::string> Lines(const Plan& plan) {
    std::vector<std::string> lines;
    for (const Cell& c : plan.cells) {
        if (c.mode == Mode::Accept) {
            const char* intent = c.intent == Intent::Update   ? "update"
                                 : c.intent == Intent::Either ? "either"
                                                              : "leave";
            lines.push_back(c.place + " '" + c.drive.revision + "' " + intent + " " +
                            std::to_string(c.intendedSlot));
        }
    }
    return lines;
}

TEST(RehearsalPlan, CellsOfRowsAndWhatTheBuildMeans) {
    struct Case {
        const char* name;
        std::vector<ostrel::DriveRowBuild> rows;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        // The demo's rows: the first row's neighbours fall in the second; nothing lies above
        // "~", and the blank below "!" is left alone. Drives at or above the new revision are
        // current: updated or left, either way.
        {"demo rows",
         {Row("NB1A", "NB1D"), Row("NB1!", "NB1~")},
         {"below low 'NB1@' update 1", "low 'NB1A' update 1", "high 'NB1D' either 1",
          "above high 'NB1E' either 1", "below low 'NB1 ' leave 0", "low 'NB1!' update 1",
          "high 'NB1~' either 1"}},
        {"one revision",
         {Row("NB1B", "NB1B")},
         {"below low 'NB1A' leave 0", "low 'NB1B' update 1", "above high 'NB1C' leave 0"}},
        {"open low bound", {Row("", "NB1C")}, {"high 'NB1C' update 1", "above high 'NB1D' leave 0"}},
        {"open bounds", {Row("", "")}, {"any revision 'NB1C' update 1"}},
        // A row whose bounds exclude each other still means its bounds updated.
        {"bounds out of order",
         {Row("NB1a", "NB1D")},
         {"below low 'NB1`' leave 0", "low 'NB1a' update 1", "high 'NB1D' update 1",
          "above high 'NB1E' leave 0"}},
        // No rows: the group takes every drive; one older drive of the image's identity.
        {"every drive", {}, {"any drive 'NB1C' update 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Plan plan = PlanOf(Build(kAtapi, c.rows));
        EXPECT_EQ(Lines(plan), c.lines);
        EXPECT_EQ(plan.cells.size(), 2 * c.lines.size()); // each accepted and silent
    }
}

// Two slots whose rows overlap: a revision a row names is meant for that row's slot even
// where the other slot's row takes it first; the neighbours go where the table sends them.
TEST(RehearsalPlan, OverlappingRowsMeanTheirOwnSlot) {
    ostrel::PackageBuild build = Build("0010010012001101000000000000000", {Row("NB1A", "NB1D")});
    ostrel::SlotBuild second = build.Slots[0];
    second.NewRevision = "NB1F";
    second.Drives = {Row("NB1C", "NB1F")};
    build.Slots.push_back(second);
    EXPECT_EQ(Lines(PlanOf(build)),
              (std::vector<std::string>{"below low 'NB1@' leave 0", "low 'NB1A' update 1",
                                        "high 'NB1D' either 1", "above high 'NB1E' update 2",
                                        "below low 'NB1B' update 1", "low 'NB1C' update 2",
                                        "high 'NB1F' either 2", "above high 'NB1G' leave 0"}));
}

TEST(RehearsalPlan, EveryDriveCellTakesTheImagesIdentity) {
    const Plan plan = PlanOf(Build(kAtapi, {}));
    ASSERT_FALSE(plan.cells.empty());
    EXPECT_EQ(plan.cells[0].drive.vendor, "NIMBRA");
    EXPECT_EQ(plan.cells[0].drive.product, "DVD-RW ND-5480S");
}

// The bytes a slot must leave: the plain image of a "B" slot; a packaged image's body where
// the ATAPI engine unpacks it, the packaged image whole where the port-I/O engine writes it
// as stored. A "B" slot under the port-I/O engine is flagged.
TEST(RehearsalPlan, TargetsFollowTheEngineAndTheMarker) {
    struct Case {
        const char* options;
        char marker;
        std::size_t templateOffset; // where the drive finds it at 0x10100 in the target
        std::size_t size;
        bool scrambledAsStored;
    };
    const Case cases[] = {
        {kAtapi, 'B', 0x10100, 262144, false},
        {kAtapi, 'P', 0x10100, 262144, false},
        {kPortIo, 'P', 0x10100 - 36, 262144 + 40, false},
        {kPortIo, 'B', 0x10100, 262144, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.options) + " " + c.marker);
        const ostrel::PackageBuild build =
            Build(c.options, {Row("NB1A", "NB1D")}, c.marker, c.templateOffset);
        const Plan plan = PlanOf(build);
        ASSERT_EQ(plan.targets.size(), 1u);
        EXPECT_EQ(plan.targets[0].bytes.size(), c.size);
        EXPECT_EQ(plan.targets[0].scrambledAsStored, c.scrambledAsStored);
        EXPECT_EQ(plan.targets[0].revision, std::optional<std::string>("NB1D"));
    }
}

// With the OEM signature check, a slot marked '4' is rehearsed with signed drives, and a
// drive without the signature is not meant for it.
TEST(RehearsalPlan, OemSignatureSlotsGetSignedDrives) {
    ostrel::PackageBuild build = Build("0010010011001101000010000000000", {Row("NB1A", "NB1D")}, '4');
    const Plan plan = PlanOf(build);
    ASSERT_FALSE(plan.cells.empty());
    for (const Cell& c : plan.cells) {
        EXPECT_TRUE(c.drive.oemSignature);
    }
    EXPECT_EQ(Lines(plan)[1], "low 'NB1A' update 1");
}

} // namespace
