// The restart notice of the notebook OEM line: its one button restarts the computer.
#pragma once

#include "vcl/forms.h"

namespace ostrel {

class TRebootLUMO : public vcl::TForm {
public:
    explicit TRebootLUMO(vcl::TComponent* owner);

    vcl::TLabel* Label1;
    vcl::TBitBtn* cmdRebootLUMONow;
    vcl::TImage* Image1;
    vcl::TLabel* Label2;
    vcl::TPicture Icon; // the window icon

    void SetLanguage(int language);
    void cmdRebootLUMONowClick(vcl::TObject* sender);
};

} // namespace ostrel
