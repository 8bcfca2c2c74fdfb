// The "please wait" notice shown, without waiting, while the port-access engine is set up
// and the IDE ports are scanned. English only.
#pragma once

#include "vcl/forms.h"

namespace ostrel {

class TShortMsg : public vcl::TForm {
public:
    explicit TShortMsg(vcl::TComponent* owner);

    vcl::TLabel* Label1;
};

// The instance the program creates at start (hidden, never used).
extern TShortMsg* ShortMsg;

} // namespace ostrel
