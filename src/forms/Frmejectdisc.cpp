/*
 * A yes/no dialog about ejecting a disc still in the drive. OK writes true and Cancel writes false
 * through answer_ when it is set, and both close the form. SetLanguage swaps the captions for
 * language 1 (Big5 text) or 2 (Shift JIS text), or else restores the English title. FormShow makes
 * the window topmost each time it is shown.
 */
#include "forms/Frmejectdisc.h"

#include "forms/dialog_common.h"
#include "win/api.h"

namespace ostrel {

// Starts null; nothing in this file assigns it.
TEjectDisc* EjectDisc = nullptr;

TEjectDisc::TEjectDisc(vcl::TComponent* owner) : vcl::TForm(owner, "TEjectDisc"), owner_(owner) {
    SetName("EjectDisc");
    SetCaption("Firmware Updater");
    SetBorderStyle(vcl::bsDialog);
    SetBorderIcons(vcl::biSystemMenu);
    SetClientSize(383, 119);
    Position = vcl::poScreenCenter;

    Image1 = MakeImage(this, 8, 4, 33, 33);
    Label1 = MakeLabel(this, {"Label1", 56, 16, 317, 13, true, true, "Tahoma", 8, vcl::fsBold, vcl::clBlack},
                       "Under insert disk");
    cmdOK = MakeButton<vcl::TButton>(this, "cmdOK", 60, 80, 101, 25, 0, 0);
    cmdOK->SetCaption("OK");
    cmdOK->SetDefault(true);
    cmdOK->OnClick = [this](vcl::TObject* sender) { cmdOKClick(sender); };
    // No cancel role: Esc does not answer this question.
    cmdCancel = MakeButton<vcl::TButton>(this, "cmdCancel", 204, 80, 101, 25, 1, 0);
    cmdCancel->SetCaption("Cancel");
    cmdCancel->OnClick = [this](vcl::TObject* sender) { cmdCancelClick(sender); };
    Label2 = MakeLabel(this, {"Label2", 56, 36, 317, 26, true, true, "Tahoma", 8, vcl::fsBold, vcl::clBlack},
                       "Please click \"OK\" button and eject the disk.");
    OnShow = [this](vcl::TObject* sender) { FormShow(sender); };
}

void TEjectDisc::SetLanguage(int language) {
    // Language 1 takes its title from the owner's caption. Language 2 sets the Japanese fonts
    // before the texts and keeps the OK button's English caption.
    if (language == 1) {
        SetCaption(OwnerCaption(owner_));
        Label1->SetCaption(Big5("光碟機內有碟片 !"));
        Label2->SetCaption(Big5("請按下 OK 按鍵退出光碟片"));
        cmdOK->SetCaption(Big5("確定"));
        cmdCancel->SetCaption(Big5("取消"));
    } else if (language == 2) {
        SetCaption(ShiftJis("ファームウェア　アップデータ"));
        UseJapaneseFont(*Label1, 9);
        Label1->SetCaption(ShiftJis("ディスクが挿入されています。"));
        UseJapaneseFont(*Label2, 9);
        Label2->SetCaption(ShiftJis("「OK」をクリックしてディスクを取り出してください。"));
        UseJapaneseFont(*cmdOK, 10);
        UseJapaneseFont(*cmdCancel, 9);
        cmdCancel->SetCaption(ShiftJis("キャンセル"));
    } else {
        SetCaption("Firmware Updater");
    }
}

// With answer_ null the choice is dropped, but the dialog still closes.
void TEjectDisc::cmdOKClick(vcl::TObject*) {
    if (answer_ != nullptr) {
        *answer_ = true;
    }
    Close();
}

void TEjectDisc::cmdCancelClick(vcl::TObject*) {
    if (answer_ != nullptr) {
        *answer_ = false;
    }
    Close();
}

void TEjectDisc::FormShow(vcl::TObject*) {
    // Flags 0 pass the form's own position and size back unchanged, so the only effect is raising
    // it above non-topmost windows.
    win::SetWindowPos(Handle(), win::HWND_TOPMOST, Left(), Top(), Width(), Height(), 0);
}

} // namespace ostrel
