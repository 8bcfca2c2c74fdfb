/*
 * Builds the notice shown when the user lacks administrator rights. The constructor lays out an
 * icon, two bold Tahoma labels and a default OK button with English texts, and SetLanguage may
 * then replace those texts. OK only closes the form.
 */
#include "forms/Frminvaliduser.h"

#include "forms/dialog_common.h"

namespace ostrel {

TInvalidUser* InvalidUser = nullptr;

TInvalidUser::TInvalidUser(vcl::TComponent* owner) : vcl::TForm(owner, "TInvalidUser"), owner_(owner) {
    SetName("InvalidUser");
    SetCaption("Firmware Updater");
    SetBorderStyle(vcl::bsDialog);
    SetBorderIcons(vcl::biSystemMenu);
    SetClientSize(408, 128);
    Position = vcl::poScreenCenter;

    Label1 = MakeLabel(this, {"Label1", 56, 20, 337, 13, true, true, "Tahoma", 8, vcl::fsBold, vcl::clBlack},
                       "Logined by non-permission user .");
    Image1 = MakeImage(this, 8, 8, 37, 33);
    Label2 = MakeLabel(this, {"Label2", 56, 44, 333, 26, true, true, "Tahoma", 8, vcl::fsBold, vcl::clBlack},
                       "Please login again by administrator user.");
    cmdOK = MakeButton<vcl::TButton>(this, "cmdOK", 156, 84, 101, 25, 0, 0);
    cmdOK->SetCaption("OK");
    cmdOK->SetDefault(true);
    cmdOK->OnClick = [this](vcl::TObject* sender) { cmdOKClick(sender); };
}

// Language 1 takes the caption from the owner and shows Label1 alone, hiding Label2. Language 2
// switches each control to a Japanese font before setting its text, but OK keeps its caption. Any
// other value resets only the form caption and leaves the controls as they are.
void TInvalidUser::SetLanguage(int language) {
    if (language == 1) {
        SetCaption(OwnerCaption(owner_));
        Label1->SetCaption(Big5("存取遭拒 ! 您必須具有管理者權限才能更新光碟機韌體 !"));
        Label2->SetVisible(false);
        cmdOK->SetCaption(Big5("確定"));
    } else if (language == 2) {
        SetCaption(ShiftJis("ファームウェア　アップデータ"));
        UseJapaneseFont(*Label1, 9);
        Label1->SetCaption(ShiftJis("制限ユーザーでログインしています。"));
        UseJapaneseFont(*Label2, 9);
        Label2->SetCaption(ShiftJis("このプログラムは管理者ユーザーでログインして\n実行してください。"));
        UseJapaneseFont(*cmdOK, 10);
    } else {
        SetCaption("Firmware Updater");
    }
}

void TInvalidUser::cmdOKClick(vcl::TObject*) {
    Close();
}

} // namespace ostrel
