// Every text of the message dialogs in every language, whole: the caption and each
// control's bytes compared with the documented wording, converted here by iconv of its own
// (ASCII, code page 950, code page 932).
#include <functional>
#include <map>
#include <string>

#include "code_page_oracle.h"

#include "forms/Frmejectdisc.h"
#include "forms/Frminvaliduser.h"
#include "forms/Frmmostupdate.h"
#include "forms/Frmnoproperdrive.h"
#include "forms/Frmshowmsg.h"
#include "forms/Frmupdatecfm.h"
#include "forms/dialog_fixture.h"

namespace dialogs_test {
namespace {

using test_oracle::Encoded;

// The visible controls' captions by name, also of controls inside others; "" is the window
// caption.
void AddTexts(const vcl::TComponent& owner, std::map<std::string, std::string>& texts) {
    // Recurses into every component, hidden ones too, so a visible control inside a hidden
    // container is still recorded.
    for (vcl::TComponent* component : owner.Components()) {
        if (auto* control = dynamic_cast<vcl::TControl*>(component);
            control != nullptr && control->Visible()) {
            // Keyed by name, so a later component with the same name overwrites an earlier one;
            // the caption is kept as the control's raw bytes.
            texts[control->Name()] = control->Caption();
        }
        AddTexts(*component, texts);
    }
}

std::map<std::string, std::string> Texts(vcl::TForm& form) {
    // Starts with the form's own caption under the empty key, as the case tables expect.
    std::map<std::string, std::string> texts{{"", form.Caption()}};
    AddTexts(form, texts);
    return texts;
}

using DialogTexts = DialogTest;

// The owner's caption, taken by the Chinese owner dialogs.
const char* const kOwner = "Ostrel Test Updater";

TEST_F(DialogTexts, EveryDialogInEveryLanguage) {
    using Make = std::function<vcl::TForm*(vcl::TComponent * owner, int language)>;
    // Only TShowMsg takes a second SetLanguage argument; it is passed 0 here, while the other five
    // dialogs take the language alone.
    const Make showMsg = [](vcl::TComponent* owner, int language) {
        auto* d = new ostrel::TShowMsg(owner);
        d->SetLanguage(language, 0);
        return d;
    };
    const Make invalidUser = [](vcl::TComponent* owner, int language) {
        auto* d = new ostrel::TInvalidUser(owner);
        d->SetLanguage(language);
        return d;
    };
    const Make noProperDrive = [](vcl::TComponent* owner, int language) {
        auto* d = new ostrel::TNoProperDrive(owner);
        d->SetLanguage(language);
        return d;
    };
    const Make mostUpdate = [](vcl::TComponent* owner, int language) {
        auto* d = new ostrel::TMostUpdate(owner);
        d->SetLanguage(language);
        return d;
    };
    const Make ejectDisc = [](vcl::TComponent* owner, int language) {
        auto* d = new ostrel::TEjectDisc(owner);
        d->SetLanguage(language);
        return d;
    };
    const Make updateCfm = [](vcl::TComponent* owner, int language) {
        auto* d = new ostrel::TUpdateCfm(owner);
        d->SetLanguage(language);
        return d;
    };
    // The window caption shared by the Japanese owner dialogs below.
    const std::string title = "ファームウェア　アップデータ";
    struct Case {
        const char* dialog;
        int language;
        Make make;
        // Each case names the dialog class for the trace, a language index (0, 1 or 2), the maker,
        // and the expected captions.
        std::map<std::string, std::string> texts; // UTF-8; "" is the window caption
    } cases[] = {
        {"TShowMsg",
         0,
         showMsg,
         {{"", "Warning"},
          {"lblShowMsg", "Your drive's Firmware is already the most updated !\nDo you wish to continue ?"},
          {"cmdYes", "&Yes"},
          {"cmdNo", "&No"}}},
        {"TShowMsg",
         1,
         showMsg,
         {{"", "Warning"},
          {"lblShowMsg", "您的光碟機韌體已經是最新版本 !\n您確定要繼續嗎 ?"},
          {"cmdYes", "確定"},
          {"cmdNo", "取消"}}},
        {"TShowMsg",
         2,
         showMsg,
         {{"", "Warning"},
          {"lblShowMsg",
           "お客様のドライブのファームウェアはすでに最新バージョンになっています。 \n継続しますか？"},
          {"cmdYes", "はい"},
          {"cmdNo", "いいえ"}}},
        {"TInvalidUser",
         0,
         invalidUser,
         {{"", "Firmware Updater"},
          {"Label1", "Logined by non-permission user ."},
          {"Label2", "Please login again by administrator user."},
          {"cmdOK", "OK"}}},
        {"TInvalidUser",
         1,
         invalidUser,
         {{"", kOwner},
          {"Label1", "存取遭拒 ! 您必須具有管理者權限才能更新光碟機韌體 !"},
          {"cmdOK", "確定"}}},
        {"TInvalidUser",
         2,
         invalidUser,
         {{"", title},
          {"Label1", "制限ユーザーでログインしています。"},
          {"Label2", "このプログラムは管理者ユーザーでログインして\n実行してください。"},
          {"cmdOK", "OK"}}},
        {"TNoProperDrive",
         0,
         noProperDrive,
         {{"", "Firmware Updater"}, {"Label1", "No supported drive detected."}, {"cmdOK", "OK"}}},
        {"TNoProperDrive",
         1,
         noProperDrive,
         {{"", kOwner}, {"Label1", "您所使用的光碟機並不適用於這個韌體更新程式 !"}, {"cmdOK", "確定"}}},
        {"TNoProperDrive",
         2,
         noProperDrive,
         {{"", title}, {"Label1", "このプログラムに対応したDVDドライプが見つかりません。"}, {"cmdOK", "OK"}}},
        {"TMostUpdate",
         0,
         mostUpdate,
         {{"", "Firmware Updater"}, {"Label1", "This DVD drive does not need update."}, {"cmdOK", "OK"}}},
        {"TMostUpdate",
         1,
         mostUpdate,
         {{"", kOwner}, {"Label1", "您的光碟機韌體已經是最新版本 !"}, {"cmdOK", "確定"}}},
        {"TMostUpdate",
         2,
         mostUpdate,
         {{"", title}, {"Label1", "DVDドライブのファームウェアは書き換え不要です。"}, {"cmdOK", "OK"}}},
        {"TEjectDisc",
         0,
         ejectDisc,
         {{"", "Firmware Updater"},
          {"Label1", "Under insert disk"},
          {"Label2", "Please click \"OK\" button and eject the disk."},
          {"cmdOK", "OK"},
          {"cmdCancel", "Cancel"}}},
        {"TEjectDisc",
         1,
         ejectDisc,
         {{"", kOwner},
          {"Label1", "光碟機內有碟片 !"},
          {"Label2", "請按下 OK 按鍵退出光碟片"},
          {"cmdOK", "確定"},
          {"cmdCancel", "取消"}}},
        {"TEjectDisc",
         2,
         ejectDisc,
         {{"", title},
          {"Label1", "ディスクが挿入されています。"},
          {"Label2", "「OK」をクリックしてディスクを取り出してください。"},
          {"cmdOK", "OK"},
          {"cmdCancel", "キャンセル"}}},
        {"TUpdateCfm",
         0,
         updateCfm,
         {{"", "Update Confirm ..."},
          {"Label1", "Do not open the drive while the update is running.\nClick the Update button to start "
                     "the Update."},
          {"Label2", "FW Information"},
          {"Label3", "Current"},
          {"Label4", "After Updating"},
          {"Label5", "Version"},
          {"lblOldFW", "XXXX"},
          {"lblNewFW", "XXXX"},
          {"Label8", "-->"},
          {"cmdOK", "Update"},
          {"cmdCancel", "Cancel"},
          {"GroupBox1", ""},
          {"Image1", ""}}},
        {"TUpdateCfm",
         1,
         updateCfm,
         {{"", "更新確認 ..."},
          {"Label1", "您按了更新的按鈕以後 , 您所選擇的光碟機托盤會退出 , 然後這個程式將更新韌體"},
          {"Label2", "韌體資訊"},
          {"Label3", "目前"},
          {"Label4", "更新後"},
          {"Label5", "版本"},
          {"lblOldFW", "XXXX"},
          {"lblNewFW", "XXXX"},
          {"Label8", "-->"},
          {"cmdOK", "更新"},
          {"cmdCancel", "取消"},
          {"GroupBox1", ""},
          {"Image1", ""}}},
        {"TUpdateCfm",
         2,
         updateCfm,
         {{"", "ファームウェアの確認"},
          {"Label1",
           "ファームウェアのアップデートを行います。\n"
           "[アップデート]ボタンをクリックすると、対象ドライブがイジェクトされアップデートが開始されます。"},
          {"Label2", "ファームウェアの確認"},
          {"Label3", "現在"},
          {"Label4", "アップデート"},
          {"Label5", "Version"},
          {"lblOldFW", "XXXX"},
          {"lblNewFW", "XXXX"},
          {"Label8", "-->"},
          {"cmdOK", "アップデート"},
          {"cmdCancel", "キャンセル"},
          {"GroupBox1", ""},
          {"Image1", ""}}},
    };
    for (const Case& c : cases) {
        // A failure is labelled with its case, e.g. "TEjectDisc language 2".
        SCOPED_TRACE(std::string(c.dialog) + " language " + std::to_string(c.language));
        // Each form is made with the main window as owner and freed at the end of its own
        // iteration.
        vcl::TForm* form = c.make(mainWindow, c.language);
        std::map<std::string, std::string> expected;
        for (const auto& [name, text] : c.texts) {
            // Every text is converted for the case's language, except a window caption equal to
            // kOwner, which is kept as is because it is the owner's bytes; e.g. TInvalidUser
            // language 1 expects kOwner unchanged but Label1 through Encoded(text, 1).
            expected[name] = name == "" && text == kOwner ? text : Encoded(text, c.language);
        }
        std::map<std::string, std::string> actual = Texts(*form);
        // Pictures carry no text; compare only what the table names, and every text it names.
        for (const auto& [name, text] : expected) {
            // ASSERT returns from the whole test, so a missing control also skips all later cases.
            ASSERT_TRUE(actual.count(name)) << name << " is missing or hidden";
            // operator[] cannot add an entry here, since the assertion above proved the name is
            // present.
            EXPECT_EQ(actual[name], text) << name;
        }
        // The reverse direction: any visible control with a non-empty caption that the table lacks
        // fails, while empty captions are let through.
        for (const auto& [name, text] : actual) {
            if (!text.empty()) {
                EXPECT_TRUE(expected.count(name)) << name << " shows \"" << text << "\" that the table lacks";
            }
        }
        // Freed before the next case, so each case's texts come from a fresh form.
        form->Free();
    }
}

} // namespace
} // namespace dialogs_test
