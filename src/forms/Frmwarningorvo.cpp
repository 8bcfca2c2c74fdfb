/*
 * Builds an English-only, resizable warning that lists three steps to take before a firmware
 * update. Its Update and Cancel buttons write true or false through a caller-registered bool and
 * then close the form. The global frmWarning starts as null until something assigns it.
 */
#include "forms/Frmwarningorvo.h"

#include "forms/dialog_common.h"

namespace ostrel {

TfrmWarning* frmWarning = nullptr;

TfrmWarning::TfrmWarning(vcl::TComponent* owner) : vcl::TForm(owner, "TfrmWarning") {
    SetName("frmWarning");
    SetCaption("Warning Information");
    SetBorderStyle(vcl::bsSizeable);
    SetBorderIcons(vcl::biSystemMenu | vcl::biMinimize | vcl::biMaximize);
    SetBounds(0, 0, 432, 145);
    Position = vcl::poScreenCenter;
    Font().SetName("Tahoma");

    Image1 = MakeImage(this, 16, 16, 33, 33);
    Label1 = MakeLabel(this, {"Label1", 64, 12, 273, 21, true, true, "Verdana", 9, vcl::fsBold, vcl::clBlack},
                       "1. Please remove any media from drive.");
    cmdOK = MakeButton<vcl::TBitBtn>(this, "cmdOK", 95, 84, 96, 25, 0, vcl::fsBold);
    cmdOK->SetKind(vcl::bkOK);
    cmdOK->SetCaption("Update");
    cmdOK->OnClick = [this](vcl::TObject* sender) { cmdOKClick(sender); };
    cmdCancel = MakeButton<vcl::TBitBtn>(this, "cmdCancel", 231, 84, 96, 25, 1, vcl::fsBold);
    cmdCancel->SetKind(vcl::bkCancel);
    cmdCancel->OnClick = [this](vcl::TObject* sender) { cmdCancelClick(sender); };
    Label2 = MakeLabel(this, {"Label2", 64, 28, 209, 21, true, true, "Verdana", 9, vcl::fsBold, vcl::clBlack},
                       "2. Close other open programs.");
    // Label3 is 29 pixels high to hold the two lines split by \r, and the second line is indented
    // with spaces to sit under the first line's text.
    Label3 =
        MakeLabel(this, {"Label3", 64, 44, 353, 29, true, true, "Verdana", 9, vcl::fsBold, vcl::clBlack},
                  "3. WARNING : Do not shutdown/power down system\r     when firmware is being updated !");
}

// If no target was registered, Update only closes the form. Cancel behaves the same way, so a
// caller that presets its bool keeps that value.
void TfrmWarning::cmdOKClick(vcl::TObject*) {
    if (answer_ != nullptr) {
        *answer_ = true;
    }
    Close();
}

void TfrmWarning::cmdCancelClick(vcl::TObject*) {
    if (answer_ != nullptr) {
        *answer_ = false;
    }
    Close();
}

} // namespace ostrel
