// The pre-update warning of editions 3 and 5 (English only): go on with the update?
#pragma once

#include "vcl/forms.h"

namespace ostrel {

class TfrmWarning : public vcl::TForm {
public:
    explicit TfrmWarning(vcl::TComponent* owner);

    vcl::TImage* Image1;
    vcl::TLabel* Label1;
    vcl::TBitBtn* cmdOK;
    vcl::TBitBtn* cmdCancel;
    vcl::TLabel* Label2;
    vcl::TLabel* Label3;

    // Update writes true, Cancel false; closing otherwise leaves the caller's preset.
    void SetAnswerTarget(bool* answer) { answer_ = answer; }
    void cmdOKClick(vcl::TObject* sender);
    void cmdCancelClick(vcl::TObject* sender);

private:
    bool* answer_ = nullptr;
};

// The instance the program creates at start (hidden, never used).
extern TfrmWarning* frmWarning;

} // namespace ostrel
