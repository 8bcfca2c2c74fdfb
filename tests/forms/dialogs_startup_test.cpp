// The start-up refusals of the notebook OEM line (editions 1 and 9) and of Japanese builds:
// the program's own dialogs instead of message boxes.
#include "scenario.h"

namespace {

using scenario::json;

class StartUpDialogs : public scenario::Scenario {};

constexpr int kLanguage = 1;
constexpr int kAutoCloseMessages = 25;
constexpr int kUsePortIo = 20;

json Click(const char* className, const char* button) {
    return {{"window", {{"class", className}}}, {"click", button}};
}

struct InvalidUserCase {
    int edition;
    int language;
    int codePage;
    const char* caption;
    std::vector<std::string> labels; // the visible labels' texts
};

class InvalidUser : public scenario::Scenario, public ::testing::WithParamInterface<InvalidUserCase> {};

TEST_P(InvalidUser, UserWithoutRightsMeetsTheDialog) {
    const InvalidUserCase& c = GetParam();
    AddDemoDrive();
    machine.Users().administrator = false;
    machine.Windows().SetAnsiCodePage(c.codePage);
    SetEdition(c.edition);
    SetOption(kLanguage, static_cast<char>('0' + c.language));
    Operator(json::array({Click("TInvalidUser", "cmdOK")}));
    EXPECT_EQ(Run(), 0);
    const auto shown = Shown("TInvalidUser");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]["caption"], c.caption);
    std::vector<std::string> labels;
    for (const auto& control : shown[0]["controls"]) {
        if (control["name"] == "Label1" || control["name"] == "Label2") {
            labels.push_back(control["text"]);
        }
    }
    EXPECT_EQ(labels, c.labels);
    EXPECT_TRUE(BoxCaptions().empty());
    EXPECT_EQ(Shown("TOstrelMain").size(), 0u);
    EXPECT_EQ(Events("operator").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Builds, InvalidUser,
    ::testing::Values(
        InvalidUserCase{1,
                        0,
                        1252,
                        "Firmware Updater",
                        {"Logined by non-permission user .", "Please login again by administrator user."}},
        InvalidUserCase{9,
                        0,
                        1252,
                        "Firmware Updater",
                        {"Logined by non-permission user .", "Please login again by administrator user."}},
        // In Chinese the dialog bears the main window's title and one label.
        InvalidUserCase{9,
                        1,
                        950,
                        "NIMBRA ND-5480S Firmware Update NB1D",
                        {"存取遭拒 ! 您必須具有管理者權限才能更新光碟機韌體 !"}},
        // Japanese builds of other editions show it too.
        InvalidUserCase{0,
                        2,
                        932,
                        "ファームウェア　アップデータ",
                        {"制限ユーザーでログインしています。",
                         "このプログラムは管理者ユーザーでログインして\n実行してください。"}}),
    [](const auto& info) {
        return "Edition" + std::to_string(info.param.edition) + "Language" +
               std::to_string(info.param.language);
    });

// Its Japanese title is the auto-close caption of the refusal, so the dialog closes itself.
TEST_F(StartUpDialogs, JapaneseInvalidUserClosesItselfWithAutoClose) {
    AddDemoDrive();
    machine.Users().administrator = false;
    machine.Windows().SetAnsiCodePage(932);
    SetOption(kLanguage, '2');
    SetOption(kAutoCloseMessages, '1');
    Operator(json::array());
    EXPECT_EQ(Run(), 0);
    ASSERT_EQ(Shown("TInvalidUser").size(), 1u);
    EXPECT_TRUE(Events("operator").empty());
    EXPECT_GE(Ms(), 1500.0);
}

// The wait notice is up while the port-I/O engine is set up, and gone before what follows.
TEST_F(StartUpDialogs, PortEngineSetUpShowsTheWaitNotice) {
    AddDemoDrive();
    SetOption(kUsePortIo, '1');
    Operator(json::array({{{"window", {{"class", "#32770"}}}, {"click", "OK"}}}));
    Run();
    ASSERT_EQ(Shown("TShortMsg").size(), 1u);
    int shownAt = -1, hiddenAt = -1, boxAt = -1;
    const auto& events = machine.Log().Events();
    for (int i = 0; i < static_cast<int>(events.size()); ++i) {
        const auto& e = events[static_cast<std::size_t>(i)];
        if (e["ev"] == "window-show" && e["class"] == "TShortMsg") {
            shownAt = i;
        } else if (e["ev"] == "window-hide" && e["class"] == "TShortMsg" && e["destroyed"] == true) {
            hiddenAt = i;
        } else if (e["ev"] == "messagebox" && boxAt < 0) {
            boxAt = i;
        }
    }
    EXPECT_LT(shownAt, hiddenAt);
    EXPECT_LT(hiddenAt, boxAt); // the engine check's message comes after the notice is gone
}

struct NoDriveCase {
    int edition;
    int language;
    int codePage;
    bool silent;
    const char* label;
};

class NoProperDrive : public scenario::Scenario, public ::testing::WithParamInterface<NoDriveCase> {};

// Shown whatever the silent mode says.
TEST_P(NoProperDrive, NoSupportedDriveMeetsTheDialog) {
    const NoDriveCase& c = GetParam();
    AddDemoDrive("XX1A", "OTHER");
    machine.Windows().SetAnsiCodePage(c.codePage);
    SetEdition(c.edition);
    SetOption(kLanguage, static_cast<char>('0' + c.language));
    Operator(json::array({Click("TNoProperDrive", "cmdOK")}));
    EXPECT_EQ(Run(c.silent ? std::vector<std::string>{"/S"} : std::vector<std::string>{}), 0);
    const auto shown = Shown("TNoProperDrive");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]["controls"][1]["name"], "Label1");
    EXPECT_EQ(shown[0]["controls"][1]["text"], c.label);
    EXPECT_TRUE(BoxCaptions().empty());
    EXPECT_EQ(Shown("TOstrelMain").size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Builds, NoProperDrive,
    ::testing::Values(NoDriveCase{1, 0, 1252, false, "No supported drive detected."},
                      NoDriveCase{9, 0, 1252, true, "No supported drive detected."},
                      NoDriveCase{1, 2, 932, false, "このプログラムに対応したDVDドライプが見つかりません。"},
                      NoDriveCase{9, 1, 950, true, "您所使用的光碟機並不適用於這個韌體更新程式 !"}),
    [](const auto& info) {
        return "Edition" + std::to_string(info.param.edition) + "Language" +
               std::to_string(info.param.language) + (info.param.silent ? "Silent" : "");
    });

} // namespace
