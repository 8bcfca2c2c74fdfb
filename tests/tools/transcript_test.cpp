// The readable account of a run, from small hand-written event lists.
#include "transcript.h"

#include <gtest/gtest.h>

namespace {

using Event = nlohmann::ordered_json;
using ostrel_sim::Transcript;

// The account before its summary.
std::string Body(const std::vector<Event>& events) {
    const std::string text = Transcript(events);
    // Cuts at the newline that begins "\nSummary\n", so each body line keeps its own newline. With
    // no summary heading, npos keeps the whole text.
    return text.substr(0, text.find("\nSummary\n"));
}
std::string SummaryOf(const std::vector<Event>& events) {
    const std::string text = Transcript(events);
    // 9 is the length of "\nSummary\n", so the result starts at the summary's first line.
    return text.substr(text.find("\nSummary\n") + 9);
}

// The stamped lines that mention `containing`, without their time.
std::vector<std::string> Lines(const std::string& text, const std::string& containing) {
    std::vector<std::string> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // " s  " separates the stamp from the text, and stamp + 4 skips it: "    1.500 s  operator
        // clicks Yes" gives "operator clicks Yes". Indented lines under a window have no stamp and
        // are skipped.
        const std::size_t stamp = line.find(" s  ");
        if (stamp != std::string::npos && line.find(containing) != std::string::npos) {
            out.push_back(line.substr(stamp + 4));
        }
    }
    return out;
}

Event MainWindow(const Event& controls) {
    // "t" counts milliseconds, so 4.0 is stamped "0.004 s". Handle 65570 is the one the
    // window-text event renames in ControlsOfAnotherWindowNameIt.
    return {{"t", 4.0},
            {"ev", "window-show"},
            {"window", 65570},
            {"class", "TOstrelMain"},
            {"caption", "Main"},
            {"owner", nullptr},
            {"topmost", true},
            {"closeBox", "disabled"},
            {"controls", controls}};
}
Event Control(double t, const Event& change) {
    // Keys of `change` are copied over the base, so a change may also replace "t", "ev" or
    // "window".
    Event e = {{"t", t}, {"ev", "control"}, {"window", "Main"}};
    for (const auto& [k, v] : change.items()) {
        e[k] = v;
    }
    return e;
}

// Each event alone must give exactly one stamped line. Its time is shown in seconds with three
// decimals: t 1500.0 reads "1.500 s", t 2.0 reads "0.002 s". A message box answer of 6 reads Yes
// and 1 reads OK. An answer given by closing the box says so. Restart flags are shown in hex.
TEST(Transcript, EachEventKindReadsAsOneLine) {
    const struct Case {
        Event event;
        std::string line;
    } cases[] = {
        {{{"t", 0.0},
          {"ev", "power-on"},
          {"platform", "nt"},
          {"version", "5.1"},
          {"wow64", false},
          {"administrator", true}},
         "    0.000 s  PC on: Windows NT 5.1, administrator"},
        {{{"t", 1500.0},
          {"ev", "operator"},
          {"window", "Warning"},
          {"by", "rule 1"},
          {"action", "click"},
          {"control", "Yes"}},
         "    1.500 s  operator clicks Yes in \"Warning\" (rule 1)"},
        {{{"t", 2.0},
          {"ev", "operator"},
          {"window", "Main"},
          {"by", "terminal"},
          {"action", "select"},
          {"control", "cboDrives"},
          {"row", 1}},
         "    0.002 s  operator picks row 1 of cboDrives in \"Main\" (terminal)"},
        {{{"t", 2.0},
          {"ev", "operator"},
          {"window", "Main"},
          {"by", "rule 2"},
          {"action", "wait"},
          {"ms", 1000}},
         "    0.002 s  operator waits 1000 ms (rule 2)"},
        {{{"t", 2.0},
          {"ev", "operator"},
          {"window", "Box"},
          {"by", "rule 3"},
          {"action", "key"},
          {"key", "Esc"}},
         "    0.002 s  operator presses Esc in \"Box\" (rule 3)"},
        {{{"t", 3.0}, {"ev", "messagebox"}, {"caption", "Warning"}, {"answer", 6}, {"by", "button"}},
         "    0.003 s  answer to \"Warning\": Yes"},
        {{{"t", 3.0}, {"ev", "messagebox"}, {"caption", "Information"}, {"answer", 1}, {"by", "close"}},
         "    0.003 s  answer to \"Information\": OK (by close)"},
        {{{"t", 3.0}, {"ev", "window-hide"}, {"window", 5}, {"caption", "Warning"}, {"destroyed", true}},
         "    0.003 s  window \"Warning\" closes"},
        {Control(5.0, {{"control", "cmdUpdate"}, {"enabled", false}}),
         "    0.005 s  in \"Main\": cmdUpdate: disabled"},
        {Control(5.0, {{"control", "lblMsg"}, {"text", "Done."}}),
         "    0.005 s  in \"Main\": lblMsg: \"Done.\""},
        {Control(5.0, {{"control", "cboDrives"}, {"added", " 2-0 E:X"}, {"row", 1}}),
         "    0.005 s  in \"Main\": cboDrives: row 1 added \" 2-0 E:X\""},
        {Control(5.0, {{"control", "cboDrives"}, {"selection", 0}, {"text", "D:"}}),
         "    0.005 s  in \"Main\": cboDrives: row 0 chosen \"D:\""},
        {Control(5.0, {{"control", "cboDrives"}, {"items", Event::array()}}),
         "    0.005 s  in \"Main\": cboDrives: emptied"},
        {{{"t", 9.0}, {"ev", "restart"}, {"flags", 2}, {"reason", 0}, {"accepted", true}},
         "    0.009 s  restart of the PC requested (flags 0x2): accepted"},
        {{{"t", 9.0}, {"ev", "restart"}, {"flags", 6}, {"reason", 0}, {"accepted", false}, {"error", 1314}},
         "    0.009 s  restart of the PC requested (flags 0x6): refused, error 1314"},
        {{{"t", 9.0},
          {"ev", "reg-set"},
          {"key", "HKEY_LOCAL_MACHINE\\Run"},
          {"name", "Ostrel"},
          {"type", 1},
          {"data", "C:\\o.exe"}},
         "    0.009 s  registry value set: HKEY_LOCAL_MACHINE\\Run\\Ostrel = C:\\o.exe"},
        {{{"t", 9.0}, {"ev", "file-create"}, {"path", "C:\\TEMP\\a.bin"}},
         "    0.009 s  file created: C:\\TEMP\\a.bin"},
        {{{"t", 9.0}, {"ev", "run-aborted"}, {"reason", "no rule answers \"Warning\""}},
         "    0.009 s  run ended: no rule answers \"Warning\""},
    };
    for (const auto& c : cases) {
        // Comparing the whole body with one line plus a newline also proves the event adds no
        // other line before or after it.
        EXPECT_EQ(Body({c.event}), c.line + "\n") << c.event.dump();
    }
}

TEST(Transcript, UnknownAndUnshownEventsAddNothing) {
    // An unknown kind, kinds the account leaves out (thread starts, file writes) and an entry that
    // is not an object must each leave the text equal to that of an empty list.
    const std::vector<Event> events = {
        {{"t", 1.0}, {"ev", "telepathy"}, {"thought", "flash it"}},
        {{"t", 1.0}, {"ev", "thread-start"}, {"thread", 2}, {"by", 1}},
        {{"t", 1.0}, {"ev", "file-write"}, {"path", "C:\\a"}, {"offset", 0}, {"size", 4}},
        "not an object",
    };
    EXPECT_EQ(Transcript(events), Transcript({}));
}

TEST(Transcript, WindowShowsItsCaptionTextsListsAndButtons) {
    const Event box = {{"t", 4.0},
                       {"ev", "window-show"},
                       {"window", 7},
                       {"class", "#32770"},
                       {"caption", "Warning"},
                       {"controls",
                        {{{"name", "Message"}, {"class", "Static"}, {"text", "First line\n\nThird line  "}},
                         {{"name", "Yes"}, {"class", "Button"}, {"text", "&Yes"}},
                         {{"name", "No"}, {"class", "Button"}, {"text", "&No"}, {"disabled", true}}}}};
    // Class #32770 is named a message box. A static text is split at its newlines, each line
    // indented and its trailing spaces dropped, with an empty line left bare. Buttons lose their
    // "&" and are listed on one line, with a disabled one marked.
    EXPECT_EQ(Body({box}), "    0.004 s  window \"Warning\" (message box) appears\n"
                           "              First line\n"
                           "\n"
                           "              Third line\n"
                           "              [Yes] [No (disabled)]\n");

    // Bevel1's empty text is left out. The selected combo row is marked with "*". A bar at 90 of
    // 0..360 reads 25 %.
    const Event main = MainWindow(
        {{{"name", "Bevel1"}, {"class", "Static"}, {"text", ""}},
         {{"name", "lblOldFW"}, {"class", "Static"}, {"text", "NB1A"}},
         {{"name", "cboDrives"}, {"class", "ComboBox"}, {"items", {" D:A", " E:B"}}, {"selection", 1}},
         {{"name", "pbar"}, {"class", "msctls_progress32"}, {"position", 90}, {"range", {0, 360}}},
         {{"name", "cmdClose"}, {"class", "Button"}, {"text", "Close"}}});
    EXPECT_EQ(Body({main}), "    0.004 s  window \"Main\" (TOstrelMain) appears\n"
                            "              lblOldFW: NB1A\n"
                            "              cboDrives:\n"
                            "                  \" D:A\"\n"
                            "                * \" E:B\"\n"
                            "              pbar: 25 %\n"
                            "              [Close]\n");
}

TEST(Transcript, ProgressIsToldAtEveryTenthOnce) {
    std::vector<Event> events = {
        MainWindow({{{"name", "pbar"}, {"class", "msctls_progress32"}, {"position", 0}}})};
    // A 0..360 bar stepped one by one, as the log gives it: its tenths and a few between.
    double t = 100;
    // Only a step into a tenth not yet told appears, with its own percent. 37 (10.3 %) after 36,
    // 150 (41 %) after 144 and 359 (99 %) after 324 add nothing. 1 (0.3 %) is not told because the
    // bar already showed 0 %.
    for (int position : {1, 36, 37, 72, 108, 144, 150, 180, 216, 252, 288, 324, 359, 360}) {
        events.push_back(
            Control(t += 100, {{"control", "pbar"}, {"position", position}, {"range", {0, 360}}}));
    }
    // A position with no range is read against 0..100 again, so 0 is told as 0 %. Then 55 is told
    // as 55 %.
    events.push_back(Control(t += 100, {{"control", "pbar"}, {"position", 0}})); // reset to 0..100
    events.push_back(Control(t += 100, {{"control", "pbar"}, {"position", 55}}));
    const std::vector<std::string> expected = {"pbar: 10 %", "pbar: 20 %",  "pbar: 30 %", "pbar: 40 %",
                                               "pbar: 50 %", "pbar: 60 %",  "pbar: 70 %", "pbar: 80 %",
                                               "pbar: 90 %", "pbar: 100 %", "pbar: 0 %",  "pbar: 55 %"};
    EXPECT_EQ(Lines(Body(events), "pbar: "), expected) << Body(events);
}

TEST(Transcript, StatusTextsThatOnlyCountDotsOrPercentAreToldOnce) {
    std::vector<Event> events = {MainWindow({{{"name", "lblMsg"}, {"class", "Static"}, {"text", ""}}})};
    double t = 10;
    // Only the dots change among the "Programming" texts, so only the first is told. "Inquiry
    // ...", "Done." and the empty text differ in words and are told.
    for (const char* text : {"Check Disc & Tray Status...", "Programming ", "Programming .", "Programming ..",
                             "Programming ..........", "Inquiry ...", "Done.", ""}) {
        events.push_back(Control(t += 10, {{"control", "lblMsg"}, {"text", text}}));
        // Every lblPercent change is left out of the body, though its name matches "lbl" in the
        // filter below.
        events.push_back(Control(t, {{"control", "lblPercent"}, {"text", std::to_string(int(t)) + " %"}}));
    }
    const std::vector<std::string> expected = {"lblMsg: \"Check Disc & Tray Status...\"",
                                               "lblMsg: \"Programming \"", "lblMsg: \"Inquiry ...\"",
                                               "lblMsg: \"Done.\"", "lblMsg: \"\""};
    EXPECT_EQ(Lines(Body(events), "lbl"), expected) << Body(events);
}

TEST(Transcript, ControlsOfAnotherWindowNameIt) {
    // Controls of the shown main window are told without its name. The window is followed by its
    // handle, so after window-text renames it, "Renamed" is still that window. Any other window,
    // like "Wizard", is named.
    const std::vector<Event> events = {
        MainWindow(Event::array()),
        Control(5, {{"control", "lblMsg"}, {"text", "A"}}),
        {{"t", 6.0},
         {"ev", "window-text"},
         {"window", 65570},
         {"class", "TOstrelMain"},
         {"caption", "Renamed"}},
        {{"t", 7.0}, {"ev", "control"}, {"window", "Renamed"}, {"control", "lblMsg"}, {"text", "B"}},
        {{"t", 8.0}, {"ev", "control"}, {"window", "Wizard"}, {"control", "lblMsg"}, {"text", "C"}},
    };
    const std::vector<std::string> expected = {"lblMsg: \"A\"", "lblMsg: \"B\"",
                                               "in \"Wizard\": lblMsg: \"C\""};
    EXPECT_EQ(Lines(Body(events), "lblMsg"), expected) << Body(events);
    // The rename itself is told as its own line.
    EXPECT_NE(Body(events).find("window \"Main\" is now titled \"Renamed\""), std::string::npos);
}

TEST(Transcript, SummaryTellsTheDrivesBeforeAndAfterTheRestartAndTheExitCode) {
    // Image null reads as a flash that holds none of the package's images. After drive-final
    // copies this event, its image names the one the flash now holds.
    const Event before = {{"t", 0.0},         {"ev", "drive-initial"}, {"drive", "D:"},  {"vendor", "NIMBRA"},
                          {"product", "DVD"}, {"revision", "NB1A"},    {"flash", "abc"}, {"image", nullptr}};
    Event after = before;
    after["ev"] = "drive-final";
    after["revision"] = "NB1D";
    after["image"] = "NB1D";
    const auto cdb = [](const char* outcome, const char* sense) {
        Event e = {{"t", 1.0}, {"ev", "cdb"}, {"drive", "D:"}, {"outcome", outcome}};
        if (sense != nullptr) {
            e["sense"] = sense;
        }
        return e;
    };
    const std::vector<Event> events = {
        before,
        cdb("good", nullptr),
        cdb("check condition", "02/04/01"),
        cdb("good", nullptr),
        cdb("check condition", "02/04/01"),
        cdb("timeout", nullptr),
        {{"t", 9.0}, {"ev", "restart"}, {"flags", 2}, {"accepted", true}},
        {{"t", 9.0}, {"ev", "exit"}, {"code", 0}},
        after,
    };
    // The five command blocks are counted by outcome, with the sense shown beside check condition.
    // The restart and exit events fill the last two lines.
    EXPECT_EQ(SummaryOf(events),
              "Drive D:\n"
              "  before: NIMBRA DVD, revision NB1A, flash holds none of the package's images\n"
              "  after:  NIMBRA DVD, revision NB1D, flash holds image NB1D\n"
              "  command blocks: 5 (2 check condition 02/04/01, 2 good, 1 timeout)\n"
              "Restart: requested, accepted\n"
              "Exit code: 0\n");
    // The starting drive is told in the body as well as in the summary.
    EXPECT_NE(Body(events).find("drive D: is NIMBRA DVD, revision NB1A"), std::string::npos);

    // A run cut short: nothing recorded at the end, no restart.
    EXPECT_EQ(SummaryOf({before}),
              "Drive D:\n"
              "  before: NIMBRA DVD, revision NB1A, flash holds none of the package's images\n"
              "  after:  not recorded\n"
              "  command blocks: 0\n"
              "Restart: not requested\n"
              "Exit code: not recorded\n");
}

} // namespace
