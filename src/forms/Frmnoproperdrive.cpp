/*
 * Builds the notice that no supported drive was found: an icon, one bold label and a default OK
 * button with English texts. Only OK's Close ends it, and no OnShow handler is set.
 */
#include "forms/Frmnoproperdrive.h"

#include "forms/dialog_common.h"

namespace ostrel {

TNoProperDrive* NoProperDrive = nullptr;

TNoProperDrive::TNoProperDrive(vcl::TComponent* owner) : vcl::TForm(owner, "TNoProperDrive"), owner_(owner) {
    SetName("NoProperDrive");
    SetCaption("Firmware Updater");
    SetBorderStyle(vcl::bsDialog);
    SetBorderIcons(vcl::biSystemMenu);
    SetClientSize(436, 104);
    Position = vcl::poScreenCenter;

    Image1 = MakeImage(this, 8, 8, 37, 33);
    Label1 = MakeLabel(this, {"Label1", 56, 20, 365, 29, true, true, "Tahoma", 8, vcl::fsBold, vcl::clBlack},
                       "No supported drive detected.");
    cmdOK = MakeButton<vcl::TButton>(this, "cmdOK", 160, 64, 101, 25, 0, 0);
    cmdOK->SetCaption("OK");
    cmdOK->SetDefault(true);
    cmdOK->OnClick = [this](vcl::TObject* sender) { cmdOKClick(sender); };
}

// Language 1 uses the owner's caption with Big5 texts. Language 2 swaps in Japanese fonts (9
// points for the label, 10 for OK) and Shift-JIS text. Any other value resets the caption only, so
// control texts set by an earlier call stay.
void TNoProperDrive::SetLanguage(int language) {
    if (language == 1) {
        SetCaption(OwnerCaption(owner_));
        Label1->SetCaption(Big5("您所使用的光碟機並不適用於這個韌體更新程式 !"));
        cmdOK->SetCaption(Big5("確定"));
    } else if (language == 2) {
        SetCaption(ShiftJis("ファームウェア　アップデータ"));
        UseJapaneseFont(*Label1, 9);
        // "ドライプ" is the text as this dialog has always shown it.
        Label1->SetCaption(ShiftJis("このプログラムに対応したDVDドライプが見つかりません。"));
        UseJapaneseFont(*cmdOK, 10);
    } else {
        SetCaption("Firmware Updater");
    }
}

void TNoProperDrive::cmdOKClick(vcl::TObject*) {
    Close();
}

} // namespace ostrel
