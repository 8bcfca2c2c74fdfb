// The message dialogs as a user meets them: answers through the caller's byte, closing
// without a button, keys, and the three languages.
#include <functional>
#include <memory>
#include <string>

#include "forms/Frmejectdisc.h"
#include "forms/Frminvaliduser.h"
#include "forms/Frmmostupdate.h"
#include "forms/Frmnoproperdrive.h"
#include "forms/Frmshortmsg.h"
#include "forms/Frmshowmsg.h"
#include "forms/Frmupdatecfm.h"
#include "forms/Frmwarningorvo.h"
#include "forms/dialog_fixture.h"
#include "package/texts.h"

namespace dialogs_test {
namespace {

using MessageDialogs = DialogTest;

// Each answer dialog, made, given its answer byte and shown modally.
struct AnswerDialog {
    // The class name, which also selects the operator's rule.
    const char* className;
    // The button that should write 1.
    const char* positive;
    // The button that should write 0.
    const char* negative;
    // Makes the dialog with its owner and the address it writes the answer to; TfrmWarning's maker
    // sets no language.
    std::function<vcl::TForm*(vcl::TComponent* owner, bool* answer)> make;
};

const AnswerDialog kAnswerDialogs[] = {
    {"TShowMsg", "cmdYes", "cmdNo",
     [](vcl::TComponent* owner, bool* answer) {
         auto* d = new ostrel::TShowMsg(owner);
         d->SetAnswerTarget(answer);
         d->SetLanguage(0, 0);
         return d;
     }},
    {"TEjectDisc", "cmdOK", "cmdCancel",
     [](vcl::TComponent* owner, bool* answer) {
         auto* d = new ostrel::TEjectDisc(owner);
         d->SetAnswerTarget(answer);
         d->SetLanguage(0);
         return d;
     }},
    {"TfrmWarning", "cmdOK", "cmdCancel",
     [](vcl::TComponent* owner, bool* answer) {
         auto* d = new ostrel::TfrmWarning(owner);
         d->SetAnswerTarget(answer);
         return d;
     }},
    {"TUpdateCfm", "cmdOK", "cmdCancel",
     [](vcl::TComponent* owner, bool* answer) {
         auto* d = new ostrel::TUpdateCfm(owner);
         d->SetAnswerTarget(answer);
         d->SetLanguage(0);
         return d;
     }},
};

TEST_F(MessageDialogs, ButtonsWriteTheAnswerAndOtherClosingKeepsThePreset) {
    // Each dialog runs all four cases, one after another on the same machine.
    for (const auto& dialog : kAnswerDialogs) {
        SCOPED_TRACE(dialog.className);
        // Each preset is the opposite of what a button writes, so a missing write shows.
        struct Case {
            json action;
            bool preset;
            bool expected;
        } cases[] = {
            {{{"click", dialog.positive}}, false, true},
            {{{"click", dialog.negative}}, true, false},
            {{{"wait", 5000}}, true, true}, // the auto-close timer closes it
            {{{"wait", 5000}}, false, false},
        };
        // The two wait cases differ only in preset, so the answer must come out equal to whichever
        // preset was set.
        for (const auto& c : cases) {
            SCOPED_TRACE(c.action.dump() + (c.preset ? " preset 1" : " preset 0"));
            // Replaces the operator's rules for this case only.
            Script(json::array({On(dialog.className, c.action)}));
            // The dialog gets this local's address, which stays valid through ShowModal and Free.
            bool answer = c.preset;
            vcl::TForm* form = dialog.make(mainWindow, &answer);
            // The operator waits for a steady screen, so only the waiting cases arm the
            // timer; it looks for the dialog by the caption it shows.
            std::unique_ptr<AutoClose> autoClose;
            if (c.action.contains("wait")) {
                // The timer is owned by the application; its caption is read after make, so it is
                // the one SetLanguage set.
                autoClose = std::make_unique<AutoClose>(app.get(), form->Caption());
            }
            // Returns once the dialog closes, by a click or by the timer's WM_CLOSE.
            form->ShowModal();
            form->Free();
            EXPECT_EQ(answer, c.expected);
            if (autoClose) {
                EXPECT_TRUE(autoClose->found) << "the timer did not find the dialog by its caption";
            }
            // After Free, no window of that class may remain.
            EXPECT_EQ(win::FindWindowA(dialog.className, nullptr), nullptr);
        }
    }
}

// Clicked buttons close before the timer: a click case leaves the timer with nothing to find.
TEST_F(MessageDialogs, CloseBoxKeepsThePresetAndAnUnsetTargetIsNotWritten) {
    // Each dialog is shown twice: first with a target preset to 1, then with no target.
    for (const auto& dialog : kAnswerDialogs) {
        SCOPED_TRACE(dialog.className);
        bool answer = true;
        vcl::TForm* form = dialog.make(mainWindow, &answer);
        // For TUpdateCfm the close rule has no box to use, so the second rule clicks the negative
        // button and writes 0.
        const bool hasCloseBox = std::string(dialog.className) != "TUpdateCfm"; // no border icons
        Script(json::array(
            {On(dialog.className, {{"close", true}}), On(dialog.className, {{"click", dialog.negative}})}));
        form->ShowModal();
        form->Free();
        // The show event reports "enabled" for a close box and "none" for a dialog without one.
        EXPECT_EQ(Shown(dialog.className)["closeBox"], hasCloseBox ? "enabled" : "none");
        EXPECT_EQ(answer, hasCloseBox); // the close box keeps the preset 1; else Cancel writes 0

        // Without a target the buttons only close the dialog.
        form = dialog.make(mainWindow, nullptr);
        // The positive button is clicked with a null target.
        Script(json::array({On(dialog.className, {{"click", dialog.positive}})}));
        form->ShowModal();
        form->Free();
    }
}

TEST_F(MessageDialogs, EnterAndEscOnTheUpToDateQuestion) {
    struct Case {
        const char* key;
        bool preset;
        bool expected;
    } cases[] = {{"Enter", false, true}, {"Esc", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        Script(json::array({On("TShowMsg", {{"key", c.key}})}));
        bool answer = c.preset;
        auto* dialog = new ostrel::TShowMsg(mainWindow);
        dialog->SetAnswerTarget(&answer);
        dialog->SetLanguage(0, 0);
        dialog->ShowModal();
        dialog->Free();
        EXPECT_EQ(answer, c.expected);
        // The show event also reports whether the question is shown topmost.
        EXPECT_EQ(Shown("TShowMsg")["topmost"], true);
    }
}

// The pixel width of a UTF-8 text in an 8-point font: 5 for a single-byte character,
// 10 for a double-byte one.
int TextWidth(const std::string& utf8) {
    // Adds 5 per ASCII byte and 10 per leading byte of any other character, skipping continuation
    // bytes; e.g. "OK" is 10 and "はい", six bytes, is 20.
    int width = 0;
    for (unsigned char ch : utf8) {
        if (ch < 0x80) {
            width += 5;
        } else if ((ch & 0xC0) != 0x80) {
            width += 10;
        }
    }
    return width;
}

TEST_F(MessageDialogs, UpToDateQuestionFitsItsWidthToTheMessage) {
    // Japanese text is shown under code page 932.
    machine->Windows().SetAnsiCodePage(932);
    const std::string line1 = "お客様のドライブのファームウェアはすでに最新バージョンになっています。 ";
    const std::string line2 = "継続しますか？";
    // Keeps its trailing space; 52 ASCII characters give a label width of 260.
    const std::string designed = "Your drive's Firmware is already the most updated ! ";
    struct Case {
        int language;
        int edition;
        std::string caption;
        std::string text;
        int labelWidth;
    } cases[] = {
        {2, 0, "Warning", line1 + "\n" + line2, TextWidth(line1)},
        {2, 9, "Warning", line1 + "\n" + line2, TextWidth(line1)},
        // Editions without texts of their own keep the design, but still fit and re-centre.
        {2, 4, "ShowMsg", designed, TextWidth(designed)},
        {0, 4, "ShowMsg", designed, TextWidth(designed)},
        {0, -3, "ShowMsg", designed, TextWidth(designed)},
        {0, 8, "Warning", "Your drive's Firmware is already the most updated !\nDo you wish to continue ?",
         TextWidth("Your drive's Firmware is already the most updated !")},
    };
    // Each language and edition gives an expected caption and message, with the width taken from
    // the message's longest line.
    for (const auto& c : cases) {
        SCOPED_TRACE("language " + std::to_string(c.language) + " edition " + std::to_string(c.edition));
        // Clicking cmdNo closes the dialog; the test checks only the layout.
        Script(json::array({On("TShowMsg", {{"click", "cmdNo"}})}));
        auto* dialog = new ostrel::TShowMsg(mainWindow);
        dialog->SetLanguage(c.language, c.edition);
        dialog->ShowModal();
        // Read after ShowModal but before Free, so OuterWidth can still read the live window's
        // bounds.
        const Fields shown = Shown("TShowMsg");
        EXPECT_EQ(shown["caption"], c.caption);
        EXPECT_EQ(Control(shown, "lblShowMsg")["text"], c.text);
        // For the designed text: 32 + 260 + 34 = 326.
        const int width = 32 + c.labelWidth + 34;
        EXPECT_EQ(OuterWidth(*dialog), width);
        // Integer half of the width; for 326 cmdYes sits at 163 - 77 - 5 = 81.
        EXPECT_EQ(dialog->cmdYes->Left(), width / 2 - 77 - 5);
        // and cmdNo at 163 + 5 = 168.
        EXPECT_EQ(dialog->cmdNo->Left(), width / 2 + 5);
        dialog->Free();
    }
}

TEST_F(MessageDialogs, UpToDateQuestionFontsByLanguageAndEdition) {
    struct Case {
        int language;
        int edition;
        const char* face;
        int height;
        int charset;
        const char* yes;
    } cases[] = {
        {0, 2, "Tahoma", -12, win::CHINESEBIG5_CHARSET, "&Yes"}, // the Orvo edition's English label
        {0, 0, "Tahoma", -11, win::DEFAULT_CHARSET, "&Yes"},
        {2, 2, "MS Gothic", -11, win::SHIFTJIS_CHARSET, "はい"},
        {1, 2, "Tahoma", -11, win::DEFAULT_CHARSET, "確定"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("language " + std::to_string(c.language) + " edition " + std::to_string(c.edition));
        // Language 1 runs under code page 950, language 2 under 932, and any other under 1252.
        machine->Windows().SetAnsiCodePage(c.language == 1 ? 950 : c.language == 2 ? 932 : 1252);
        Script(json::array({On("TShowMsg", {{"click", "cmdNo"}})}));
        auto* dialog = new ostrel::TShowMsg(mainWindow);
        dialog->SetLanguage(c.language, c.edition);
        dialog->ShowModal();
        // Read while the dialog still exists, as FontOf needs its handle.
        const win::LOGFONTA& font = FontOf(*dialog->lblShowMsg);
        EXPECT_STREQ(font.lfFaceName, c.face);
        EXPECT_EQ(font.lfHeight, c.height);
        EXPECT_EQ(font.lfCharSet, c.charset);
        EXPECT_EQ(Control(Shown("TShowMsg"), "cmdYes")["text"], c.yes);
        dialog->Free();
    }
}

TEST_F(MessageDialogs, OwnerDialogsInChineseTakeTheOwnersCaption) {
    machine->Windows().SetAnsiCodePage(950);
    // The owner's caption is stored as code page 950 bytes, while the show event's caption is
    // compared with the UTF-8 text.
    mainWindow->SetCaption(ostrel::ToCodePage("光碟機韌體更新", ostrel::TextLanguage::Chinese));
    struct Case {
        const char* className;
        std::function<vcl::TForm*()> make;
        std::vector<std::string> controls;
        const char* label;
    } cases[] = {
        {"TInvalidUser",
         [&] {
             auto* d = new ostrel::TInvalidUser(mainWindow);
             d->SetLanguage(1);
             return d;
         },
         {"Label1", "Image1", "cmdOK"}, // Label2 is hidden
         "存取遭拒 ! 您必須具有管理者權限才能更新光碟機韌體 !"},
        {"TNoProperDrive",
         [&] {
             auto* d = new ostrel::TNoProperDrive(mainWindow);
             d->SetLanguage(1);
             return d;
         },
         {"Image1", "Label1", "cmdOK"},
         "您所使用的光碟機並不適用於這個韌體更新程式 !"},
        {"TMostUpdate",
         [&] {
             auto* d = new ostrel::TMostUpdate(mainWindow);
             d->SetLanguage(1);
             return d;
         },
         {"Image1", "Label1", "cmdOK"},
         "您的光碟機韌體已經是最新版本 !"},
        {"TEjectDisc",
         [&] {
             auto* d = new ostrel::TEjectDisc(mainWindow);
             d->SetLanguage(1);
             return d;
         },
         {"Image1", "Label1", "cmdOK", "cmdCancel", "Label2"},
         "光碟機內有碟片 !"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.className);
        Script(json::array({On(c.className, {{"click", "cmdOK"}})}));
        vcl::TForm* dialog = c.make();
        dialog->ShowModal();
        dialog->Free();
        const Fields shown = Shown(c.className);
        EXPECT_EQ(shown["caption"], "光碟機韌體更新");
        // Compares names and their order exactly; controls that are not shown do not appear.
        EXPECT_EQ(ControlNames(shown), c.controls);
        EXPECT_EQ(Control(shown, "Label1")["text"], c.label);
        EXPECT_EQ(Control(shown, "cmdOK")["text"], "確定");
    }
}

TEST_F(MessageDialogs, JapaneseTextsAndFonts) {
    machine->Windows().SetAnsiCodePage(932);
    const std::string title = "ファームウェア　アップデータ";

    // Enter alone closes the single-button dialog.
    Script(json::array({On("TNoProperDrive", {{"key", "Enter"}})}));
    auto* noDrive = new ostrel::TNoProperDrive(mainWindow);
    noDrive->SetLanguage(2);
    noDrive->ShowModal();
    Fields shown = Shown("TNoProperDrive");
    EXPECT_EQ(shown["caption"], title);
    EXPECT_EQ(Control(shown, "Label1")["text"], "このプログラムに対応したDVDドライプが見つかりません。");
    // The property holds the converted bytes, while the show event gives the UTF-8 text.
    EXPECT_EQ(noDrive->Label1->Caption(),
              ostrel::ToCodePage("このプログラムに対応したDVDドライプが見つかりません。",
                                 ostrel::TextLanguage::Japanese));
    EXPECT_STREQ(FontOf(*noDrive->Label1).lfFaceName, "MS Gothic");
    EXPECT_EQ(FontOf(*noDrive->Label1).lfHeight, -12);
    EXPECT_EQ(FontOf(*noDrive->Label1).lfWeight, win::FW_NORMAL);
    // The button's height differs from the label's -12.
    EXPECT_EQ(FontOf(*noDrive->cmdOK).lfHeight, -13);
    EXPECT_EQ(FontOf(*noDrive->cmdOK).lfCharSet, win::SHIFTJIS_CHARSET);
    EXPECT_EQ(Control(shown, "cmdOK")["text"], "OK");
    noDrive->Free();

    Script(json::array({On("TInvalidUser", {{"click", "cmdOK"}})}));
    auto* invalid = new ostrel::TInvalidUser(mainWindow);
    invalid->SetLanguage(2);
    invalid->ShowModal();
    shown = Shown("TInvalidUser");
    EXPECT_EQ(shown["caption"], title);
    EXPECT_EQ(Control(shown, "Label1")["text"], "制限ユーザーでログインしています。");
    EXPECT_EQ(Control(shown, "Label2")["text"],
              "このプログラムは管理者ユーザーでログインして\n実行してください。");
    invalid->Free();

    Script(json::array({On("TUpdateCfm", {{"click", "cmdOK"}})}));
    auto* confirm = new ostrel::TUpdateCfm(mainWindow);
    confirm->SetLanguage(2);
    // Set before ShowModal, in place of the designed "XXXX", so the shown labels carry these
    // values.
    confirm->lblOldFW->SetCaption("EA10");
    confirm->lblNewFW->SetCaption("EA12");
    confirm->ShowModal();
    shown = Shown("TUpdateCfm");
    EXPECT_EQ(shown["caption"], "ファームウェアの確認");
    EXPECT_EQ(
        Control(shown, "Label1")["text"],
        "ファームウェアのアップデートを行います。\n"
        "[アップデート]ボタンをクリックすると、対象ドライブがイジェクトされアップデートが開始されます。");
    EXPECT_EQ(Control(shown, "Label5")["text"], "Version");
    EXPECT_EQ(Control(shown, "lblOldFW")["text"], "EA10");
    EXPECT_EQ(Control(shown, "lblNewFW")["text"], "EA12");
    EXPECT_EQ(FontOf(*confirm->Label2).lfUnderline, 0); // no longer bold or underlined
    EXPECT_EQ(FontOf(*confirm->Label2).lfWeight, win::FW_NORMAL);
    EXPECT_EQ(FontOf(*confirm->cmdOK).lfHeight, -11);
    confirm->Free();
}

// These windows have one language: whatever the build's, the user reads the designed English.
TEST_F(MessageDialogs, WarningAndWaitNoticeAreEnglishOnly) {
    machine->Windows().SetAnsiCodePage(932);
    Script(json::array({On("TfrmWarning", {{"click", "cmdOK"}})}));
    auto* warning = new ostrel::TfrmWarning(mainWindow);
    // No SetLanguage call exists for this dialog; the text set at design time is what is shown.
    warning->ShowModal();
    warning->Free();
    Fields shown = Shown("TfrmWarning");
    EXPECT_EQ(shown["caption"], "Warning Information");
    EXPECT_EQ(Control(shown, "Label1")["text"], "1. Please remove any media from drive.");
    EXPECT_EQ(Control(shown, "Label2")["text"], "2. Close other open programs.");
    EXPECT_EQ(Control(shown, "Label3")["text"],
              "3. WARNING : Do not shutdown/power down system\r     when firmware is being updated !");
    EXPECT_EQ(Control(shown, "cmdOK")["text"], "Update");
    EXPECT_EQ(Control(shown, "cmdCancel")["text"], "Cancel");

    // Shown without waiting, painted once, freed when the work it announces ends.
    auto* wait = new ostrel::TShortMsg(mainWindow);
    // Show returns at once, unlike ShowModal; ProcessMessages lets the window appear and log its
    // show event before Shown reads it.
    wait->Show();
    app->ProcessMessages();
    shown = Shown("TShortMsg");
    EXPECT_EQ(shown["caption"], "Please wait...");
    EXPECT_EQ(shown["topmost"], true);
    EXPECT_EQ(shown["closeBox"], "none");
    EXPECT_EQ(Control(shown, "Label1")["text"], "Creating service and scanning port, please wait ...");
    // Freeing it is what hides it; the last hide event must be this window's, marked destroyed.
    wait->Free();
    EXPECT_EQ(Events("window-hide").back()["class"], "TShortMsg");
    EXPECT_EQ(Events("window-hide").back()["destroyed"], true);
}

} // namespace
} // namespace dialogs_test
