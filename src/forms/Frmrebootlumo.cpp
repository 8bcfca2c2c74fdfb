/*
 * Builds an always-on-top notice that the firmware update finished and that the computer must
 * restart, with a single button that triggers the restart. The constructor lays out two labels, a
 * picture and the button. SetLanguage afterwards replaces captions and fonts, and the button's
 * click hands the restart to OSInfo.
 */
#include "forms/Frmrebootlumo.h"

#include "device/os_info.h"
#include "forms/dialog_common.h"

namespace ostrel {

TRebootLUMO::TRebootLUMO(vcl::TComponent* owner) : vcl::TForm(owner, "TRebootLUMO") {
    SetName("RebootLUMO");
    SetCaption("Reboot Warning");
    SetBorderStyle(vcl::bsDialog);
    // No close box: the button is the only way offered. Alt+F4 still sends the close command;
    // that close ends the dialog without a restart, since the person did not choose one.
    SetBorderIcons(0);
    // Staying on top keeps the notice above other windows, so it is not buried while the person
    // decides to restart.
    SetFormStyle(vcl::fsStayOnTop);
    SetClientSize(448, 147);
    Position = vcl::poOwnerFormCenter;
    Icon = CommonWindowIcon();

    Label1 = MakeLabel(this, {"Label1", 52, 12, 377, 13, true, false, "Tahoma", 8, vcl::fsBold, vcl::clBlack},
                       "The firmware has been successfully updated.");
    cmdRebootLUMONow = MakeButton<vcl::TBitBtn>(this, "cmdRebootLUMONow", 167, 112, 102, 25, 0, vcl::fsBold);
    cmdRebootLUMONow->SetKind(vcl::bkYes);
    cmdRebootLUMONow->SetCaption("Reboot");
    cmdRebootLUMONow->Hint = "RebootLUMO Now";
    cmdRebootLUMONow->ShowHint = true;
    cmdRebootLUMONow->OnClick = [this](vcl::TObject* sender) { cmdRebootLUMONowClick(sender); };
    Image1 = MakeImage(this, 12, 8, 29, 33);
    // Label2 is 45 pixels high, which leaves room for the two-line texts that SetLanguage puts in
    // it.
    Label2 = MakeLabel(this, {"Label2", 52, 52, 385, 45, true, true, "Tahoma", 8, vcl::fsBold, vcl::clBlack},
                       "Please restart your computer to complete the installation.");
}

void TRebootLUMO::SetLanguage(int language) {
    if (language == 1) {
        SetCaption(Big5("重新啟動警告"));
        Label1->SetCaption(Big5("韌體更新已經完全成功 !"));
        Label2->SetCaption(Big5("新的韌體在重新啟動之後才能正常運作.\n請關閉視窗作業系統並重新啟動."));
        cmdRebootLUMONow->SetCaption(Big5("重新啟動"));
    } else if (language == 2) {
        UseJapaneseFont(*Label1, 9);
        UseJapaneseFont(*Label2, 9);
        UseJapaneseFont(*cmdRebootLUMONow, 8);
        SetCaption(ShiftJis("再起動警告"));
        // The Japanese Label2 text is built in two steps: the first sentence is set, then read
        // back and extended with a line break and the second sentence.
        Label1->SetCaption(ShiftJis("ファームウェアのアップデートは、正常に終了しました。"));
        Label2->SetCaption(ShiftJis("更新された内容は、コンピュータの再起動後有効になります。"));
        Label2->SetCaption(Label2->Caption() + "\n" +
                           ShiftJis("Windowsを終了し、コンピュータを再起動してください。"));
        cmdRebootLUMONow->SetCaption(ShiftJis("再起動"));
    } else {
        // Any language other than 1 or 2 falls back to English.
        SetCaption("Reboot Warning");
        Label1->SetCaption("The firmware has been successfully updated.");
        Label2->SetCaption("Please restart your computer to complete the installation.");
        cmdRebootLUMONow->SetCaption("Reboot");
    }
}

// This button is the only exit the form offers apart from Alt+F4, and each click builds its own
// OSInfo.
void TRebootLUMO::cmdRebootLUMONowClick(vcl::TObject*) {
    // A refused restart is not reported: the dialog closes either way.
    OSInfo info;
    info.RestartComputer();
}

} // namespace ostrel
