#include "forms/Frmmainorvo.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <initializer_list>

#include "device/os_info.h"
#include "forms/Frmostrel.h"
#include "forms/command_line.h"
#include "forms/program.h"
#include "package/parameter_block.h"
#include "vcl/icon_file.h"
#include "vcl/registry.h"
#include "win/api.h"

namespace ostrel {

namespace {

const char* const kVersionLabel = "v2.1.2d Aug 18 2004";
const char* const kRecheckSwitch = "/ORVOCHECK";
const char* const kRunOnceKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
const char* const kRunOnceValue = "OrvoFWUpdate";
// The longest command the system runs from RunOnce. A longer re-check command (a deep
// installation path) is refused before the update, since the re-check after the restart
// would never run; the path is not shortened, because a volume may keep no short names.
constexpr std::size_t kRunOnceCommandLimit = 260;
const char* const kPathTooLong =
    "The folder of this program is too deep for the firmware update to be checked after the "
    "restart.\n\nCopy the program to a folder with a shorter path (for example C:\\) and run it "
    "from there.";

const char* const kWelcomeText =
    "Welcome to the Pellmarden firmware update program.\n\nThis program will update the firmware for the\n"
    "Pellmarden drive you select.\n\nIt is strongly recommended that you close all files and exit any\n"
    "Windows applications before you continue with this update.\nAt the end of the update you will be "
    "required to restart your\ncomputer; any files left open may result in loss of data.\nRemove any disc "
    "from the drive that you will be updating.";
const char* const kSelectText =
    "Select the supported Pellmarden drive to be updated.\n    \n    \n    \n    \n"
    "The firmware of the selected drive will be changed from\nversion             "
    "to version";
const char* const kWaitingText =
    "Waiting for the update operation to complete.\n    \nWARNING: DO not turn off the computer while the "
    "firmware\nis being updated. However,if the progress indicator stops for\nmore than a minute you will "
    "need to restart your computer.\nThe firmware update program will then continue\nautomatically after "
    "the restart.";
const char* const kCompleteText =
    "Firmware update complete.\n    \nRemove all flopies, click the Shut Down button, and then\nyour "
    "computer will be restarted. The external unit needs\nto be turned off and then back on again (power "
    "cycled) for\nthe firmware update to take effect.";
const char* const kVerifyingText = "Verifying Firmware update.";
const char* const kFailedText = "Firmware update failed.\n    \nThe firmware update program could not verify "
                                "that\nthe selected drive has been properly updated.";
const char* const kSucceededText = "The firmware update was successful.";

const char* const kCancelQuestion = "Cancel the Firmware update ?";
const char* const kRestartRefused =
    "The application was unable to reboot the computer. Please reboot your computer manually.";

// Where the re-check start put us: the row to look at and the revision it must report;
// then the revision the drive at that row reported.
struct Recheck {
    bool requested = false;
    int driveIndex = 0;
    std::string expectedRevision;
    std::string reportedRevision;
};

Recheck RecheckStart() {
    const std::vector<std::string>& args = ProgramArguments();
    Recheck recheck;
    if (IsRecheckStart(args)) {
        recheck.requested = true;
        recheck.driveIndex = RecheckDriveIndex(args[1]);
        recheck.expectedRevision = std::string(TrimBlanks(args[2]));
    }
    return recheck;
}

// The pictures, drawn here like the dialogs' own: one ink on a clear ground.
bool InRing(int x, int y, double cx, double cy, double inner, double outer) {
    const double d = std::hypot(x - cx, y - cy);
    return d >= inner && d <= outer;
}

const vcl::TPicture& LogoPicture() {
    // A disc beside three bars of falling length: the OEM's mark, 112 x 94.
    static const vcl::TPicture picture{
        "ORVO_LOGO", vcl::MakeIconFile({{112, 0x000080,
                                         [](int x, int y) {
                                             return InRing(x, y, 32, 47, 8, 26) ||
                                                    (y >= 30 && y < 38 && x >= 64 && x < 104) ||
                                                    (y >= 44 && y < 52 && x >= 64 && x < 96) ||
                                                    (y >= 58 && y < 66 && x >= 64 && x < 88);
                                         },
                                         94}})};
    return picture;
}

const vcl::TPicture& RedCrossPicture() {
    static const vcl::TPicture picture{"ORVO_REDX",
                                       vcl::MakeIconFile({{32, 0xFF0000, [](int x, int y) {
                                                               return vcl::OnStroke(x, y, 6, 6, 25, 25, 3) ||
                                                                      vcl::OnStroke(x, y, 25, 6, 6, 25, 3);
                                                           }}})};
    return picture;
}

const vcl::TPicture& CheckPicture() {
    static const vcl::TPicture picture{"ORVO_CHECK",
                                       vcl::MakeIconFile({{32, 0x008000, [](int x, int y) {
                                                               return vcl::OnStroke(x, y, 5, 17, 12, 25, 3) ||
                                                                      vcl::OnStroke(x, y, 12, 25, 27, 6, 3);
                                                           }}})};
    return picture;
}

// Labels, buttons and the list use the Big5 character set at 9 points.
void UseBig5(vcl::TControl& control, const char* fontName = "MS Sans Serif") {
    control.Font().SetName(fontName);
    control.Font().SetCharset(win::CHINESEBIG5_CHARSET);
    control.Font().SetSize(9);
}

template <class T>
T* Place(vcl::TWinControl* parent, const char* name, int left, int top, int width, int height) {
    T* control = new T(parent);
    control->SetName(name);
    control->SetBounds(left, top, width, height);
    control->SetParent(parent);
    return control;
}

vcl::TLabel* PlaceLabel(vcl::TWinControl* parent, const char* name, int left, int top, int width,
                        int height) {
    auto* label = Place<vcl::TLabel>(parent, name, left, top, width, height);
    UseBig5(*label);
    return label;
}

vcl::TButton* PlaceButton(vcl::TWinControl* parent, const char* name, int left, int tabOrder,
                          const char* caption) {
    auto* button = Place<vcl::TButton>(parent, name, left, 247, 75, 20);
    UseBig5(*button);
    button->SetTabOrder(tabOrder);
    button->SetCaption(caption);
    return button;
}

vcl::TImage* PlaceImage(vcl::TWinControl* parent, const char* name, int left, int top, int width, int height,
                        const vcl::TPicture& picture) {
    auto* image = new vcl::TImage(parent);
    image->SetName(name);
    image->Picture() = picture;
    image->SetBounds(left, top, width, height);
    image->SetParent(parent);
    return image;
}

Recheck& SavedRecheck() {
    static Recheck recheck;
    return recheck;
}

} // namespace

int RecheckDriveIndex(const std::string& argument) {
    if (argument.empty() || argument.size() > 10) {
        return -1;
    }
    long long value = 0;
    for (const char c : argument) {
        if (c < '0' || c > '9') {
            return -1;
        }
        value = value * 10 + (c - '0');
    }
    return value > INT_MAX ? -1 : static_cast<int>(value);
}

std::string RecheckCommandLine(const std::string& programPath, int row, const std::string& revision) {
    return "\"" + programPath + "\" " + kRecheckSwitch + " " + std::to_string(row) + " \"" + revision + "\"";
}

TMainOrvo::TMainOrvo(TOstrelMain* owner) : vcl::TForm(owner, "TMainOrvo"), main_(owner) {
    CreateControls();
    FormCreate(this);
}

void TMainOrvo::CreateControls() {
    SetName("MainOrvo");
    SetCaption("Pellmarden Firmware Update");
    SetBorderStyle(vcl::bsSingle);
    SetBorderIcons(0);
    SetClientSize(444, 277);
    Position = vcl::poScreenCenter;
    // Owned by the hidden main window, the wizard would have no taskbar button, and the
    // program none at all: it asks for its own.
    AppWindow = true;
    Font().SetName("MS Sans Serif");
    Font().SetSize(8);

    btnNext = PlaceButton(this, "btnNext", 268, 0, "&Next >");
    btnNext->OnClick = [this](vcl::TObject* sender) {
        Running running(*this);
        btnNextClick(sender);
    };
    btnBack = PlaceButton(this, "btnBack", 193, 1, "< &Back");
    btnBack->OnClick = [this](vcl::TObject* sender) {
        Running running(*this);
        btnBackClick(sender);
    };
    btnCancel = PlaceButton(this, "btnCancel", 360, 2, "Cancel");
    btnCancel->OnClick = [this](vcl::TObject* sender) {
        Running running(*this);
        btnCancelClick(sender);
    };

    tmrT1 = new vcl::TTimer(this);
    tmrT1->SetName("tmrT1");
    tmrT1->SetInterval(1000);
    tmrT1->OnTimer = [this](vcl::TObject* sender) {
        Running running(*this);
        tmrT1Timer(sender);
    };
    tmrT1->SetEnabled(true);

    panLogo = Place<vcl::TPanel>(this, "panLogo", 8, 10, 113, 257);
    panLogo->SetTabOrder(3);
    panLogo->BevelOuter = vcl::bvNone;
    panLogo->BorderStyle = vcl::bsSingle;
    panLogo->Color = vcl::clWhite;
    imgLogo1 = PlaceImage(panLogo, "imgLogo1", 0, 0, 112, 94, LogoPicture());
    imgLogo2 = PlaceImage(panLogo, "imgLogo2", 0, 94, 112, 94, LogoPicture());
    imgLogo3 = PlaceImage(panLogo, "imgLogo3", 0, 188, 112, 94, LogoPicture());

    cboDrives = new vcl::TComboBox(this);
    cboDrives->SetName("cboDrives");
    cboDrives->Style = vcl::csDropDownList;
    cboDrives->ItemHeight = 12;
    cboDrives->SetTabOrder(4);
    UseBig5(*cboDrives, "Courier New");
    cboDrives->SetBounds(146, 49, 290, 20);
    cboDrives->SetParent(this);
    cboDrives->OnChange = [this](vcl::TObject* sender) {
        Running running(*this);
        cboDrivesChange(sender);
    };

    lblMessage = PlaceLabel(this, "lblMessage", 146, 30, 51, 12);
    lblVersion = PlaceLabel(this, "lblVersion", 330, 10, 48, 12);
    lblOldFW = PlaceLabel(this, "lblOldFW", 185, 103, 46, 12);
    lblOldFW->Font().SetColor(vcl::clHotLight);
    lblNewFW = PlaceLabel(this, "lblNewFW", 270, 103, 50, 12);
    lblNewFW->Font().SetColor(vcl::clHotLight);

    pbar = Place<vcl::TProgressBar>(this, "pbar", 146, 220, 290, 13);
    pbar->SetTabOrder(5);
    pbar->SetMin(0);
    pbar->SetMax(100);

    imgRedx = PlaceImage(this, "imgRedx", 144, 32, 32, 32, RedCrossPicture());
    imgCheck = PlaceImage(this, "imgCheck", 144, 32, 32, 32, CheckPicture());

    memShowMsg = Place<vcl::TMemo>(this, "memShowMsg", 146, 128, 290, 113);
    memShowMsg->SetReadOnly(true);
    memShowMsg->ScrollBars = vcl::ssVertical;
    memShowMsg->SetTabOrder(6);
    memShowMsg->Color = vcl::cl3DLight;

    OnClose = [this](vcl::TObject* sender, vcl::TCloseAction& action) { FormClose(sender, action); };
    OnCloseQuery = [this](vcl::TObject* sender, bool& canClose) { FormCloseQuery(sender, canClose); };
    OnDestroy = [this](vcl::TObject* sender) { FormDestroy(sender); };
}

void TMainOrvo::FormCreate(vcl::TObject*) {
    SetCaption(main_->Caption());
    SavedRecheck() = RecheckStart();
    if (SavedRecheck().requested) {
        EnterPage5();
        return;
    }
    state_ = 0;
    EnterPage1();
}

void TMainOrvo::FormClose(vcl::TObject*, vcl::TCloseAction& action) {
    if (running_ > 0) {
        // The close came while one of the wizard's own steps waits in a message loop: the
        // disc check's boxes belong to the hidden main window, so the wizard stays enabled
        // under them. Freed now, the wizard would be gone when the step goes on. The program
        // ends as the wizard's end would end it (the update being prepared sees that and
        // starts nothing), and the wizard goes with the main window once the step is done.
        action = vcl::caNone;
        main_->cmdCloseClick(this);
        return;
    }
    action = vcl::caFree;
}

void TMainOrvo::FormCloseQuery(vcl::TObject* sender, bool& canClose) {
    // The wizard offers no close of its own, yet Alt+F4 and the taskbar still send one.
    // Closing ends the program, so it is refused exactly when the main window refuses its
    // own close: from the first worker's start until the update's completion step has ended.
    main_->FormCloseQuery(sender, canClose);
}

void TMainOrvo::FormDestroy(vcl::TObject*) {
    vcl::Application->Terminate();
}

void TMainOrvo::SetPage(std::uint8_t state, std::initializer_list<vcl::TControl*> shown) {
    state_ = state;
    // Each optional control is set once to what the page shows, so that a page entered
    // again with the same content changes nothing on the screen.
    for (vcl::TControl* control : std::initializer_list<vcl::TControl*>{
             lblVersion, lblOldFW, lblNewFW, cboDrives, pbar, imgRedx, imgCheck, memShowMsg}) {
        control->SetVisible(std::find(shown.begin(), shown.end(), control) != shown.end());
    }
    struct Button {
        bool shown;
        bool enabled;
    };
    struct Page {
        Button back, next, cancel;
    };
    static const Page pages[7] = {
        {{true, true}, {true, true}, {true, true}},       // 0 none yet: as designed
        {{true, false}, {true, true}, {true, true}},      // 1 welcome
        {{true, true}, {true, true}, {true, true}},       // 2 drive selection (Next: as cmdUpdate)
        {{false, false}, {false, false}, {false, false}}, // 3 updating
        {{false, false}, {false, false}, {true, true}},   // 4 complete
        {{true, false}, {true, false}, {true, false}},    // 5 verifying
        {{true, true}, {true, true}, {true, false}},      // 6 result
    };
    if (state == 0) {
        return;
    }
    const Page& page = pages[state];
    btnBack->SetVisible(page.back.shown);
    btnBack->SetEnabled(page.back.enabled);
    btnNext->SetVisible(page.next.shown);
    btnNext->SetEnabled(state == 2 ? main_->cmdUpdate->Enabled() : page.next.enabled);
    btnCancel->SetVisible(page.cancel.shown);
    btnCancel->SetEnabled(page.cancel.enabled);
}

void TMainOrvo::EnterPage1() {
    SetPage(1, {lblVersion});
    btnBack->SetCaption("<&Back");
    btnNext->SetCaption("&Next>");
    btnCancel->SetCaption("Cancel");
    lblVersion->SetCaption(kVersionLabel);
    lblMessage->SetBounds(146, 55, lblMessage->Width(), lblMessage->Height());
    lblMessage->SetCaption(kWelcomeText);
}

void TMainOrvo::EnterPage2() {
    SetPage(2, {cboDrives, lblOldFW, lblNewFW});
    btnNext->SetCaption("&Next>");
    lblMessage->SetBounds(146, 30, lblMessage->Width(), lblMessage->Height());
    lblMessage->SetCaption(kSelectText);
    cboDrives->Items().Assign(main_->cboDrives->Items());
    cboDrives->SetItemIndex(main_->cboDrives->ItemIndex());
    RefreshPage2();
}

void TMainOrvo::RefreshPage2() {
    // The revisions sit on the seventh line of the page text, in its gaps.
    const int top = lblMessage->Height() / 7 * 6 + lblMessage->Top();
    lblOldFW->SetTop(top);
    lblNewFW->SetTop(top);
    lblOldFW->SetCaption(main_->lblOldFW->Caption());
    lblNewFW->SetCaption(main_->lblNewFW->Caption());
    btnNext->SetEnabled(main_->cmdUpdate->Enabled());
}

void TMainOrvo::cboDrivesChange(vcl::TObject*) {
    main_->cboDrives->SetItemIndex(cboDrives->ItemIndex());
    main_->cboDrivesChange(main_->cboDrives);
    RefreshPage2();
}

void TMainOrvo::EnterPage3() {
    SetPage(3, {pbar});
    lblMessage->SetBounds(146, 55, lblMessage->Width(), lblMessage->Height());
    lblMessage->SetCaption(kWaitingText);
    main_->cmdUpdateClick(this);
    Cursor = vcl::crHourGlass;
    pbar->Cursor = vcl::crHourGlass;
    pbar->SetMin(main_->pbar->Min());
    pbar->SetMax(main_->pbar->Max());
    pbar->SetStep(main_->pbar->Step());
    tmrT1->SetEnabled(true);
}

void TMainOrvo::tmrT1Timer(vcl::TObject*) {
    pbar->SetPosition(main_->pbar->Position());
    // The timer is never stopped: while UpdateDone holds, page 4 is entered on every tick.
    if (main_->UpdateDone) {
        EnterPage4();
    }
}

void TMainOrvo::EnterPage4() {
    SetPage(4, {pbar});
    btnCancel->SetCaption("&Shut Down");
    lblMessage->SetBounds(146, 55, lblMessage->Width(), lblMessage->Height());
    lblMessage->SetCaption(kCompleteText);
    RegisterRecheck();
    Cursor = vcl::crDefault;
    pbar->Cursor = vcl::crDefault;
}

void TMainOrvo::RegisterRecheck() {
    vcl::TRegistry registry;
    registry.RootKey = win::HKEY_LOCAL_MACHINE;
    // A 32-bit program on 64-bit Windows would reach the 32-bit view of the machine's
    // software key, whose RunOnce not every logon runs: it asks for the 64-bit view, which
    // is the one the logon runs (a 32-bit system knows no views and is not asked).
    if (OSInfo().IsWow64()) {
        registry.Access |= win::KEY_WOW64_64KEY;
    }
    if (registry.OpenKey(kRunOnceKey, true)) {
        registry.WriteString(kRunOnceValue, RecheckCommand());
        registry.CloseKey();
    }
}

std::string TMainOrvo::RecheckCommand() const {
    return RecheckCommandLine(ProgramPath(), main_->cboDrives->ItemIndex(), lblNewFW->Caption());
}

void TMainOrvo::EnterPage5() {
    SetPage(5, {});
    btnCancel->SetCaption("Cancel");
    lblMessage->SetBounds(195, 30, lblMessage->Width(), lblMessage->Height());
    lblMessage->SetCaption(kVerifyingText);
    Recheck& recheck = SavedRecheck();
    int result = 2;
    // A row that is not a decimal number is -1: not listed, never row 0.
    if (recheck.driveIndex >= 0 && recheck.driveIndex < main_->cboDrives->Items().Count()) {
        main_->cboDrives->SetItemIndex(recheck.driveIndex);
        main_->cboDrivesChange(main_->cboDrives);
        // The drive at the saved row itself, not the main window's revision label: for a
        // drive the build does not support (another model now at that row, a revision
        // outside the table) the label keeps the last supported row's revision, which may
        // be a twin drive's. Such a drive has not been updated: a mismatch, naming its own
        // revision.
        if (const auto drive = main_->DriveAtRow(recheck.driveIndex)) {
            recheck.reportedRevision = std::string(TrimBlanks(drive->Revision));
            result = drive->Supported && recheck.reportedRevision == recheck.expectedRevision ? 1 : 0;
        }
    }
    EnterPage6(result);
}

void TMainOrvo::EnterPage6(int result) {
    if (result == 1) {
        SetPage(6, {imgCheck});
    } else {
        SetPage(6, {imgRedx});
    }
    btnNext->SetCaption("&Finished");
    btnCancel->SetCaption("Cancel");
    lblMessage->SetBounds(195, 30, lblMessage->Width(), lblMessage->Height());
    lblMessage->SetCaption(result == 1 ? kSucceededText : kFailedText);
    if (result == 0) {
        memShowMsg->Clear();
        memShowMsg->Lines().Add("The firmware version reported by the drive " +
                                SavedRecheck().reportedRevision + " does");
        memShowMsg->Lines().Add("not match the expected version(" + SavedRecheck().expectedRevision + ").");
        memShowMsg->SetVisible(true);
    }
}

bool TMainOrvo::AskToCancel() {
    return vcl::MessageDlg(kCancelQuestion, vcl::mtConfirmation, vcl::mbYes | vcl::mbNo, 0) == vcl::mrYes;
}

void TMainOrvo::btnBackClick(vcl::TObject*) {
    switch (state_) {
    case 2:
        EnterPage1();
        break;
    case 3:
    case 6:
        EnterPage2();
        break;
    default:
        break;
    }
}

void TMainOrvo::btnNextClick(vcl::TObject*) {
    switch (state_) {
    case 1:
        EnterPage2();
        break;
    case 2: {
        if (RecheckCommand().size() > kRunOnceCommandLimit) {
            vcl::MessageDlg(kPathTooLong, vcl::mtError, vcl::mbOK, 0);
            break;
        }
        const std::string question = "The firmware of the selected drive will now be updated to version " +
                                     lblNewFW->Caption() + "." + "\n\nContinue with the update ?";
        if (vcl::MessageDlg(question, vcl::mtConfirmation, vcl::mbYes | vcl::mbNo, 0) == vcl::mrYes) {
            EnterPage3();
        }
        break;
    }
    case 6:
        main_->cmdCloseClick(this);
        break;
    default:
        break;
    }
}

void TMainOrvo::btnCancelClick(vcl::TObject*) {
    switch (state_) {
    case 1:
    case 2:
    case 3:
        if (AskToCancel()) {
            main_->cmdCloseClick(this);
        }
        break;
    case 4: {
        OSInfo info;
        if (!info.RestartComputer()) {
            vcl::MessageDlg(kRestartRefused, vcl::mtWarning, vcl::mbOK, 0);
        }
        break;
    }
    default:
        break;
    }
}

} // namespace ostrel
