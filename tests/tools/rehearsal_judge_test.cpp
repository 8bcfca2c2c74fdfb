// The rehearsal's judgement of one run: what a run did, as seen from outside, against what
// the build means for the drive. A judge that lets a wrong outcome pass makes every
// rehearsal of that kind of broken build look clean.
#include <gtest/gtest.h>

#include "rehearsal.h"

namespace {

using namespace ostrel_sim::rehearsal;

// An ATAPI build of two slots: slot 1 stored plain ('B', updated to NB1D), slot 2 packaged
// (updated to NB2D).
Plan TwoSlots() {
    Plan plan;
    plan.engine = ostrel::Engine::Atapi;
    plan.targets = {{{0x11}, "NB1D", false, 'B', 2097152}, {{0x22}, "NB2D", false, 'P', 1048616}};
    return plan;
}

Cell Meant(Intent intent, int slot, Mode mode = Mode::Accept) {
    Cell cell;
    cell.slot = slot == 0 ? 1 : slot;
    cell.place = "low";
    cell.drive = {"NIMBRA", "DVD-RW ND-5480S", "NB1A"};
    cell.mode = mode;
    cell.intent = intent;
    cell.intendedSlot = slot;
    return cell;
}

// Slot 1's image written by the buffer method, the drive reporting the image's revision.
Observation UpdatedWithSlot1() {
    Observation seen;
    seen.written = true;
    seen.slotHeld = 1;
    seen.method = "buffer";
    seen.revisionBefore = "NB1A";
    seen.revisionAfter = "NB1D";
    return seen;
}

TEST(RehearsalJudge, MarksEveryOutcomeOtherThanTheBuildMeans) {
    struct Case {
        const char* name;
        Cell cell;
        Observation seen;
        bool ok;
        bool wrongBytes;
        bool wrongMethod;
        bool silentQuestion;
        const char* problem; // a word of the first problem; "" when none
    };
    Observation slot2Written = UpdatedWithSlot1();
    slot2Written.slotHeld = 2;
    slot2Written.method = "packaged blocks";
    slot2Written.revisionAfter = "NB2D";
    Observation otherBytes = UpdatedWithSlot1();
    otherBytes.slotHeld = 0;
    otherBytes.revisionAfter = "NB1A";
    Observation nothing;
    nothing.revisionBefore = nothing.revisionAfter = "NB1A";
    Observation refused = nothing;
    refused.method = "buffer";
    refused.said = "Update failed!";
    Observation packagedMethod = UpdatedWithSlot1();
    packagedMethod.method = "packaged blocks";
    Observation unknownMethod = UpdatedWithSlot1();
    unknownMethod.method = "";
    Observation oldRevision = UpdatedWithSlot1();
    oldRevision.revisionAfter = "NB1A";
    Observation asked = nothing;
    asked.stopped = "\"Warning\" (message box): Update the firmware?";
    asked.exitCode = 3;
    Observation failedExit = UpdatedWithSlot1();
    failedExit.exitCode = 1;
    Observation notOffered = nothing;
    notOffered.exitCode = 258;

    const Case cases[] = {
        {"right slot", Meant(Intent::Update, 1), UpdatedWithSlot1(), true, false, false, false, ""},
        {"right slot, packaged", Meant(Intent::Update, 2), slot2Written, true, false, false, false, ""},
        {"current drive left alone", Meant(Intent::Either, 1), nothing, true, false, false, false, ""},
        {"untouched drive left alone", Meant(Intent::Untouched, 0), notOffered, true, false, false, false,
         ""},
        {"wrong slot", Meant(Intent::Update, 1), slot2Written, false, true, false, false, "slot 2"},
        {"bytes of no slot", Meant(Intent::Update, 1), otherBytes, false, true, false, false, "other than"},
        {"written though untouched", Meant(Intent::Untouched, 0), UpdatedWithSlot1(), false, false, false,
         false, "no row"},
        {"nothing written", Meant(Intent::Update, 1), nothing, false, false, false, false, "not updated"},
        {"write refused", Meant(Intent::Update, 1), refused, false, false, false, false, "write failed"},
        {"wrong method", Meant(Intent::Update, 1), packagedMethod, false, false, true, false,
         "packaged blocks"},
        {"unknown method", Meant(Intent::Update, 1), unknownMethod, false, false, true, false,
         "no known method"},
        {"wrong revision", Meant(Intent::Update, 1), oldRevision, false, false, false, false, "\"NB1A\""},
        {"silent question", Meant(Intent::Update, 1, Mode::Silent), asked, false, false, false, true,
         "silent"},
        {"exit code after an update", Meant(Intent::Update, 1), failedExit, false, false, false, false,
         "exit code 1"},
    };
    const Plan plan = TwoSlots();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Verdict v = Judge(plan, c.cell, c.seen);
        EXPECT_EQ(v.ok, c.ok);
        EXPECT_EQ(v.ok, v.problems.empty());
        EXPECT_EQ(v.wrongBytes, c.wrongBytes);
        EXPECT_EQ(v.wrongMethod, c.wrongMethod);
        EXPECT_EQ(v.silentQuestion, c.silentQuestion);
        if (*c.problem != '\0') {
            ASSERT_FALSE(v.problems.empty());
            EXPECT_NE(v.problems[0].find(c.problem), std::string::npos) << v.problems[0];
        }
    }
}

// The ways each engine writes a slot: a small image by banks or download, the tray-open
// model by its own blocks, a packaged slot by packaged blocks, a plain one by the buffer
// method; the other engines by their one way.
TEST(RehearsalJudge, WriteMethodsFollowTheEngineTheSlotAndTheDrive) {
    Plan plan = TwoSlots();
    plan.targets.push_back({{0x33}, "NB3D", false, 'P', 131072});
    const DriveIdentity nimbra{"NIMBRA", "DVD-RW ND-5480S", "NB1A"};
    const DriveIdentity trayOpen{"SLIMTRAY", "DW-T16", "ST1A"};
    using Ways = std::vector<std::string>;
    EXPECT_EQ(WriteMethods(plan, 1, nimbra), (Ways{"buffer", "offsets", "banks"}));
    EXPECT_EQ(WriteMethods(plan, 2, nimbra), Ways{"packaged blocks"});
    EXPECT_EQ(WriteMethods(plan, 3, nimbra), (Ways{"banks", "download"}));
    EXPECT_EQ(WriteMethods(plan, 1, trayOpen), Ways{"tray-open blocks"});
    EXPECT_EQ(WriteMethods(plan, 3, trayOpen), (Ways{"banks", "download"}));
    plan.engine = ostrel::Engine::PortIo;
    EXPECT_EQ(WriteMethods(plan, 2, nimbra), Ways{"IDE registers"});
    plan.engine = ostrel::Engine::Mtk;
    EXPECT_EQ(WriteMethods(plan, 1, nimbra), Ways{"kernel driver"});
}

} // namespace
