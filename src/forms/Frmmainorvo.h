// The OEM update wizard of edition 2: it takes the hidden main window's place and leads
// through welcome, drive choice, confirmation, the update and the restart; started again
// after the restart ("/ORVOCHECK <drive> <revision>") it checks the drive's new revision.
// It does no drive work of its own: the main window's list, update and completion serve it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "vcl/forms.h"

namespace ostrel {

class TOstrelMain;

class TMainOrvo : public vcl::TForm {
public:
    // `owner` is the main window whose operations the wizard drives.
    explicit TMainOrvo(TOstrelMain* owner);

    vcl::TButton* btnNext;
    vcl::TButton* btnBack;
    vcl::TButton* btnCancel;
    vcl::TTimer* tmrT1;
    vcl::TPanel* panLogo;
    vcl::TImage* imgLogo1;
    vcl::TImage* imgLogo2;
    vcl::TImage* imgLogo3;
    vcl::TComboBox* cboDrives;
    vcl::TLabel* lblMessage;
    vcl::TLabel* lblVersion;
    vcl::TLabel* lblOldFW;
    vcl::TLabel* lblNewFW;
    vcl::TProgressBar* pbar;
    vcl::TImage* imgRedx;
    vcl::TImage* imgCheck;
    vcl::TMemo* memShowMsg;

    void FormCreate(vcl::TObject* sender);
    void FormClose(vcl::TObject* sender, vcl::TCloseAction& action);
    void FormCloseQuery(vcl::TObject* sender, bool& canClose);
    void FormDestroy(vcl::TObject* sender);
    void btnNextClick(vcl::TObject* sender);
    void btnBackClick(vcl::TObject* sender);
    void btnCancelClick(vcl::TObject* sender);
    void cboDrivesChange(vcl::TObject* sender);
    void tmrT1Timer(vcl::TObject* sender);

    // The page shown: 0 none yet, 1 welcome ... 6 result.
    std::uint8_t PageState() const { return state_; }

private:
    void CreateControls();
    // Shows the page's optional controls (`shown`), hides the others, sets the buttons.
    void SetPage(std::uint8_t state, std::initializer_list<vcl::TControl*> shown);
    void EnterPage1();
    void EnterPage2();
    void RefreshPage2();
    void EnterPage3();
    void EnterPage4();
    void EnterPage5();
    // `result`: 1 success, 2 drive not listed, 0 revision mismatch.
    void EnterPage6(int result);
    void RegisterRecheck();
    // The re-check command line for the drive and revision now chosen.
    std::string RecheckCommand() const;
    bool AskToCancel();

    // Counts the wizard's handlers under way (a handler may wait in a message loop, and
    // another run inside it): a close meanwhile must not free the wizard under them.
    struct Running {
        explicit Running(TMainOrvo& form) : form(form) { ++form.running_; }
        ~Running() { --form.running_; }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;
        TMainOrvo& form;
    };

    TOstrelMain* main_;
    std::uint8_t state_ = 0;
    int running_ = 0;
};

// The re-check start's second argument: the drive's row as a decimal number. Nothing but
// decimal digits (within int) counts; anything else is -1, a row no list has.
int RecheckDriveIndex(const std::string& argument);

// The value the wizard leaves under RunOnce: the program's path in quotes (so that a path
// with blanks names this program), the switch, the row and the expected revision, quoted
// like the path.
std::string RecheckCommandLine(const std::string& programPath, int row, const std::string& revision);

} // namespace ostrel
