/*
 * Builds an English-only, resizable window that asks whether to restart now or later. Later closes
 * the form, while Restart asks a fresh OSInfo to restart the computer. The global frmRestart
 * starts as null until something assigns it.
 */
#include "forms/Frmrebootorvo.h"

#include "device/os_info.h"
#include "forms/dialog_common.h"

namespace ostrel {

TfrmRestart* frmRestart = nullptr;

TfrmRestart::TfrmRestart(vcl::TComponent* owner) : vcl::TForm(owner, "TfrmRestart") {
    SetName("frmRestart");
    SetCaption("Restart Warning");
    // Unlike the fixed restart dialogs, this one can be resized and keeps its system menu,
    // minimize and maximize boxes, so its close box works as well.
    SetBorderStyle(vcl::bsSizeable);
    SetBorderIcons(vcl::biSystemMenu | vcl::biMinimize | vcl::biMaximize);
    SetBounds(0, 0, 325, 123);
    Position = vcl::poScreenCenter;
    Font().SetName("Verdana");

    Image1 = MakeImage(this, 16, 8, 29, 33);
    Label1 =
        MakeLabel(this, {"Label1", 56, 12, 242, 26, false, false, "Verdana", 8, vcl::fsBold, vcl::clBlack},
                  "Your computer needs to restart for\rchanges to take effect.  Restart now?");
    // The close kind closes the dialog itself (the close box does the same); no button answers Esc.
    cmdRebootLater = MakeButton<vcl::TBitBtn>(this, "cmdRebootLater", 71, 60, 77, 25, 0, vcl::fsBold);
    cmdRebootLater->SetKind(vcl::bkClose);
    cmdRebootLater->SetCaption("&Later");
    cmdRebootLater->Hint = "Reboot Later";
    cmdRebootLater->ShowHint = true;
    cmdRebootLater->OnClick = [this](vcl::TObject* sender) { cmdRebootLaterClick(sender); };
    cmdRebootNow = MakeButton<vcl::TBitBtn>(this, "cmdRebootNow", 179, 60, 77, 25, 1, vcl::fsBold);
    cmdRebootNow->SetKind(vcl::bkYes);
    cmdRebootNow->SetCaption("&Restart");
    cmdRebootNow->Hint = "Reboot Now";
    cmdRebootNow->ShowHint = true;
    cmdRebootNow->OnClick = [this](vcl::TObject* sender) { cmdRebootNowClick(sender); };
}

void TfrmRestart::cmdRebootLaterClick(vcl::TObject*) {
    Close();
}

// The restart request goes to a fresh OSInfo, and this handler itself does not close the form.
void TfrmRestart::cmdRebootNowClick(vcl::TObject*) {
    // A refused restart is not reported: the dialog closes either way.
    OSInfo info;
    info.RestartComputer();
}

} // namespace ostrel
