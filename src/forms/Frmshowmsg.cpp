/*
 * Builds a dialog saying the drive's firmware is already current and asking whether to continue,
 * with the answer written through a bool pointer the caller registers. SetLanguage chooses texts
 * by edition code and language, then widens the window to the message and recentres the buttons.
 * Yes and No store true or false through that pointer before closing. When the form is shown,
 * FormShow raises it into the topmost band.
 */
#include "forms/Frmshowmsg.h"

#include "forms/dialog_common.h"
#include "win/api.h"

namespace ostrel {

TShowMsg::TShowMsg(vcl::TComponent* owner) : vcl::TForm(owner, "TShowMsg") {
    SetName("ShowMsg");
    SetCaption("ShowMsg");
    SetBorderStyle(vcl::bsDialog);
    SetBorderIcons(vcl::biSystemMenu);
    SetClientSize(362, 104);
    Position = vcl::poOwnerFormCenter;
    Icon = CommonWindowIcon();

    lblShowMsg = MakeLabel(this, {"lblShowMsg", 60, 27, 250, 13, false, false, "Tahoma", 8, 0, vcl::clBlack},
                           "Your drive's Firmware is already the most updated ! ");
    Image1 = MakeImage(this, 8, 16, 32, 32, true);
    cmdYes = MakeButton<vcl::TBitBtn>(this, "cmdYes", 110, 68, 77, 25, 0, 0);
    cmdYes->SetKind(vcl::bkYes);
    cmdYes->SetCaption("&Yes");
    cmdYes->Hint = "Yes";
    cmdYes->ShowHint = true;
    cmdYes->OnClick = [this](vcl::TObject* sender) { cmdYesClick(sender); };
    cmdNo = MakeButton<vcl::TBitBtn>(this, "cmdNo", 193, 68, 77, 25, 1, 0);
    cmdNo->SetKind(vcl::bkNo);
    cmdNo->SetCaption("&No");
    cmdNo->Hint = "No";
    cmdNo->ShowHint = true;
    cmdNo->OnClick = [this](vcl::TObject* sender) { cmdNoClick(sender); };

    OnShow = [this](vcl::TObject* sender) { FormShow(sender); };
    OnClose = [this](vcl::TObject* sender, vcl::TCloseAction& action) { FormClose(sender, action); };
}

void TShowMsg::SetLanguage(int language, int editionCode) {
    // Edition codes 0, 1, 2, 5, 8, 9 and 10 get the Warning caption and language texts. Any other
    // code keeps the constructor's texts but still gets the width fit below.
    switch (editionCode) {
    case 0:
    case 1:
    case 2:
    case 5:
    case 8:
    case 9:
    case 10:
        SetCaption("Warning");
        if (language == 1) {
            lblShowMsg->SetCaption(Big5("您的光碟機韌體已經是最新版本 !\n您確定要繼續嗎 ?"));
            cmdYes->SetCaption(Big5("確定"));
            cmdNo->SetCaption(Big5("取消"));
        } else if (language == 2) {
            lblShowMsg->Font().SetName("MS Gothic");
            lblShowMsg->Font().SetCharset(win::SHIFTJIS_CHARSET);
            lblShowMsg->SetCaption(ShiftJis(
                "お客様のドライブのファームウェアはすでに最新バージョンになっています。 \n継続しますか？"));
            cmdYes->Font().SetName("MS Gothic");
            cmdYes->Font().SetCharset(win::SHIFTJIS_CHARSET);
            cmdYes->SetCaption(ShiftJis("はい"));
            cmdNo->Font().SetName("MS Gothic");
            cmdNo->Font().SetCharset(win::SHIFTJIS_CHARSET);
            cmdNo->SetCaption(ShiftJis("いいえ"));
        } else {
            // Only edition 2 in English switches the message to the Big5 charset at size 9.
            if (editionCode == 2) {
                lblShowMsg->Font().SetCharset(win::CHINESEBIG5_CHARSET);
                lblShowMsg->Font().SetSize(9);
            }
            lblShowMsg->SetCaption(
                "Your drive's Firmware is already the most updated !\nDo you wish to continue ?");
            cmdYes->SetCaption("&Yes");
            cmdNo->SetCaption("&No");
        }
        break;
    default:
        break; // the designed texts stay
    }
    // The window takes the message's width (picture and margins around it); the buttons
    // sit 10 pixels apart around the middle.
    SetWidth(Image1->Width() + lblShowMsg->Width() + 34);
    // Worked example with the 32-pixel picture and the 250-pixel label: width is 32 + 250 + 34 =
    // 316. Yes then starts at 158 - 77 - 5 = 76, and No starts at 158 + 5 = 163.
    cmdYes->SetLeft(Width() / 2 - cmdYes->Width() - 5);
    cmdNo->SetLeft(Width() / 2 + 5);
}

void TShowMsg::cmdYesClick(vcl::TObject*) {
    // Without a registered target, the answer is dropped and the form simply closes.
    if (answer_ != nullptr) {
        *answer_ = true;
    }
    Close();
}

void TShowMsg::cmdNoClick(vcl::TObject*) {
    if (answer_ != nullptr) {
        *answer_ = false;
    }
    Close();
}

void TShowMsg::FormShow(vcl::TObject*) {
    // Passing the form's own position and size with no flags leaves its geometry as it is and only
    // moves the window into the topmost band.
    win::SetWindowPos(Handle(), win::HWND_TOPMOST, Left(), Top(), Width(), Height(), 0);
}

void TShowMsg::FormClose(vcl::TObject*, vcl::TCloseAction&) {
    // The answer keeps what a button wrote or what the caller preset.
}

} // namespace ostrel
