// The event log: events kept in memory and put together when read give the same lines as a
// sink writes while they happen, in the order and at the times they happened.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "sim/core/machine.h"
#include "win/api.h"

namespace {

// A few events of each form, with time passing between them; `midway` runs between them.
void Record(sim::Machine& machine, const std::function<void()>& midway) {
    sim::EventLog& log = machine.Log();
    log.Add("first", {{"a", 1}, {"text", "quote \" and line\nend"}});
    win::Sleep(3);
    const std::string name = "D:";
    log.AddLater("later", [name, n = 7](sim::EventLog::Fields& event) {
        event["drive"] = name;
        event["n"] = n;
    });
    midway();
    log.Add("bare");
    win::Sleep(1);
    sim::EventLog::Fields fields{{"long", std::string(40, 'z')}};
    log.Add("copied", fields);
    fields["long"] = "changed after the event was added";
    log.AddLater("later", [](sim::EventLog::Fields& event) { event["n"] = 8; });
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(EventLog, EventsPutTogetherWhenReadAreTheLinesASinkWritesAsTheyHappen) {
    const auto path = std::filesystem::temp_directory_path() / "ostrel_event_log_test.jsonl";
    std::string written;
    {
        sim::Machine machine;
        ASSERT_TRUE(machine.Log().OpenSink(path.string()));
        machine.PowerOn();
        Record(machine, [] {});
        machine.PowerOff();
        written = ReadFile(path);
        EXPECT_EQ(machine.Log().Text(), written);
    }
    std::filesystem::remove(path);

    sim::Machine kept;
    kept.PowerOn();
    std::size_t seenMidway = 0;
    // Reading the log midway puts together what is there; later events follow in order.
    Record(kept, [&] { seenMidway = kept.Log().Events().size(); });
    kept.PowerOff();
    EXPECT_EQ(kept.Log().Text(), written);
    EXPECT_GE(seenMidway, 2u);

    const auto later = kept.Log().OfKind("later");
    ASSERT_EQ(later.size(), 2u);
    EXPECT_EQ(later[0].dump(), R"({"t":3.0,"ev":"later","drive":"D:","n":7})");
    EXPECT_EQ(later[1]["t"], 4.0);
    EXPECT_EQ(kept.Log().OfKind("copied").at(0)["long"], std::string(40, 'z'));
}

TEST(EventLog, ASinkOpenedLaterWritesWhatWasKeptFirst) {
    const auto path = std::filesystem::temp_directory_path() / "ostrel_event_log_late_sink.jsonl";
    sim::Machine machine;
    machine.PowerOn();
    Record(machine, [&] { ASSERT_TRUE(machine.Log().OpenSink(path.string())); });
    machine.PowerOff();
    EXPECT_EQ(ReadFile(path), machine.Log().Text());
    std::filesystem::remove(path);
}

} // namespace
