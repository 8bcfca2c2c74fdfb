// The restart question of editions 3 and 5 (English only): restart now or later.
#pragma once

#include "vcl/forms.h"

namespace ostrel {

class TfrmRestart : public vcl::TForm {
public:
    explicit TfrmRestart(vcl::TComponent* owner);

    vcl::TImage* Image1;
    vcl::TLabel* Label1;
    vcl::TBitBtn* cmdRebootLater;
    vcl::TBitBtn* cmdRebootNow;

    void cmdRebootLaterClick(vcl::TObject* sender);
    void cmdRebootNowClick(vcl::TObject* sender);
};

// The instance the program creates at start (hidden, never used).
extern TfrmRestart* frmRestart;

} // namespace ostrel
