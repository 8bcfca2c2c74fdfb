/*
 * Builds the notice that the selected drive needs no update: an icon, one bold label and a default
 * OK button, with English texts that SetLanguage may replace. Unlike the other notices, it also
 * handles OnShow and raises itself above other windows each time it is shown.
 */
#include "forms/Frmmostupdate.h"

#include "forms/dialog_common.h"
#include "win/api.h"

namespace ostrel {

TMostUpdate* MostUpdate = nullptr;

TMostUpdate::TMostUpdate(vcl::TComponent* owner) : vcl::TForm(owner, "TMostUpdate"), owner_(owner) {
    SetName("MostUpdate");
    SetCaption("Firmware Updater");
    SetBorderStyle(vcl::bsDialog);
    SetBorderIcons(vcl::biSystemMenu);
    SetClientSize(407, 105);
    Position = vcl::poScreenCenter;

    Image1 = MakeImage(this, 8, 8, 37, 33);
    Label1 = MakeLabel(this, {"Label1", 56, 20, 337, 33, true, true, "Tahoma", 8, vcl::fsBold, vcl::clBlack},
                       "This DVD drive does not need update.");
    cmdOK = MakeButton<vcl::TButton>(this, "cmdOK", 148, 68, 101, 25, 0, 0);
    cmdOK->SetCaption("OK");
    cmdOK->SetDefault(true);
    cmdOK->OnClick = [this](vcl::TObject* sender) { cmdOKClick(sender); };
    OnShow = [this](vcl::TObject* sender) { FormShow(sender); };
}

// Language 1 uses the owner's caption with Big5 texts. Language 2 uses Japanese fonts and
// Shift-JIS text, with OK keeping its caption. Anything else resets only the caption.
void TMostUpdate::SetLanguage(int language) {
    if (language == 1) {
        SetCaption(OwnerCaption(owner_));
        Label1->SetCaption(Big5("您的光碟機韌體已經是最新版本 !"));
        cmdOK->SetCaption(Big5("確定"));
    } else if (language == 2) {
        SetCaption(ShiftJis("ファームウェア　アップデータ"));
        UseJapaneseFont(*Label1, 9);
        Label1->SetCaption(ShiftJis("DVDドライブのファームウェアは書き換え不要です。"));
        UseJapaneseFont(*cmdOK, 10);
    } else {
        SetCaption("Firmware Updater");
    }
}

void TMostUpdate::cmdOKClick(vcl::TObject*) {
    Close();
}

// Keeps the form's current position and size but moves it into the topmost band, above all
// non-topmost windows, on every show.
void TMostUpdate::FormShow(vcl::TObject*) {
    win::SetWindowPos(Handle(), win::HWND_TOPMOST, Left(), Top(), Width(), Height(), 0);
}

} // namespace ostrel
