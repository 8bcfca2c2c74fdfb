// ostrel-sim --rehearse run as a process: the demo build rehearses clean, and each kind of
// broken build gives its marked cells and a non-zero exit code.
#include <fstream>
#include <functional>
#include <set>
#include <tuple>

#include "exit_codes.h"
#include "tools/process_fixture.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

class RehearsalTest : public tools_test::ProcessTest {
protected:
    static json Demo() {
        std::ifstream in(tools_test::SourceDir() / "docs/examples/demo_nimbra.json");
        return json::parse(in);
    }
    // The JSON table of a rehearsal of `description`, and the exit code.
    std::pair<int, json> Rehearse(const json& description) {
        const fs::path file = dir_ / "build.json";
        std::ofstream(file) << description.dump(2);
        const tools_test::ProcessResult run = Execute(tools_test::Tool("ostrel-sim", "ostrel-sim").string() +
                                                      " --rehearse " + file.string() + " --json");
        EXPECT_TRUE(run.status == 0 || run.status == 1) << run.err;
        return {run.status, run.status <= 1 ? json::parse(run.out) : json()};
    }
};

using Marked = std::set<std::tuple<std::string, std::string>>; // place, mode

struct BrokenCase {
    const char* name;
    std::function<void(json&)> breakIt;
    const char* mark; // the table's flag every marked cell carries ("" for none)
    Marked marked;
};

// A slot marked "B" (stored scrambled) in a build whose port-I/O engine writes every image
// as stored: the drive receives scrambled bytes. One row of one revision and a small image
// keep the port runs short.
void ScrambledForPorts(json& d) {
    d["options"] = "0010010011001101000100000000000";
    d["slots"][0]["image"]["generate"]["size"] = 65536;
    d["slots"][0]["image"]["generate"]["template_offset"] = 0x100;
    d["slots"][0]["drives"] = {
        {{"low", "NB1A"}, {"high", "NB1A"}, {"vendor", "NIMBRA"}, {"product", "DVD-RW ND-5480S"}}};
}

// Lower-case "a" sorts after "D": the row takes no revision at all, not even its bounds.
void RangeExcludingItsBounds(json& d) {
    d["slots"][0]["drives"] = {
        {{"low", "NB1a"}, {"high", "NB1D"}, {"vendor", "NIMBRA"}, {"product", "DVD-RW ND-5480S"}}};
}

// Edition 9 shows its no-proper-drive dialog in silent runs too (a silent install on a PC
// whose drive the table does not take waits for OK), and after an update its restart dialog.
void SilentRunAsksWhenNoDriveMatches(json& d) {
    d["edition"] = 9;
    d["slots"][0]["drives"] = {
        {{"low", "NB1A"}, {"high", "NB1D"}, {"vendor", "NIMBRA"}, {"product", "DVD-RW ND-5480S"}}};
}

// A second slot whose row overlaps the first slot's: the program takes the first matching
// row, so a drive at the second row's low bound gets slot 1's image, not the one the row's
// maker put beside it.
void OverlappingRows(json& d) {
    d["options"] = "0010010012001101000000000000000"; // two images
    d["slots"][0]["drives"] = {
        {{"low", "NB1A"}, {"high", "NB1D"}, {"vendor", "NIMBRA"}, {"product", "DVD-RW ND-5480S"}}};
    json second = d["slots"][0];
    second.erase("start");
    second["image"]["generate"]["revision"] = "NB1F";
    second["image"]["generate"]["seed"] = 5481;
    second["new_revision"] = "NB1F";
    second["drives"] = {
        {{"low", "NB1C"}, {"high", "NB1F"}, {"vendor", "NIMBRA"}, {"product", "DVD-RW ND-5480S"}}};
    d["slots"].push_back(second);
}

TEST_F(RehearsalTest, DemoBuildIsAsItIntends) {
    auto [status, table] = Rehearse(Demo());
    EXPECT_EQ(status, 0);
    EXPECT_EQ(table["marked"], 0);
    EXPECT_EQ(table["engine"], "ATAPI");
    // Both rows' bounds and their neighbours, accepted and silent; every cell the build takes
    // ends with the image's bytes and revision, the one below "NB1!" is left alone.
    ASSERT_EQ(table["cells"].size(), 14u);
    for (const json& cell : table["cells"]) {
        if (cell["revision"] == "NB1 ") {
            EXPECT_EQ(cell["outcome"], "left alone") << cell.dump();
        } else {
            EXPECT_EQ(cell["outcome"], "updated with slot 1") << cell.dump();
            EXPECT_EQ(cell["revisionAfter"], "NB1D");
            EXPECT_EQ(cell["method"], "buffer");
        }
    }
}

TEST_F(RehearsalTest, BrokenBuildsGiveMarkedCells) {
    const BrokenCase cases[] = {
        {"slot marker B for an image the engine writes as stored",
         ScrambledForPorts,
         "wrongBytes",
         {{"low", "accept"}, {"low", "silent"}}},
        {"row range excluding its own bounds",
         RangeExcludingItsBounds,
         "",
         {{"low", "accept"}, {"low", "silent"}, {"high", "accept"}, {"high", "silent"}}},
        {"edition whose silent run stops for a question",
         SilentRunAsksWhenNoDriveMatches,
         "silentQuestion",
         {{"below low", "silent"}, {"low", "silent"}, {"high", "silent"}, {"above high", "silent"}}},
        {"rows of two slots overlapping",
         OverlappingRows,
         "wrongBytes",
         {{"low", "accept"}, {"low", "silent"}}},
    };
    for (const BrokenCase& c : cases) {
        SCOPED_TRACE(c.name);
        json description = Demo();
        c.breakIt(description);
        auto [status, table] = Rehearse(description);
        EXPECT_EQ(status, 1);
        Marked marked;
        for (const json& cell : table["cells"]) {
            if (!cell["ok"].get<bool>()) {
                marked.insert({cell["place"].get<std::string>(), cell["mode"].get<std::string>()});
                EXPECT_FALSE(cell["problems"].empty());
                if (*c.mark != '\0') {
                    EXPECT_TRUE(cell[c.mark].get<bool>()) << cell.dump();
                }
            }
        }
        EXPECT_EQ(marked, c.marked);
        EXPECT_EQ(table["marked"], c.marked.size());
    }
}

// The kernel-driver example: its one row's bounds and their neighbours, on the NT PC of
// that engine. The "B" slot is descrambled by the engine, so the flash must hold the plain
// image, whole.
TEST_F(RehearsalTest, KernelDriverBuildIsAsItIntends) {
    std::ifstream in(tools_test::SourceDir() / "docs/examples/mtk.json");
    auto [status, table] = Rehearse(json::parse(in));
    EXPECT_EQ(status, 0) << table.dump(1);
    EXPECT_EQ(table["engine"], "kernel driver");
    ASSERT_EQ(table["cells"].size(), 8u);
    int updated = 0;
    for (const json& cell : table["cells"]) {
        if (cell["outcome"] == "left alone") {
            continue;
        }
        ++updated;
        EXPECT_EQ(cell["outcome"], "updated with slot 1") << cell.dump();
        EXPECT_EQ(cell["revisionAfter"], "NC1D");
        EXPECT_EQ(cell["method"], "kernel driver");
    }
    EXPECT_EQ(updated, 4); // the low and high bound, accepted and silent
}

// A description that cannot be read is refused before anything runs.
TEST_F(RehearsalTest, RefusesADescriptionItCannotRead) {
    const fs::path file = dir_ / "broken.json";
    std::ofstream(file) << "{ \"slots\": ";
    const tools_test::ProcessResult run =
        Execute(tools_test::Tool("ostrel-sim", "ostrel-sim").string() + " --rehearse " + file.string());
    EXPECT_EQ(run.status, ostrel_sim::kBadSetup);
    EXPECT_FALSE(run.err.empty());
}

} // namespace
