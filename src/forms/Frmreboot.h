// The restart question of the standard editions: restart now or later.
#pragma once

#include "vcl/forms.h"

namespace ostrel {

class TReboot : public vcl::TForm {
public:
    explicit TReboot(vcl::TComponent* owner);

    vcl::TLabel* Label1;
    vcl::TBitBtn* cmdRebootLater;
    vcl::TBitBtn* cmdRebootNow;
    vcl::TImage* Image1;
    vcl::TLabel* Label2;
    vcl::TPicture Icon; // the window icon

    void SetLanguage(int language);
    void cmdRebootLaterClick(vcl::TObject* sender);
    void cmdRebootNowClick(vcl::TObject* sender);
};

} // namespace ostrel
