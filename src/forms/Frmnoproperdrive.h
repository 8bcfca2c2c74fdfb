// Start-up refusal: no drive this build supports was found.
#pragma once

#include "vcl/forms.h"

namespace ostrel {

class TNoProperDrive : public vcl::TForm {
public:
    explicit TNoProperDrive(vcl::TComponent* owner);

    vcl::TImage* Image1;
    vcl::TLabel* Label1;
    vcl::TButton* cmdOK;

    void SetLanguage(int language);
    void cmdOKClick(vcl::TObject* sender);

private:
    vcl::TComponent* owner_;
};

// The instance the program creates at start (hidden, never used).
extern TNoProperDrive* NoProperDrive;

} // namespace ostrel
