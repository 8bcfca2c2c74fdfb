/*
 * Builds an always-on-top notice with one centred label and no buttons or border icons, so the
 * window offers no control to close it. The global ShortMsg starts as null.
 */
#include "forms/Frmshortmsg.h"

#include "forms/dialog_common.h"

namespace ostrel {

TShortMsg* ShortMsg = nullptr;

TShortMsg::TShortMsg(vcl::TComponent* owner) : vcl::TForm(owner, "TShortMsg") {
    SetName("ShortMsg");
    SetCaption("Please wait...");
    SetBorderStyle(vcl::bsSizeable);
    SetBorderIcons(0);
    SetFormStyle(vcl::fsStayOnTop);
    SetBounds(0, 0, 355, 79);
    Position = vcl::poScreenCenter;

    Label1 = MakeLabel(
        this, {"Label1", 32, 16, 297, 17, true, false, "MS Sans Serif", 8, 0, vcl::clWindowText}, "");
    Label1->SetAlignment(vcl::taCenter);
    Label1->SetCaption("Creating service and scanning port, please wait ...");
}

} // namespace ostrel
