/*
 * Builds a fixed-size dialog that asks whether to restart the computer now or later. The
 * constructor lays out two labels, a picture and two buttons, and wires each button's click to its
 * handler. SetLanguage then rewrites captions and fonts of those controls, so it must run after
 * construction. Later only closes the form, while Now hands the restart to OSInfo.
 */
#include "forms/Frmreboot.h"

#include "device/os_info.h"
#include "forms/dialog_common.h"

namespace ostrel {

TReboot::TReboot(vcl::TComponent* owner) : vcl::TForm(owner, "TReboot") {
    SetName("Reboot");
    SetCaption("Reboot Warning");
    SetBorderStyle(vcl::bsDialog);
    // No border icons, yet Alt+F4 still sends the close command: that close answers like
    // "&Later" (the dialog closes, no restart).
    SetBorderIcons(0);
    SetClientSize(302, 104);
    Position = vcl::poOwnerFormCenter;
    Icon = CommonWindowIcon();

    Label1 = MakeLabel(this, {"Label1", 56, 20, 211, 13, false, false, "Tahoma", 8, vcl::fsBold, vcl::clNavy},
                       "Your computer needs to be rebooted.");
    // The close kind closes the dialog itself; no button answers Esc.
    cmdRebootLater = MakeButton<vcl::TBitBtn>(this, "cmdRebootLater", 71, 68, 77, 25, 0, vcl::fsBold);
    cmdRebootLater->SetKind(vcl::bkClose);
    cmdRebootLater->SetCaption("&Later");
    cmdRebootLater->Hint = "Reboot Later";
    cmdRebootLater->ShowHint = true;
    cmdRebootLater->OnClick = [this](vcl::TObject* sender) { cmdRebootLaterClick(sender); };
    cmdRebootNow = MakeButton<vcl::TBitBtn>(this, "cmdRebootNow", 163, 68, 77, 25, 1, vcl::fsBold);
    cmdRebootNow->SetKind(vcl::bkYes);
    cmdRebootNow->SetCaption("&Now");
    cmdRebootNow->Hint = "Reboot Now";
    cmdRebootNow->ShowHint = true;
    cmdRebootNow->OnClick = [this](vcl::TObject* sender) { cmdRebootNowClick(sender); };
    Image1 = MakeImage(this, 16, 8, 29, 33);
    Label2 = MakeLabel(this, {"Label2", 16, 40, 277, 13, false, false, "Tahoma", 8, 0, vcl::clNavy},
                       "A reboot is necesarry, and that all data should be saved. ");
}

void TReboot::SetLanguage(int language) {
    // Language 1 selects Big5 texts and 2 selects Shift-JIS texts with Japanese fonts; any other
    // value, including 0 or a negative one, falls back to English.
    if (language == 1) {
        SetCaption(Big5("重新啟動警告"));
        Label1->SetCaption(Big5("您的電腦必須重新啟動 !"));
        Label2->SetCaption(Big5("      您需要重新啟動電腦,請先儲存目前所有的資料!"));
        cmdRebootLater->SetCaption(Big5("稍後"));
        cmdRebootNow->SetCaption(Big5("立即"));
    } else if (language == 2) {
        // Only the controls that get Japanese captions are switched to a Japanese font.
        UseJapaneseFont(*Label1, 9);
        UseJapaneseFont(*cmdRebootLater, 8);
        UseJapaneseFont(*cmdRebootNow, 8);
        SetCaption(ShiftJis("再起動警告"));
        // The trailing " !" is appended as plain ASCII after the conversion, so it never passes
        // through ShiftJis.
        Label1->SetCaption(ShiftJis("システムを再起動する必要があります。") + " !");
        // Label2 keeps its designed English text.
        cmdRebootLater->SetCaption(ShiftJis("あとで"));
        cmdRebootNow->SetCaption(ShiftJis("いま"));
    } else {
        // The English captions carry no & marks, so after this branch the Alt+L and Alt+N
        // accelerators set by the constructor no longer apply.
        SetCaption("Reboot Warning");
        Label1->SetCaption("Your computer needs to be rebooted.");
        Label2->SetCaption("A reboot is necessary, and that all data should be saved.");
        cmdRebootLater->SetCaption("Later");
        cmdRebootNow->SetCaption("Now");
    }
}

// Nothing is recorded here, so the caller cannot tell Later apart from Alt+F4.
void TReboot::cmdRebootLaterClick(vcl::TObject*) {
    Close();
}

// A fresh OSInfo is built for each click. The form closes because of the button kind, not because
// of anything this handler does.
void TReboot::cmdRebootNowClick(vcl::TObject*) {
    // A refused restart is not reported: the dialog closes either way.
    OSInfo info;
    info.RestartComputer();
}

} // namespace ostrel
