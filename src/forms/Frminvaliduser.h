// Start-up refusal: the user lacks administrator rights.
#pragma once

#include "vcl/forms.h"

namespace ostrel {

class TInvalidUser : public vcl::TForm {
public:
    explicit TInvalidUser(vcl::TComponent* owner);

    vcl::TLabel* Label1;
    vcl::TImage* Image1;
    vcl::TLabel* Label2;
    vcl::TButton* cmdOK;

    void SetLanguage(int language);
    void cmdOKClick(vcl::TObject* sender);

private:
    vcl::TComponent* owner_;
};

// The instance the program creates at start (hidden, never used).
extern TInvalidUser* InvalidUser;

} // namespace ostrel
