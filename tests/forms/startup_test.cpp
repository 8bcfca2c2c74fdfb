// Start-up of the real program on a simulated PC: the stops, their messages and exit
// codes, the notices per edition, silent start, and the drive shown in the main window.
#include <stdexcept>

#include "scenario.h"
#include "sim/kernel/mtk_kernel_driver.h"
#include "sim/os/files.h"
#include "vcl/forms.h"

namespace {

using scenario::CloseMainWindow;
using scenario::json;
using scenario::kAccessDenied;

class StartUp : public scenario::Scenario {};

constexpr int kCheckBatteryPower = 19;
constexpr int kImageCount = 10;
constexpr int kUseMtkDriver = 11;
constexpr int kUsePortIo = 20;
constexpr int kNoticeLevel = 9;
constexpr int kAutoCloseMessages = 25;
constexpr int kMessagesInSilentMode = 27;
constexpr int kSkipAdminCheck = 22;
constexpr int kLanguage = 1;

json Accept() {
    return {{{"window", {{"class", "#32770"}, {"caption", {{"equals", "Warning"}}}}}, {"click", "Yes"}}};
}

json Then(json first, const json& more) {
    for (const auto& rule : more) {
        first.push_back(rule);
    }
    return first;
}

TEST_F(StartUp, DemoDriveIsListedWithItsRevisions) {
    AddDemoDrive("NB1A");
    Operator(Then(Accept(), CloseMainWindow()));
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(MainControl("cboDrives")["items"], json::array({" 1-0-0-0 D:NIMBRA  DVD-RW ND-5480S  NB1A"}));
    EXPECT_EQ(MainControl("lblOldFW")["text"], "NB1A");
    EXPECT_EQ(MainControl("lblNewFW")["text"], "NB1D");
    EXPECT_EQ(MainControl("lblUpdateMsg")["text"], "It will be updated from");
    EXPECT_EQ(MainControl("cmdUpdate")["text"], "Update");
    EXPECT_EQ(Shown("TOstrelMain").at(0)["caption"], "NIMBRA ND-5480S Firmware Update NB1D");
    EXPECT_EQ(Shown("TOstrelMain").at(0)["closeBox"], "disabled"); // Close left the system menu
}

// Picking a drive the package does not support refuses it in maroon, hides the revisions and
// disables Update, whose glyph turns to its disabled image; picking the supported drive again
// brings back the black text, the revisions and the first glyph.
TEST_F(StartUp, UnsupportedRowIsRefusedAndTheSupportedRowRestored) {
    AddDemoDrive("NB1A");
    sim::DriveSetup other = DemoDrive();
    other.letter = 'E';
    other.address = {1, 0, 1, 0};
    other.model.product = "CD-ROM CR-48";
    sim::AddDrive(machine, other);
    const auto pick = [](int row) {
        return json{
            {"window", {{"class", "TOstrelMain"}}}, {"select", "cboDrives"}, {"row", row}, {"once", true}};
    };
    Operator(Then(Accept(), Then(json::array({pick(1), pick(0)}), CloseMainWindow())));
    EXPECT_EQ(Run(), 0);
    const std::string glyph = MainControl("cmdUpdate").value("picture", "");
    EXPECT_EQ(glyph.substr(0, 6), "16x16 ") << "Update shows a glyph from the start";
    std::vector<std::string> seen; // what changed on the main window, in order
    std::string disabledGlyph;
    for (const auto& e : Events("control")) {
        for (const char* what : {"text", "color", "visible", "enabled", "picture"}) {
            if (!e.contains(what) || e["control"] == "cboDrives") {
                continue;
            }
            std::string value = e[what].dump();
            if (std::string(what) == "picture") {
                value = e[what] == glyph ? "first" : "other";
                disabledGlyph = e[what] != glyph ? e[what].get<std::string>() : disabledGlyph;
            }
            seen.push_back(e["control"].get<std::string>() + " " + what + " " + value);
        }
    }
    const std::vector<std::string> expected = {
        "cmdUpdate enabled false",
        "cmdUpdate picture other",
        "lblNewFW visible false",
        "lblOldFW visible false",
        "lblTo visible false",
        "lblUpdateMsg color \"#800000\"",
        "lblUpdateMsg text \"This drive is not allowed to be updated.\"",
        "cmdUpdate enabled true",
        "cmdUpdate picture first",
        "lblNewFW visible true",
        "lblOldFW visible true",
        "lblTo visible true",
        "lblUpdateMsg color \"#000000\"",
        "lblUpdateMsg text \"It will be updated from\"",
    };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(disabledGlyph.substr(0, 6), "16x16 ") << "the disabled glyph is the same size";
    EXPECT_EQ(MainControl("lblOldFW")["text"], "NB1A");
    EXPECT_EQ(MainControl("lblNewFW")["text"], "NB1D");
}

// The battery check stops on mains off line with the flag exactly low or critical (an
// equality, so low and charging goes on), with a warning answered by Enter.
struct BatteryCase {
    const char* name;
    win::BYTE acLine;
    win::BYTE flag;
    bool stops;
};

class BatteryCheck : public StartUp, public ::testing::WithParamInterface<BatteryCase> {};

TEST_P(BatteryCheck, StopsOnlyOnALowOrCriticalBatteryOffLine) {
    AddDemoDrive();
    SetOption(kCheckBatteryPower, '1');
    machine.Facts().power.ACLineStatus = GetParam().acLine;
    machine.Facts().power.BatteryFlag = GetParam().flag;
    Operator(Then({{{"window", {{"class", "TMessageForm"}}}, {"key", "Enter"}}},
                  Then(Accept(), CloseMainWindow())));
    EXPECT_EQ(Run(), 0);
    const bool stops = GetParam().stops;
    ASSERT_EQ(Shown("TMessageForm").size(), stops ? 1u : 0u);
    if (stops) {
        EXPECT_EQ(Shown("TMessageForm")[0]["caption"], "Warning");
    }
    EXPECT_EQ(Shown("TOstrelMain").size(), stops ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Power, BatteryCheck,
    ::testing::Values(BatteryCase{"LowOffLine", win::AC_LINE_OFFLINE, win::BATTERY_FLAG_LOW, true},
                      BatteryCase{"CriticalOffLine", win::AC_LINE_OFFLINE, win::BATTERY_FLAG_CRITICAL, true},
                      BatteryCase{"LowAndChargingOffLine", win::AC_LINE_OFFLINE,
                                  win::BATTERY_FLAG_LOW | win::BATTERY_FLAG_CHARGING, false},
                      BatteryCase{"CriticalOnMains", win::AC_LINE_ONLINE, win::BATTERY_FLAG_CRITICAL, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartUp, SilentRunOnALowBatteryStopsWithoutWaitingForAClick) {
    AddDemoDrive();
    SetOption(kCheckBatteryPower, '1');
    machine.Facts().power.ACLineStatus = win::AC_LINE_OFFLINE;
    machine.Facts().power.BatteryFlag = win::BATTERY_FLAG_CRITICAL;
    // No operator: a window waiting for a user would end the run with an error.
    EXPECT_EQ(Run({"/s"}), 0);
    EXPECT_TRUE(Events("window-show").empty());
    EXPECT_TRUE(BoxCaptions().empty());
}

TEST_F(StartUp, NoFirmwareStopsWithTheErrorDialog) {
    AddDemoDrive();
    SetOption(kImageCount, '0');
    Operator({{{"window", {{"class", "TMessageForm"}}}, {"click", "OK"}}});
    EXPECT_EQ(Run(), 0);
    ASSERT_EQ(Shown("TMessageForm").size(), 1u);
    EXPECT_EQ(Shown("TMessageForm")[0]["caption"], "Error");
    EXPECT_NE(Shown("TMessageForm")[0].dump().find("No F/W in executable !"), std::string::npos);
}

// The kernel-driver engine installs its driver and looks at the eight IDE positions: a
// drive reached only through the system (no IDE position) is not among what it finds, and
// the build stops as one without a supported drive.
TEST_F(StartUp, KernelDriverBuildFindsNoDriveOffTheIdePositions) {
    AddDemoDrive();
    sim::DefineMtkDriver(machine);
    SetOption(kUseMtkDriver, '1');
    Operator({{{"window", {{"class", "#32770"}}}, {"click", "OK"}}});
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(BoxCaptions(), std::vector<std::string>{"Error"});
    EXPECT_EQ(Events("messagebox").at(0)["text"].get<std::string>().rfind("No matched drive detected !", 0),
              0u);
    EXPECT_EQ(Shown("TOstrelMain").size(), 0u);
    EXPECT_EQ(Events("service-start").size(), 1u) << "the driver was installed and started";
}

// The port-I/O engine is built behind its notice and scans the IDE ports: a drive reached
// only through the system (no IDE channel) is not among what it finds.
TEST_F(StartUp, PortIoBuildScansThePortsAndFindsNoDriveOffThem) {
    AddDemoDrive();
    SetOption(kUsePortIo, '1');
    Operator({{{"window", {{"class", "#32770"}}}, {"click", "OK"}}});
    EXPECT_EQ(Run(), 0);
    ASSERT_EQ(Shown("TShortMsg").size(), 1u);
    EXPECT_NE(Shown("TShortMsg")[0].dump().find("Creating service and scanning port, please wait ..."),
              std::string::npos);
    EXPECT_EQ(BoxCaptions(), std::vector<std::string>{"Error"});
    EXPECT_EQ(Events("messagebox").at(0)["text"].get<std::string>().rfind("No matched drive detected !", 0),
              0u);
    EXPECT_EQ(Shown("TOstrelMain").size(), 0u);
}

// On 64-bit Windows the port-I/O and kernel-driver engines are unavailable (their 32-bit
// drivers cannot load there): the device-failed stop as in a build without their files,
// with nothing installed or written (no file, key, value or service, and no attempt to start
// one), and the start-up exit code of editions 8 and 10 (not the no-drive code).
class On64BitWindows : public StartUp, public ::testing::WithParamInterface<int> {};

TEST_P(On64BitWindows, PortAndDriverEnginesStopBeforeInstallingAnything) {
    machine.Facts().wow64 = true;
    machine.Files().AddDirectory("C:\\WINDOWS\\SysWOW64\\drivers");
    AddDemoDrive();
    sim::DefineMtkDriver(machine);
    SetOption(GetParam(), '1');
    SetEdition(8);
    Operator({{{"window", {{"class", "#32770"}}}, {"click", "OK"}}});
    EXPECT_EQ(Run(), 259);
    EXPECT_EQ(BoxCaptions(), std::vector<std::string>{"Error ..."});
    EXPECT_EQ(Events("messagebox").at(0)["text"], "Device object initialize failed !");
    EXPECT_EQ(Shown("TOstrelMain").size(), 0u);
    for (const char* change : {"file-create", "file-copy", "dir-create", "reg-create-key", "reg-set",
                               "service-create", "service-start", "service-delete"}) {
        EXPECT_TRUE(Events(change).empty()) << change;
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, On64BitWindows, ::testing::Values(kUseMtkDriver, kUsePortIo),
                         [](const auto& info) {
                             return info.param == kUseMtkDriver ? "KernelDriver" : "PortIo";
                         });

TEST_F(StartUp, UserWithoutRightsIsRefusedUnlessTheCheckIsSkipped) {
    AddDemoDrive();
    machine.Users().administrator = false;
    Operator({{{"window", {{"class", "#32770"}}}, {"click", "OK"}}});
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(BoxCaptions(), std::vector<std::string>{"Error ..."});
    EXPECT_EQ(Events("messagebox").at(0)["text"], kAccessDenied);
    EXPECT_EQ(Shown("TOstrelMain").size(), 0u);
}

TEST_F(StartUp, SkipAdminCheckLetsAUserWithoutRightsIn) {
    AddDemoDrive();
    machine.Users().administrator = false;
    SetOption(kSkipAdminCheck, '1');
    Operator(Then(Accept(), CloseMainWindow()));
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Shown("TOstrelMain").size(), 1u);
}

struct NoDriveCase {
    int edition;
    bool message;
    int exitCode;
};

class NoSupportedDrive : public StartUp, public ::testing::WithParamInterface<NoDriveCase> {};

TEST_P(NoSupportedDrive, StopsWithTheEditionsMessageAndExitCode) {
    const NoDriveCase c = GetParam();
    AddDemoDrive("XX1A", "OTHER");
    SetEdition(c.edition);
    Operator({{{"window", {{"class", "#32770"}}}, {"click", "OK"}}});
    EXPECT_EQ(Run(), c.exitCode);
    if (c.message) {
        ASSERT_EQ(BoxCaptions(), std::vector<std::string>{"Error"});
        EXPECT_EQ(Events("messagebox")[0]["text"],
                  "No matched drive detected !\nThis utility is only for NIMBRA DVD-RW ND-5480S drive.\n\n"
                  "Detected drives :\n 1-0-0-0 D:OTHER   DVD-RW ND-5480S  XX1A\n");
    } else {
        EXPECT_TRUE(BoxCaptions().empty());
    }
    EXPECT_EQ(Shown("TOstrelMain").size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Editions, NoSupportedDrive,
                         ::testing::Values(NoDriveCase{0, true, 0}, NoDriveCase{3, true, 0},
                                           NoDriveCase{8, true, 258}, NoDriveCase{10, true, 258},
                                           NoDriveCase{4, false, 0}, NoDriveCase{6, false, 0},
                                           NoDriveCase{42, false, 0}),
                         [](const auto& info) { return "Edition" + std::to_string(info.param.edition); });

TEST_F(StartUp, NoticeAnsweredNoStopsWithoutAnotherMessage) {
    AddDemoDrive();
    Operator({{{"window", {{"caption", {{"equals", "Warning"}}}}}, {"click", "No"}}});
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(BoxCaptions(), std::vector<std::string>{"Warning"});
    EXPECT_EQ(Shown("TOstrelMain").size(), 0u);
}

TEST_F(StartUp, NoticeLevelsAndEditions) {
    struct Case {
        int edition;
        char level;
        const char* expectText; // null: no notice
        int style;
    } cases[] = {
        {0, '0', nullptr, 0},
        {0, '2', "3> Don't remove the adapter", win::MB_YESNO},
        {4, '1', nullptr, 0},
        {9, '1', nullptr, 0},
        {1, '3', "Before updating the firmware, please make sure to:", win::MB_OKCANCEL},
    };
    for (const auto& c : cases) {
        scenario::Scenario::SetOptions(scenario::kDemoOptions);
        SetOption(kNoticeLevel, c.level);
        SetEdition(c.edition);
        sim::Machine local;
        local.PowerOn();
        sim::AddDrive(local, DemoDrive());
        local.Windows().SetOperator(sim::ScriptedOperator::FromJson(
            {{"rules",
              {{{"window", {{"class", "#32770"}}}, {"click", "Yes"}},
               {{"window", {{"class", "#32770"}}}, {"click", "OK"}},
               {{"window", {{"class", "TOstrelMain"}}}, {"click", "cmdClose"}}}}},
            "notice"));
        ostrel::OstrelProgram({});
        const auto boxes = local.Log().OfKind("messagebox");
        if (c.expectText == nullptr) {
            EXPECT_TRUE(boxes.empty()) << "edition " << c.edition << " level " << c.level;
        } else {
            ASSERT_EQ(boxes.size(), 1u) << "edition " << c.edition;
            EXPECT_NE(boxes[0]["text"].get<std::string>().find(c.expectText), std::string::npos);
            EXPECT_EQ(boxes[0]["style"].get<int>() & 0x0F, c.style);
            EXPECT_TRUE(boxes[0]["style"].get<int>() & win::MB_TOPMOST);
        }
    }
}

TEST_F(StartUp, SelfClosingNoticeClosesAfterOneAndAHalfSecondsAndStartUpGoesOn) {
    AddDemoDrive();
    SetOption(kAutoCloseMessages, '1');
    Operator(CloseMainWindow());
    EXPECT_EQ(Run(), 0);
    const auto boxes = Events("messagebox");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]["style"].get<int>() & 0x0F, win::MB_OK);
    EXPECT_EQ(boxes[0]["by"], "close");
    EXPECT_EQ(Shown("TOstrelMain").size(), 1u);
    const auto shown = Events("window-show");
    EXPECT_NEAR(boxes[0]["t"].get<double>() - shown.at(0)["t"].get<double>(), 1500.0, 1.0);
}

// The stop dialogs of editions 1 and 9 close by themselves with AutoCloseMessages: no
// operator answers them.
struct SelfClosingCase {
    const char* name;
    int edition;
    bool supportedDrive; // false: the drive is not the build's
    bool administrator;
    std::vector<std::string> arguments;
    const char* dialogClass;
};

void PrintTo(const SelfClosingCase& c, std::ostream* os) {
    *os << c.name;
}

class SelfClosingStop : public StartUp, public ::testing::WithParamInterface<SelfClosingCase> {};

TEST_P(SelfClosingStop, DialogClosesAfterOneAndAHalfSeconds) {
    const SelfClosingCase c = GetParam();
    c.supportedDrive ? AddDemoDrive() : AddDemoDrive("XX1A", "OTHER");
    SetEdition(c.edition);
    SetOption(kAutoCloseMessages, '1');
    machine.Users().administrator = c.administrator;
    EXPECT_EQ(Run(c.arguments), 0);
    const auto shown = Shown(c.dialogClass);
    ASSERT_EQ(shown.size(), 1u);
    std::vector<json> hidden;
    for (const auto& e : Events("window-hide")) {
        if (e["class"] == c.dialogClass) {
            hidden.push_back(e);
        }
    }
    ASSERT_FALSE(hidden.empty());
    EXPECT_NEAR(hidden[0]["t"].get<double>() - shown[0]["t"].get<double>(), 1500.0, 1.0);
    EXPECT_TRUE(Shown("TOstrelMain").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Stops, SelfClosingStop,
    ::testing::Values(SelfClosingCase{"SilentEdition1NoDrive", 1, false, true, {"/S"}, "TNoProperDrive"},
                      SelfClosingCase{"Edition9NoDrive", 9, false, true, {}, "TNoProperDrive"},
                      SelfClosingCase{"Edition9NoRights", 9, true, false, {}, "TInvalidUser"}),
    [](const auto& info) { return std::string(info.param.name); });

// An unattended run of a Japanese build that may not go on (no administrator): its stop
// dialog closes by itself whatever the system's code page. On a Traditional Chinese system
// the dialog's Shift-JIS title does not come back as it was set (the system keeps window
// texts in Unicode, through its own code page), so a search that compared the bytes read
// back with the title would never find the dialog, and the run would wait for ever.
class UnattendedJapaneseStop : public StartUp, public ::testing::WithParamInterface<int> {};

TEST_P(UnattendedJapaneseStop, DialogClosesItselfWhateverTheSystemsCodePage) {
    AddDemoDrive();
    SetOption(kLanguage, '2');
    SetOption(kAutoCloseMessages, '1');
    SetOption(kMessagesInSilentMode, '1');
    machine.Users().administrator = false;
    machine.Windows().SetAnsiCodePage(GetParam());
    int code = -1;
    EXPECT_NO_THROW(code = Run({"/S"})); // no operator: only the program itself closes the dialog
    EXPECT_EQ(code, 0);
    const auto shown = Shown("TInvalidUser");
    ASSERT_EQ(shown.size(), 1u);
    std::vector<json> hidden;
    for (const auto& e : Events("window-hide")) {
        if (e["class"] == "TInvalidUser") {
            hidden.push_back(e);
        }
    }
    ASSERT_FALSE(hidden.empty());
    EXPECT_NEAR(hidden[0]["t"].get<double>() - shown[0]["t"].get<double>(), 1500.0, 1.0);
}

INSTANTIATE_TEST_SUITE_P(SystemCodePages, UnattendedJapaneseStop, ::testing::Values(950, 932, 1252),
                         [](const auto& info) { return "CodePage" + std::to_string(info.param); });

// A machine whose CloseHandle throws for a drive handle once the program is quitting.
class FailingReleaseMachine : public sim::Machine {
public:
    win::HANDLE CreateFileA(win::LPCSTR name, win::DWORD access, win::DWORD shareMode,
                            win::SECURITY_ATTRIBUTES* attributes, win::DWORD disposition, win::DWORD flags,
                            win::HANDLE templateFile) override {
        win::HANDLE handle =
            Machine::CreateFileA(name, access, shareMode, attributes, disposition, flags, templateFile);
        if (std::string(name) == "\\\\.\\D:") {
            drive = handle;
        }
        return handle;
    }
    win::BOOL CloseHandle(win::HANDLE handle) override {
        if (handle == drive && vcl::Application != nullptr && vcl::Application->Terminated()) {
            thrown = true;
            throw std::runtime_error("the drive's handle cannot be closed");
        }
        return Machine::CloseHandle(handle);
    }

    win::HANDLE drive = nullptr;
    bool thrown = false;
};

TEST_F(StartUp, ReleaseThatThrowsOnQuittingDoesNotEndTheProgram) {
    FailingReleaseMachine local;
    local.PowerOn();
    sim::AddDrive(local, DemoDrive());
    local.Windows().SetOperator(
        sim::ScriptedOperator::FromJson({{"rules", Then(Accept(), CloseMainWindow())}}, "quit"));
    EXPECT_EQ(ostrel::OstrelProgram({}), 0);
    EXPECT_TRUE(local.thrown) << "the drive was still open when the main window let go of it";
}

TEST_F(StartUp, SilentStartWithoutASupportedDriveShowsNothing) {
    AddDemoDrive("XX1A", "OTHER");
    SetEdition(8);
    // No supported drive in silent mode: nothing shown, exit code 258.
    EXPECT_EQ(Run({"/s"}), 258);
    EXPECT_TRUE(BoxCaptions().empty());
    EXPECT_TRUE(Events("window-show").empty());
}

TEST_F(StartUp, SilentStartNeverShowsTheMainWindow) {
    AddDemoDrive();
    // The notice is still asked in silent mode; then the update starts unseen.
    Operator(Accept());
    EXPECT_EQ(Run({"/S"}), 0);
    EXPECT_EQ(BoxCaptions(), std::vector<std::string>{"Warning"});
    EXPECT_TRUE(Shown("TOstrelMain").empty());
}

TEST_F(StartUp, SilentStartWithMessagesInSilentModeShowsTheStopMessage) {
    AddDemoDrive("XX1A", "OTHER");
    SetEdition(8);
    SetOption(kMessagesInSilentMode, '1');
    Operator({{{"window", {{"class", "#32770"}}}, {"click", "OK"}}});
    EXPECT_EQ(Run({"/S"}), 258);
    EXPECT_EQ(BoxCaptions(), std::vector<std::string>{"Error"});
}

// A refused command line stops start-up where it is read: no notice is shown (a silent
// run would take the pending quit for its answer) and nothing is sent to the drive's flash.
class RefusedCommandLine : public scenario::Scenario,
                           public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(RefusedCommandLine, StopsStartUp) {
    AddDemoDrive();
    machine.Files().AddFile("C:\\FW\\short.bin", std::vector<std::uint8_t>(100 * 1024, 0x00));
    Operator(Then(Accept(), CloseMainWindow()));
    EXPECT_EQ(Run(GetParam()), 0);
    EXPECT_TRUE(Shown("TOstrelMain").empty());
    EXPECT_TRUE(BoxCaptions().empty()) << "no notice after a refused command line";
    for (const auto& command : Events("cdb")) {
        EXPECT_NE(command["cdb"].get<std::string>().substr(0, 2), "3B") << "nothing is written";
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, RefusedCommandLine,
                         ::testing::Values(std::vector<std::string>{"no-such-file.bin"},
                                           std::vector<std::string>{"/S", "no-such-file.bin"},
                                           std::vector<std::string>{"/S", "C:\\FW\\short.bin"}));

TEST_F(StartUp, EditionThreeShowsStartAndRefusesTheSameFirmware) {
    AddDemoDrive("NB1D");
    SetEdition(3);
    Operator(Then(Accept(), CloseMainWindow()));
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(MainControl("cmdUpdate")["text"], "Start");
    EXPECT_EQ(MainControl("lblUpdateMsg")["text"],
              "This drive already has the latest firmware and does not need to be updated.");
    EXPECT_TRUE(MainControl("lblOldFW").is_null()) << "hidden";
    EXPECT_TRUE(MainControl("lblNewFW").is_null()) << "hidden";
}

TEST_F(StartUp, EditionEightStartsWithExitCode259) {
    AddDemoDrive();
    SetEdition(8);
    Operator(Then(Accept(), CloseMainWindow()));
    EXPECT_EQ(Run(), 259);
}

// A build's texts as a person reads them on a machine of its code page, and a Japanese build
// on a Western machine: the system converts its Shift-JIS bytes with code page 1252.
struct LanguageCase {
    const char* name;
    char language;
    int codePage;
    const char* label1;
    const char* update;
};

class Languages : public StartUp, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(Languages, CaptionsReadAsTheMachineConvertsThem) {
    const LanguageCase& c = GetParam();
    AddDemoDrive();
    SetOption(kLanguage, c.language);
    machine.Windows().SetAnsiCodePage(c.codePage);
    Operator(Then({{{"window", {{"class", "#32770"}}}, {"click", "Yes"}}}, CloseMainWindow()));
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(MainControl("Label1")["text"], c.label1);
    EXPECT_EQ(MainControl("cmdUpdate")["text"], c.update);
    if (c.language == '2') {
        EXPECT_EQ(MainControl("Label1")["text_hex"],
                  "91CE8FDB836883898343837582F0914991F082B582C489BA82B382A28142");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Builds, Languages,
    ::testing::Values(LanguageCase{"Japanese", '2', 932, "対象ドライブを選択して下さい。", "アップデート"},
                      LanguageCase{"Chinese", '1', 950, "請選擇您要更新的光碟機", "更新"},
                      LanguageCase{"JapaneseOnWestern", '2', 1252, "‘Î\uFFFDÛƒhƒ‰ƒCƒu‚ð‘I‘ð‚µ‚Ä‰º‚³‚¢\uFFFDB",
                                   "ƒAƒbƒvƒf\uFFFD[ƒg"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartUp, NonDigitOptionIsShownByTheExceptionDisplay) {
    AddDemoDrive();
    SetOption(3, 'x');
    Operator({{{"window", {{"class", "#32770"}}}, {"click", "OK"}}});
    EXPECT_EQ(Run(), ostrel::kExitStartFailed);
    ASSERT_EQ(Events("messagebox").size(), 1u);
    EXPECT_EQ(Events("messagebox")[0]["caption"], "Ostrel");
    EXPECT_EQ(Events("messagebox")[0]["text"], "'x' is not a valid integer value.");
}

} // namespace
