// The update confirmation of the notebook OEM line: current and new revision; update now?
#pragma once

#include "vcl/forms.h"

namespace ostrel {

class TUpdateCfm : public vcl::TForm {
public:
    explicit TUpdateCfm(vcl::TComponent* owner);

    vcl::TBitBtn* cmdCancel;
    vcl::TBitBtn* cmdOK;
    vcl::TLabel* Label1;
    vcl::TImage* Image1;
    vcl::TGroupBox* GroupBox1;
    vcl::TLabel* Label2;
    vcl::TLabel* Label3;
    vcl::TLabel* Label4;
    vcl::TLabel* Label5;
    vcl::TLabel* lblOldFW; // the caller sets the drive's revision
    vcl::TLabel* lblNewFW; // the caller sets the revision after the update
    vcl::TLabel* Label8;
    vcl::TPicture Icon; // the window icon

    // Update writes true, Cancel false; closing otherwise leaves the caller's preset.
    void SetAnswerTarget(bool* answer) { answer_ = answer; }
    void SetLanguage(int language);
    void cmdOKClick(vcl::TObject* sender);
    void cmdCancelClick(vcl::TObject* sender);

private:
    bool* answer_ = nullptr;
};

} // namespace ostrel
