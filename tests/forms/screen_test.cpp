// The program's answers to what the real screen does: its self-closing message leaves other
// programs' windows alone, and a close the main window does not offer (Alt+F4, the taskbar)
// ends the program as its Close button would.
#include "scenario.h"

namespace {

using scenario::json;

class Screen : public scenario::Scenario {};

constexpr int kCheckBatteryPower = 19;
constexpr int kAutoCloseMessages = 25;

json Accept() {
    return {{{"window", {{"class", "#32770"}, {"caption", {{"equals", "Warning"}}}}}, {"click", "Yes"}}};
}

TEST_F(Screen, SelfClosingMessageLeavesAnotherProgramsWarningAlone) {
    AddDemoDrive();
    SetOption(kCheckBatteryPower, '1');
    SetOption(kAutoCloseMessages, '1');
    machine.Facts().power.ACLineStatus = win::AC_LINE_OFFLINE;
    machine.Facts().power.BatteryFlag = win::BATTERY_FLAG_LOW;
    // Another program's topmost "Warning", found first by a search of the whole desktop.
    sim::OtherWindow other;
    other.caption = "Warning";
    other.topmost = true;
    other.process = 0x2000;
    const win::HWND theirs = machine.Windows().AddOtherWindow(other);
    EXPECT_EQ(Run(), 0); // no operator: the program's own warning must close itself
    EXPECT_TRUE(machine.Windows().IsWindow(theirs));
    ASSERT_EQ(Shown("TMessageForm").size(), 1u);
    const auto hidden = Events("window-hide");
    ASSERT_FALSE(hidden.empty());
    EXPECT_EQ(hidden.front()["class"], "TMessageForm");
    EXPECT_TRUE(Events("operator").empty());
}

struct MainClose {
    const char* what;
    json action;
    int edition;
    int exitCode;
};

class MainWindowClose : public scenario::Scenario, public ::testing::WithParamInterface<MainClose> {};

TEST_P(MainWindowClose, EndsTheProgramAsItsCloseButtonWould) {
    const MainClose& c = GetParam();
    AddDemoDrive();
    SetEdition(c.edition);
    json rule = c.action;
    rule["window"] = {{"class", "TOstrelMain"}};
    Operator({Accept()[0], rule});
    EXPECT_EQ(Run(), c.exitCode);
    ASSERT_EQ(Shown("TOstrelMain").size(), 1u);
    EXPECT_EQ(Shown("TOstrelMain")[0]["closeBox"], "disabled");
    const auto acts = Events("operator");
    ASSERT_EQ(acts.size(), 2u);
    EXPECT_EQ(acts[1]["window"], Shown("TOstrelMain")[0]["caption"]);
}

INSTANTIATE_TEST_SUITE_P(Ways, MainWindowClose,
                         ::testing::Values(MainClose{"AltF4", {{"key", "Alt+F4"}}, 0, 0},
                                           MainClose{"Taskbar", {{"taskbarClose", true}}, 0, 0},
                                           MainClose{"AltF4Edition8", {{"key", "Alt+F4"}}, 8, 259}),
                         [](const auto& info) { return std::string(info.param.what); });

} // namespace
