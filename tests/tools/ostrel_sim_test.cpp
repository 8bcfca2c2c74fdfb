// ostrel-sim run as a process: the README's main job on the built-in demo PC, and the
// clear refusals of what it cannot run.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "exit_codes.h"
#include "tools/process_fixture.h"

namespace {

using nlohmann::json;
using tools_test::ProcessResult;
namespace fs = std::filesystem;

// Fixture that runs the built ostrel-sim as a child process through the inherited Execute, which
// returns its exit status and captured standard output and error; dir_, Write and Slurp also come
// from ProcessTest.
class OstrelSimTest : public tools_test::ProcessTest {
protected:
    // The tool path and the arguments are joined with a single space and nothing is quoted, so the
    // command line is split on spaces and a path containing one would come apart.
    ProcessResult Sim(const std::string& arguments) {
        return Execute(tools_test::Tool("ostrel-sim", "ostrel-sim").string() + " " + arguments);
    }
    // Reads a log as JSON lines: each line is parsed on its own and kept if its "ev" field equals
    // kind, in the log's order. A stream that mixes in any non-JSON line, such as a transcript,
    // makes json::parse throw and fails the test.
    static std::vector<json> Events(const std::string& log, const std::string& kind) {
        std::vector<json> out;
        std::istringstream lines(log);
        for (std::string line; std::getline(lines, line);) {
            json event = json::parse(line);
            // operator[] on a non-const json adds a null "ev" when the field is absent, so such a
            // line is skipped rather than failing.
            if (event["ev"] == kind) {
                out.push_back(event);
            }
        }
        return out;
    }
    // Points the run at a scripted operator from the source tree, so the main job runs without
    // anyone at a terminal.
    std::string LookAndClose() {
        return "--operator " + (tools_test::SourceDir() / "examples/operators/look_and_close.json").string();
    }
};

// A person at the terminal is asked only when the program needs an answer: after Update the
// run goes on by itself while the drive is written, until the success box appears.
TEST_F(OstrelSimTest, TerminalOperatorIsAskedAgainOnlyWhenAWindowAppears) {
    const fs::path answers = dir_ / "answers.txt";
    // Standard input will hold one answer per prompt, in order: click Yes for the Warning, click
    // cmdUpdate in the main window, then two enters for the last two boxes.
    std::ofstream(answers) << "click Yes\nclick cmdUpdate\nenter\nenter\n";
    // The parentheses run the tool in a subshell with the answers file on its standard input,
    // which "--operator -" reads, while "--log -" sends the event log to standard output.
    ProcessResult run = Execute("(" + tools_test::Tool("ostrel-sim", "ostrel-sim").string() +
                                " --operator - --log - <" + answers.string() + ")");
    ASSERT_EQ(run.status, 0) << run.err;
    // Each prompt as its virtual time and what it says.
    std::vector<std::pair<long, std::string>> prompts;
    // Prompts go to standard error in the form "-- <ms> ms: <text>". For example, "-- 1200 ms: x"
    // has " ms: " at index 7, so substr(3, 4) gives "1200" and the text starts at index 12.
    std::istringstream lines(run.err);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("-- ", 0) == 0) {
            const std::size_t ms = line.find(" ms: ");
            prompts.emplace_back(std::stol(line.substr(3, ms - 3)), line.substr(ms + 5));
        }
    }
    // The four windows for which the run waits for the operator, in order; the write itself must
    // not add a prompt.
    const std::vector<std::string> expected = {
        "\"Warning\" appeared; the program waits for you --",
        "\"NIMBRA ND-5480S Firmware Update NB1D\" appeared; the program waits for you --",
        "\"Information\" appeared; the program waits for you --",
        "\"Reboot Warning\" appeared; the program waits for you --",
    };
    ASSERT_EQ(prompts.size(), expected.size()) << run.err;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(prompts[i].second, expected[i]) << run.err;
    }
    // The third prompt is the Information box. A virtual time above 50000 ms shows that nothing
    // asked the operator between Update and the end of the write.
    EXPECT_GT(prompts[2].first, 50000) << "asked again only when the write was over";
    const auto drives = Events(run.out, "drive-final");
    ASSERT_EQ(drives.size(), 1u);
    // Exactly one drive, and it ends at the package's new revision.
    EXPECT_EQ(drives[0]["revision"], "NB1D");
}

// The terminal refuses, with a line of its own, what Windows would not do or what is not
// there; the program sees none of it. A second drive (E:) that no row takes leaves Update
// disabled when it is picked.
TEST_F(OstrelSimTest, TerminalOperatorRefusesWhatWindowsWouldNot) {
    json machine = json::parse(std::ifstream(tools_test::SourceDir() / "machines/default.json"));
    // E: copies the default machine's first drive but has another letter, SCSI target and
    // revision, so no row is made for it.
    json other = machine["drives"][0];
    other["name"] = "E:";
    other["letter"] = "E";
    other["address"]["target"] = 1;
    other["revision"] = "ZZ99";
    machine["drives"].push_back(other);
    const fs::path answers = dir_ / "answers.txt";
    // The leading number names a window that does not exist. Each refused line must leave the
    // program untouched, so the following lines still answer the Warning and the main window as
    // usual.
    std::ofstream(answers) << "99999999999999999999 click Yes\n" // no such window
                           << "close\n"                          // the message box's close box is disabled
                           << "click Yes\n"
                           << "close\n" // so is the main window's
                           << "select cboDrives 7\n"
                           << "select cboDrives 1\n"
                           << "click cmdUpdate\n"
                           << "click cmdClose\n";
    ProcessResult run =
        Execute("(" + tools_test::Tool("ostrel-sim", "ostrel-sim").string() + " --machine " +
                Write("two.json", machine).string() + " --operator - --log - <" + answers.string() + ")");
    ASSERT_EQ(run.status, 0) << run.err;
    // The refusals are searched in order. Moving at just past each match makes the two identical
    // close-box lines match two separate places in the error stream.
    std::size_t at = 0;
    for (const char* refusal : {"> no such window\n", "> that window's close box is disabled\n",
                                "> that window's close box is disabled\n", "> \"cboDrives\" has no row 7\n",
                                "> \"cmdUpdate\" is disabled\n"}) {
        at = run.err.find(refusal, at);
        ASSERT_NE(at, std::string::npos) << refusal << " in " << run.err;
        ++at;
    }
    // Only the Warning reaches the log as a message box; none of the refused commands produced a
    // window or a message.
    const auto boxes = Events(run.out, "messagebox");
    ASSERT_EQ(boxes.size(), 1u) << run.out;
    EXPECT_EQ(boxes[0]["caption"], "Warning");
    // Neither drive changes: D: keeps its starting revision and E: keeps the revision given to it
    // above.
    for (const auto& drive : Events(run.out, "drive-final")) {
        EXPECT_EQ(drive["revision"], drive["drive"] == "D:" ? "NB1A" : "ZZ99");
    }
}

TEST_F(OstrelSimTest, MainJobListsTheDemoDriveWithItsRevisions) {
    ProcessResult run = Sim(LookAndClose() + " --log -");
    ASSERT_EQ(run.status, 0) << run.err;
    bool listed = false;
    // listed is ORed over every TOstrelMain showing, so it holds if any of them listed exactly
    // that single row.
    for (const auto& window : Events(run.out, "window-show")) {
        if (window["class"] != "TOstrelMain") {
            continue;
        }
        for (const auto& control : window["controls"]) {
            listed |= control["name"] == "cboDrives" &&
                      control["items"] == json::array({" 1-0-0-0 D:NIMBRA  DVD-RW ND-5480S  NB1A"});
            if (control["name"] == "lblOldFW") {
                EXPECT_EQ(control["text"], "NB1A");
            }
            if (control["name"] == "lblNewFW") {
                EXPECT_EQ(control["text"], "NB1D");
            }
        }
    }
    EXPECT_TRUE(listed) << run.out;
    const auto exits = Events(run.out, "exit");
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0]["code"], 0);
    const auto drives = Events(run.out, "drive-final");
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0]["revision"], "NB1A");
}

// The transcript goes to standard output and the log goes to a file in the same run. The lines are
// checked as substrings anywhere in the transcript; their order is not checked.
TEST_F(OstrelSimTest, TranscriptTellsTheMainJobAsAPersonSawIt) {
    const auto log = dir_ / "events.jsonl";
    ProcessResult run = Sim(LookAndClose() + " --transcript - --log " + log.string());
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* line : {
             "window \"Warning\" (message box) appears\n",
             "              This flash utility only supports NIMBRA DVD-RW ND-5480S drive.\n",
             "              [Yes] [No]\n",
             "operator clicks Yes in \"Warning\" (rule 1)\n",
             "answer to \"Warning\": Yes\n",
             "window \"NIMBRA ND-5480S Firmware Update NB1D\" (TOstrelMain) appears\n",
             "              lblNewFW: NB1D\n              lblOldFW: NB1A\n",
             "              cboDrives:\n                * \" 1-0-0-0 D:NIMBRA  DVD-RW ND-5480S  NB1A\"\n",
             "Drive D:\n  before: NIMBRA DVD-RW ND-5480S, revision NB1A, flash holds none of the package's "
             "images\n"
             "  after:  NIMBRA DVD-RW ND-5480S, revision NB1A, flash holds none of the package's images\n",
             "Restart: not requested\nExit code: 0\n",
         }) {
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\nin:\n" << run.out;
    }
    // The same run's log went to the file, complete.
    const auto exits = Events(Slurp(log), "exit");
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(Events(Slurp(log), "drive-initial").size(), 1u);
}

// Two separate runs with the same inputs must give byte-identical logs. This fails if any event
// depends on wall-clock time or on anything else that varies between runs.
TEST_F(OstrelSimTest, SameRunGivesTheSameLog) {
    const std::string first = Sim(LookAndClose() + " --log -").out;
    EXPECT_EQ(first, Sim(LookAndClose() + " --log -").out);
}

// Anything after "--" goes to the simulated program, not to ostrel-sim. The program still ends
// normally, so the status is 0.
TEST_F(OstrelSimTest, ProgramArgumentsFollowTheDoubleDash) {
    // An unknown argument makes the program end after start-up without showing its window.
    ProcessResult run = Sim(LookAndClose() + " --log - -- not-a-file");
    EXPECT_EQ(run.status, 0) << run.err;
    for (const auto& window : Events(run.out, "window-show")) {
        EXPECT_NE(window["class"], "TOstrelMain");
    }
}

// Without an operator no one answers the first message box, so the run stops with ostrel-sim's own
// abort code, names the window on standard error and logs one run-aborted event.
TEST_F(OstrelSimTest, UnansweredWindowEndsTheRunNamingIt) {
    ProcessResult run = Sim("--log -");
    EXPECT_EQ(run.status, ostrel_sim::kRunAborted);
    EXPECT_NE(run.err.find("\"Warning\""), std::string::npos) << run.err;
    EXPECT_EQ(Events(run.out, "run-aborted").size(), 1u);
}

// Edition 8 ends an unknown argument with 259, which a shell sees as 3: the whole code is
// told on standard error, and the shell's 3 is not ostrel-sim's own "run aborted".
TEST_F(OstrelSimTest, ProgramCodeAShellCannotSeeIsToldInFull) {
    // Only the edition changes. ostrel-pack must build the package before the simulator can run
    // it, so a packing failure stops the test here.
    json description = json::parse(std::ifstream(tools_test::SourceDir() / "docs/examples/demo_nimbra.json"));
    description["edition"] = 8;
    const auto pack = tools_test::Tool("ostrel-pack", "ostrel-pack").string();
    ASSERT_EQ(Execute(pack + " make " + Write("e8.json", description).string() + " -o " +
                      (dir_ / "e8.pkg").string())
                  .status,
              0);
    ProcessResult run =
        Sim(LookAndClose() + " --package " + (dir_ / "e8.pkg").string() + " --log - -- not-a-file");
    // 259 & 0xFF is 3, the low byte the shell reports.
    EXPECT_EQ(run.status, 259 & 0xFF) << run.err;
    EXPECT_NE(run.err.find("exit code is 259"), std::string::npos) << run.err;
    // No run-aborted event is logged, so the 3 came from the program's own exit code and not from
    // ostrel-sim aborting.
    EXPECT_TRUE(Events(run.out, "run-aborted").empty());
    // A code the shell sees whole is not repeated.
    EXPECT_EQ(Sim(LookAndClose()).err, "");
}

TEST_F(OstrelSimTest, BadInputIsRefusedBeforeAnythingRuns) {
    std::ofstream(dir_ / "broken.json") << "{ \"os\": ";
    std::ofstream(dir_ / "short.pkg") << "too short";
    // Operator file with a rule key, "dance", that the rule format does not have.
    const auto unknownRule = Write("op.json", {{"rules", {{{"window", {{"class", "X"}}}, {"dance", true}}}}});
    const auto unknownField = Write("machine.json", {{"os", {{"colour", "blue"}}}});
    // Both of these machines put something on C:, which the error says holds the Windows folder.
    const auto cdromOnC = Write("c.json", {{"driveLetters", {{"C", "cdrom"}}}});
    const auto driveOnC = Write(
        "d.json",
        {{"drives",
          {{{"letter", "C"}, {"vendor", "NIMBRA"}, {"product", "DVD-RW ND-5480S"}, {"revision", "NB1A"}}}}});
    struct Case {
        std::string arguments;
        std::string mentions;
    } cases[] = {
        {"--machine " + (dir_ / "broken.json").string(), "broken.json"},
        {"--machine " + unknownField.string(), "os.colour"},
        {"--machine " + (dir_ / "missing.json").string(), "missing.json"},
        {"--package " + (dir_ / "short.pkg").string(), "short.pkg"},
        {"--operator " + unknownRule.string(), "dance"},
        {"--transcript -", "--transcript"},
        {"--no-such-option", "--no-such-option"},
        {"--transcript " + (dir_ / "no-such-folder" / "run.txt").string(), "run.txt"},
        {"--log " + (dir_ / "run.txt").string() + " --transcript " + (dir_ / "." / "run.txt").string(),
         "--transcript"},
        {"--jobs 2", "--jobs"},
        {"--machine " + cdromOnC.string(), "C: holds the Windows folder"},
        {"--machine " + driveOnC.string(), "C: holds the Windows folder"},
    };
    // Each case must exit with kBadSetup, print exactly one line on standard error that mentions
    // the cause, and log nothing.
    for (const auto& c : cases) {
        const bool logged = c.arguments.find("--log ") != std::string::npos;
        // " --log -" is added only when the case names no log of its own. This is what makes
        // "--transcript -" clash: the transcript and the log would both go to standard output.
        ProcessResult run = Sim(c.arguments + (logged ? "" : " --log -"));
        EXPECT_EQ(run.status, ostrel_sim::kBadSetup) << c.arguments;
        EXPECT_NE(run.err.find(c.mentions), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line: " << run.err;
        EXPECT_TRUE(run.out.empty()) << "nothing ran: " << run.out;
    }
}

// A shell sees only the low 8 bits of an exit code: none of the program's codes may arrive
// there as one of ostrel-sim's own.
TEST(OstrelSimExitCodes, NoProgramCodeTruncatesToOstrelSimsOwn) {
    // For example, 259 reaches a shell as 3. None of these program codes may then read as
    // kBadSetup or kRunAborted.
    for (const long long code : {0LL, 1LL, 258LL, 259LL, 3010LL, 0x40010004LL}) {
        EXPECT_NE(code & 0xFF, ostrel_sim::kBadSetup) << code;
        EXPECT_NE(code & 0xFF, ostrel_sim::kRunAborted) << code;
    }
}

} // namespace

namespace {

// Another build: the package of docs/examples/chinese_two_slots.json, for another drive
// model; its second slot takes any drive, so start-up reaches its notice, which names the
// build's drive. The operator declines it.
class OtherBuild : public OstrelSimTest {
protected:
    // Builds the other package into dir_/other.pkg. An ASSERT that fails in SetUp stops the test
    // before its body runs.
    void SetUp() override {
        OstrelSimTest::SetUp();
        const auto pack = tools_test::Tool("ostrel-pack", "ostrel-pack").string();
        ASSERT_EQ(Execute(pack + " make " +
                          (tools_test::SourceDir() / "docs/examples/chinese_two_slots.json").string() +
                          " -o " + (dir_ / "other.pkg").string())
                      .status,
                  0);
        // #32770 is the Windows dialog class that message boxes use; this rule answers every such
        // box with No.
        decline_ = Write("no.json", {{"rules", {{{"window", {{"class", "#32770"}}}, {"click", "No"}}}}});
    }
    // The other build ran if it showed exactly one message box, the Warning, and that box names
    // its own drive model, which only this package carries.
    void ExpectOtherBuildRan(const ProcessResult& run) {
        EXPECT_EQ(run.status, 0) << run.err;
        const auto boxes = Events(run.out, "messagebox");
        ASSERT_EQ(boxes.size(), 1u) << run.out;
        EXPECT_EQ(boxes[0]["caption"], "Warning");
        EXPECT_NE(boxes[0]["text"].get<std::string>().find("KELVRA BD-RE KX-9"), std::string::npos);
    }
    tools_test::fs::path decline_;
};

TEST_F(OtherBuild, PackageFileRunsInsteadOfTheEmbeddedOne) {
    ExpectOtherBuildRan(
        Sim("--package " + (dir_ / "other.pkg").string() + " --operator " + decline_.string() + " --log -"));
}

TEST_F(OtherBuild, FilledExecutableRunsWithItsNewPackage) {
    const auto copy = dir_ / "ostrel-sim";
    // A private copy of the tool, so that filling it leaves the build's executable untouched.
    tools_test::fs::copy_file(tools_test::Tool("ostrel-sim", "ostrel-sim"), copy);
    const auto pack = tools_test::Tool("ostrel-pack", "ostrel-pack").string();
    // "fill" writes the package into the copied executable. The run below passes no --package, so
    // it can only use the package the copy now carries.
    ASSERT_EQ(Execute(pack + " fill " + (dir_ / "other.pkg").string() + " " + copy.string()).status, 0);
    ExpectOtherBuildRan(Execute(copy.string() + " --operator " + decline_.string() + " --log -"));
}

} // namespace

namespace {

// Edition 2's wizard from end to end (docs/examples/orvo.json): with --restart the PC boots
// again after "&Shut Down", RunOnce starts the program once and it ends on the success page;
// without it the run ends with the restart request.
class WizardBuild : public OstrelSimTest {
protected:
    void SetUp() override {
        OstrelSimTest::SetUp();
        const auto pack = tools_test::Tool("ostrel-pack", "ostrel-pack").string();
        ASSERT_EQ(Execute(pack + " make " + (tools_test::SourceDir() / "docs/examples/orvo.json").string() +
                          " -o " + (dir_ / "o.pkg").string())
                      .status,
                  0);
    }
    // Every run uses the wizard package and the scripted operator that updates the drive; more
    // adds the options for each test.
    ProcessResult Run(const std::string& more) {
        return Sim("--package " + (dir_ / "o.pkg").string() + " --operator " +
                   (tools_test::SourceDir() / "examples/operators/orvo_update.json").string() + " " + more);
    }
};

TEST_F(WizardBuild, RestartFollowsTheUpdateToTheCheck) {
    const auto log = dir_ / "events.jsonl";
    // "--restart" lets the simulated PC boot again when the program asks for it; the transcript
    // goes to standard output and the log to a file.
    ProcessResult run = Run("--restart --transcript - --log " + log.string());
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    const std::string events = Slurp(log);
    ASSERT_EQ(Events(events, "boot").size(), 1u);
    const auto runOnce = Events(events, "runonce");
    ASSERT_EQ(runOnce.size(), 1u);
    // RunOnce started the program once, with the arguments that the first run left for the check
    // after the restart.
    EXPECT_EQ(runOnce[0]["arguments"], json::array({"/ORVOCHECK", "0", "NB1D"}));
    EXPECT_EQ(Events(events, "program-end").size(), 1u);
    EXPECT_EQ(Events(events, "drive-final")[0]["revision"], "NB1D");
    for (const char* line :
         {"the PC restarts; an administrator logs on\n",
          "RunOnce value OrvoFWUpdate deleted; it starts C:\\Program Files\\Ostrel\\ostrel.exe; "
          "its command line: \"C:\\Program Files\\Ostrel\\ostrel.exe\" /ORVOCHECK 0 \"NB1D\"\n",
          "lblMessage: The firmware update was successful.\n",
          "Restart: requested, accepted, the PC restarted\nExit code: 0\n"}) {
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\nin:\n" << run.out;
    }
}

// Without --restart the request is only logged: no boot follows, and the program does not run a
// second time.
TEST_F(WizardBuild, WithoutRestartTheRunEndsWithTheRequest) {
    ProcessResult run = Run("--log -");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Events(run.out, "restart").size(), 1u);
    EXPECT_TRUE(Events(run.out, "boot").empty());
    EXPECT_TRUE(Events(run.out, "program-end").empty());
}

} // namespace

namespace {

// The kernel-driver build (docs/examples/mtk.json) on its two example PCs: the drive is
// written through the MediaTek driver and reports the build's new revision; the CD-ROM
// devices and the SiS controller's timing end as they began.
class KernelDriverBuild : public OstrelSimTest {
protected:
    void SetUp() override {
        OstrelSimTest::SetUp();
        const auto pack = tools_test::Tool("ostrel-pack", "ostrel-pack").string();
        ASSERT_EQ(Execute(pack + " make " + (tools_test::SourceDir() / "docs/examples/mtk.json").string() +
                          " -o " + (dir_ / "m.pkg").string())
                      .status,
                  0);
    }
};

TEST_F(KernelDriverBuild, UpdatesTheDriveOnBothFamilies) {
    // The same package must update the drive on both example machines; SCOPED_TRACE names the
    // machine in any failure.
    for (const char* machine : {"machines/mtk_nt.json", "machines/mtk_9x.json"}) {
        SCOPED_TRACE(machine);
        ProcessResult run = Execute(
            tools_test::Tool("ostrel-sim", "ostrel-sim").string() + " --machine " +
            (tools_test::SourceDir() / machine).string() + " --package " + (dir_ / "m.pkg").string() +
            " --operator " +
            (tools_test::SourceDir() / "examples/operators/accept_everything.json").string() + " --log -");
        ASSERT_EQ(run.status, 0) << run.err;
        const auto drives = Events(run.out, "drive-final");
        ASSERT_FALSE(drives.empty());
        EXPECT_EQ(drives[0]["drive"], "D:");
        EXPECT_EQ(drives[0]["revision"], "NC1D");
        // The drive reports the new revision, and its image field is also NC1D.
        EXPECT_EQ(drives[0]["image"], "NC1D");
        auto initial = Events(run.out, "system-initial");
        auto final = Events(run.out, "system-final");
        ASSERT_EQ(initial.size(), 1u);
        ASSERT_EQ(final.size(), 1u);
        // "t" and "ev" are removed because the time and the event kind always differ between the
        // two records. The remaining system state must then match exactly.
        for (json* state : {&initial[0], &final[0]}) {
            state->erase("t");
            state->erase("ev");
        }
        // Checks that the machine has CD-ROM devices, so the equality below compares a non-empty
        // list.
        EXPECT_FALSE(initial[0]["cdroms"].empty());
        EXPECT_EQ(initial[0], final[0]);
    }
}

} // namespace
