// The eject question of the notebook OEM line: a disc is in the drive; eject it first?
#pragma once

#include "vcl/forms.h"

namespace ostrel {

class TEjectDisc : public vcl::TForm {
public:
    explicit TEjectDisc(vcl::TComponent* owner);

    vcl::TImage* Image1;
    vcl::TLabel* Label1;
    vcl::TButton* cmdOK;
    vcl::TButton* cmdCancel;
    vcl::TLabel* Label2;

    // OK writes true, Cancel false; closing otherwise leaves the caller's preset.
    void SetAnswerTarget(bool* answer) { answer_ = answer; }
    void SetLanguage(int language);
    void cmdOKClick(vcl::TObject* sender);
    void cmdCancelClick(vcl::TObject* sender);
    void FormShow(vcl::TObject* sender);

private:
    bool* answer_ = nullptr;
    vcl::TComponent* owner_;
};

// The instance the program creates at start (hidden, never used).
extern TEjectDisc* EjectDisc;

} // namespace ostrel
