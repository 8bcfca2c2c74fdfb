// The restart dialogs as a user meets them: which button restarts, what Esc, Enter and the
// auto-close timer do, and the texts in three languages.
#include <functional>
#include <string>

#include "forms/Frmreboot.h"
#include "forms/Frmrebootlumo.h"
#include "forms/Frmrebootorvo.h"
#include "forms/dialog_fixture.h"
#include "sim/os/security.h"

namespace dialogs_test {
namespace {

using RestartDialogs = DialogTest;

class RestartRefused : public DialogTest {
protected:
    RestartRefused() : DialogTest(json{{"user", {{"restartRefused", true}}}}) {}
};

struct RestartDialog {
    const char* className;
    const char* restartButton;
    std::function<vcl::TForm*(vcl::TComponent* owner, int language)> make;
};

const RestartDialog kRestartDialogs[] = {
    {"TReboot", "cmdRebootNow",
     [](vcl::TComponent* owner, int language) {
         auto* d = new ostrel::TReboot(owner);
         d->SetLanguage(language);
         return d;
     }},
    {"TRebootLUMO", "cmdRebootLUMONow",
     [](vcl::TComponent* owner, int language) {
         auto* d = new ostrel::TRebootLUMO(owner);
         d->SetLanguage(language);
         return d;
     }},
    {"TfrmRestart", "cmdRebootNow",
     [](vcl::TComponent* owner, int) { return new ostrel::TfrmRestart(owner); }},
};

// A refused restart is silent: the dialog closes and nothing else appears.
TEST_F(RestartRefused, RestartButtonClosesQuietlyWhenTheRestartIsRefused) {
    for (const auto& dialog : kRestartDialogs) {
        SCOPED_TRACE(dialog.className);
        Script(json::array({On(dialog.className, {{"click", dialog.restartButton}})}));
        const auto shownBefore = Events("window-show").size();
        const auto restartsBefore = Events("restart").size();
        vcl::TForm* form = dialog.make(mainWindow, 0);
        EXPECT_EQ(form->ShowModal(), vcl::mrYes);
        form->Free();
        const auto restarts = Events("restart");
        ASSERT_EQ(restarts.size(), restartsBefore + 1);
        EXPECT_EQ(restarts.back()["accepted"], false);
        EXPECT_EQ(restarts.back()["flags"], 6);
        EXPECT_EQ(Events("window-show").size(), shownBefore + 1);
        EXPECT_TRUE(Events("messagebox").empty());
    }
}

TEST_F(RestartDialogs, KeysAndButtons) {
    // The dialogs are shown one after another in one session, which an accepted restart
    // would otherwise end.
    machine->Users().restartEndsSession = false;
    struct Case {
        const char* className;
        json rules;
        bool restart;
        bool ownedByTheApplication = false;
    } cases[] = {
        // Esc does nothing in any of them; the operator's next answer closes the dialog.
        {"TReboot", {{{"key", "Esc"}, {"once", true}}, {{"click", "cmdRebootLater"}}}, false},
        {"TRebootLUMO", {{{"key", "Esc"}, {"once", true}}, {{"click", "cmdRebootLUMONow"}}}, true},
        {"TfrmRestart", {{{"key", "Esc"}, {"once", true}}, {{"click", "cmdRebootNow"}}}, true},
        // "Later" holds the focus, so Enter presses it.
        {"TReboot", {{{"key", "Enter"}}}, false},
        {"TfrmRestart", {{{"key", "Enter"}}}, false},
        {"TRebootLUMO", {{{"key", "Enter"}}}, true},
        {"TReboot", {{{"click", "cmdRebootNow"}}}, true},
        // The restart dialog of editions 3 and 5 also closes by its close box, like "Later".
        {"TfrmRestart", {{{"close", true}}}, false},
        // Alt+F4 and the taskbar send the close command even without a close box: the dialog
        // closes and nobody restarts what the person did not choose. A dialog owned by the
        // main window has no taskbar button of its own; one the application owns has.
        {"TReboot", {{{"key", "Alt+F4"}}}, false},
        {"TRebootLUMO", {{{"key", "Alt+F4"}}}, false},
        {"TRebootLUMO", {{{"taskbarClose", true}}}, false, true},
        {"TfrmRestart", {{{"key", "Alt+F4"}}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.className) + " " + c.rules.dump());
        json rules = json::array();
        for (const auto& rule : c.rules) {
            rules.push_back(On(c.className, rule));
        }
        Script(rules);
        const auto operatorBefore = Events("operator").size();
        const auto restartsBefore = Events("restart").size();
        for (const auto& dialog : kRestartDialogs) {
            if (std::string(dialog.className) == c.className) {
                vcl::TForm* form = dialog.make(
                    c.ownedByTheApplication ? static_cast<vcl::TComponent*>(app.get()) : mainWindow, 0);
                form->ShowModal();
                form->Free();
            }
        }
        EXPECT_EQ(Events("operator").size() - operatorBefore, c.rules.size());
        EXPECT_EQ(Events("restart").size() - restartsBefore, c.restart ? 1u : 0u);
    }
    // Neither notebook nor standard restart dialog has a close box.
    EXPECT_EQ(Shown("TReboot")["closeBox"], "none");
    EXPECT_EQ(Shown("TRebootLUMO")["closeBox"], "none");
    EXPECT_EQ(Shown("TRebootLUMO")["topmost"], true);
    EXPECT_EQ(Shown("TfrmRestart")["closeBox"], "enabled");
}

// The main window's auto-close looks for "Reboot Warning": only the English dialog bears it.
TEST_F(RestartDialogs, AutoCloseFindsTheRestartQuestionOnlyInEnglish) {
    struct Case {
        int language;
        int codePage;
        const char* caption;
        bool closedByTimer;
    } cases[] = {
        {0, 1252, "Reboot Warning", true}, {1, 950, "重新啟動警告", false}, {2, 932, "再起動警告", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        machine->Windows().SetAnsiCodePage(c.codePage);
        Script(json::array({On("TReboot", {{"click", "cmdRebootLater"}})}));
        const auto operatorBefore = Events("operator").size();
        AutoClose autoClose(app.get(), "Reboot Warning");
        auto* dialog = new ostrel::TReboot(mainWindow);
        dialog->SetLanguage(c.language);
        dialog->ShowModal();
        dialog->Free();
        EXPECT_EQ(Shown("TReboot")["caption"], c.caption);
        EXPECT_EQ(autoClose.found, c.closedByTimer);
        // Without the timer the user had to answer.
        EXPECT_EQ(Events("operator").size() - operatorBefore, c.closedByTimer ? 0u : 1u);
    }
    EXPECT_TRUE(Events("restart").empty());
}

TEST_F(RestartDialogs, TextsInThreeLanguages) {
    struct Case {
        int language;
        int codePage;
        const char* className;
        std::vector<std::pair<std::string, std::string>> texts; // control name -> text
    } cases[] = {
        {0,
         1252,
         "TReboot",
         {{"Label1", "Your computer needs to be rebooted."},
          {"Label2", "A reboot is necessary, and that all data should be saved."},
          {"cmdRebootLater", "Later"},
          {"cmdRebootNow", "Now"}}},
        {1,
         950,
         "TReboot",
         {{"Label1", "您的電腦必須重新啟動 !"},
          {"Label2", "      您需要重新啟動電腦,請先儲存目前所有的資料!"},
          {"cmdRebootLater", "稍後"},
          {"cmdRebootNow", "立即"}}},
        // The Japanese variant keeps the designed English second line, spelling and all.
        {2,
         932,
         "TReboot",
         {{"Label1", "システムを再起動する必要があります。 !"},
          {"Label2", "A reboot is necesarry, and that all data should be saved. "},
          {"cmdRebootLater", "あとで"},
          {"cmdRebootNow", "いま"}}},
        {0,
         1252,
         "TRebootLUMO",
         {{"Label1", "The firmware has been successfully updated."},
          {"Label2", "Please restart your computer to complete the installation."},
          {"cmdRebootLUMONow", "Reboot"}}},
        {1,
         950,
         "TRebootLUMO",
         {{"Label1", "韌體更新已經完全成功 !"},
          {"Label2", "新的韌體在重新啟動之後才能正常運作.\n請關閉視窗作業系統並重新啟動."},
          {"cmdRebootLUMONow", "重新啟動"}}},
        {2,
         932,
         "TRebootLUMO",
         {{"Label1", "ファームウェアのアップデートは、正常に終了しました。"},
          {"Label2", "更新された内容は、コンピュータの再起動後有効になります。\n"
                     "Windowsを終了し、コンピュータを再起動してください。"},
          {"cmdRebootLUMONow", "再起動"}}},
        // One language only, whatever the build's.
        {2,
         932,
         "TfrmRestart",
         {{"Label1", "Your computer needs to restart for\rchanges to take effect.  Restart now?"},
          {"cmdRebootLater", "&Later"},
          {"cmdRebootNow", "&Restart"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.className) + " language " + std::to_string(c.language));
        machine->Windows().SetAnsiCodePage(c.codePage);
        for (const auto& dialog : kRestartDialogs) {
            if (std::string(dialog.className) == c.className) {
                vcl::TForm* form = dialog.make(mainWindow, c.language);
                form->Show();
                app->ProcessMessages();
                const Fields shown = Shown(c.className);
                for (const auto& [name, text] : c.texts) {
                    EXPECT_EQ(Control(shown, name)["text"], text) << name;
                }
                if (c.language == 2 && std::string(c.className) != "TfrmRestart") {
                    for (auto* component : form->Components()) {
                        if (component->Name() == "Label1") {
                            const auto& font = FontOf(*dynamic_cast<vcl::TControl*>(component));
                            EXPECT_STREQ(font.lfFaceName, "MS Gothic");
                            EXPECT_EQ(font.lfHeight, -12);
                            EXPECT_EQ(font.lfCharSet, win::SHIFTJIS_CHARSET);
                        }
                    }
                }
                form->Free();
            }
        }
    }
}

} // namespace
} // namespace dialogs_test
