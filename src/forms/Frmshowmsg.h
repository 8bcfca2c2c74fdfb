// The up-to-date question: the drive already has the newest firmware; go on anyway?
#pragma once

#include "vcl/forms.h"

namespace ostrel {

class TShowMsg : public vcl::TForm {
public:
    explicit TShowMsg(vcl::TComponent* owner);

    vcl::TLabel* lblShowMsg;
    vcl::TImage* Image1;
    vcl::TBitBtn* cmdYes;
    vcl::TBitBtn* cmdNo;
    vcl::TPicture Icon; // the window icon

    // Yes writes true, No false; closing otherwise leaves the caller's preset.
    void SetAnswerTarget(bool* answer) { answer_ = answer; }
    // Texts by edition code and language, then the width fitted to the message.
    void SetLanguage(int language, int editionCode);

    void cmdYesClick(vcl::TObject* sender);
    void cmdNoClick(vcl::TObject* sender);
    void FormShow(vcl::TObject* sender);
    void FormClose(vcl::TObject* sender, vcl::TCloseAction& action);

private:
    bool* answer_ = nullptr;
};

} // namespace ostrel
