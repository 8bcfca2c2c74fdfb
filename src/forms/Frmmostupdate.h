// Notice of the notebook OEM line: the drive does not need the update.
#pragma once

#include "vcl/forms.h"

namespace ostrel {

class TMostUpdate : public vcl::TForm {
public:
    explicit TMostUpdate(vcl::TComponent* owner);

    vcl::TImage* Image1;
    vcl::TLabel* Label1;
    vcl::TButton* cmdOK;

    void SetLanguage(int language);
    void cmdOKClick(vcl::TObject* sender);
    void FormShow(vcl::TObject* sender);

private:
    vcl::TComponent* owner_;
};

// The instance the program creates at start (hidden, never used).
extern TMostUpdate* MostUpdate;

} // namespace ostrel
