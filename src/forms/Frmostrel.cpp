#include "forms/Frmostrel.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "device/atapi_device.h"
#include "flash/mtk_driver.h"
#include "flash/serial_driver.h"
#include "forms/Frminvaliduser.h"
#include "forms/Frmmainorvo.h"
#include "forms/Frmnoproperdrive.h"
#include "forms/Frmshortmsg.h"
#include "forms/command_line.h"
#include "forms/dialog_common.h"
#include "forms/drive_matching.h"
#include "forms/program.h"
#include "package/embedded_package.h"
#include "package/texts.h"
#include "payload/mtk_driver.h"
#include "payload/port_library.h"
#include "vcl/thread.h"
#include "win/api.h"

namespace ostrel {

TOstrelMain* OstrelMain = nullptr;

namespace {

constexpr vcl::TColor kMaroon = 0x000080;

void SetFont(vcl::TFont& font, const char* name, int height, vcl::TColor color, vcl::TFontStyles style) {
    font.SetName(name);
    font.SetHeight(height);
    font.SetColor(color);
    font.SetStyle(style);
}

template <class T> T* Place(TOstrelMain* form, const char* name, int left, int top, int width, int height) {
    T* control = new T(form);
    control->SetName(name);
    control->SetParent(form);
    control->SetBounds(left, top, width, height);
    return control;
}

void SetCatalogueCaption(vcl::TControl& control, TextId id, int language, int editionCode) {
    if (auto font = CaptionFont(id, language)) {
        control.Font().SetName(std::string(font->Name));
        control.Font().SetCharset(font->Charset);
        if (font->ClearStyle) {
            control.Font().SetStyle(0);
        }
        if (font->Size != 0) {
            control.Font().SetSize(font->Size);
        }
    }
    control.SetCaption(CatalogueText(id, language, editionCode));
}

} // namespace

TOstrelMain::TOstrelMain(vcl::TComponent* owner)
    : vcl::TForm(owner, "TOstrelMain"), package_(EmbeddedPackage()) {
    OstrelMain = this;
    // While workers write, a quit request (from the program's own close, another program or
    // the system) is refused: the message loop goes on until the completion step has ended.
    if (vcl::Application != nullptr) {
        vcl::Application->RefuseQuit = [this] { return writing_; };
    }
    try {
        CreateControls();
        StartUp();
    } catch (...) {
        // The window was never made: free what start-up made, leave the form's events to
        // the form (this part of the object is gone once the exception leaves), and let
        // nobody reach it through the program-wide pointer.
        FormDestroy(nullptr);
        OnCreate = nullptr;
        OnShow = nullptr;
        OnPaint = nullptr;
        OnDestroy = nullptr;
        OstrelMain = nullptr;
        if (vcl::Application != nullptr) {
            vcl::Application->RefuseQuit = nullptr;
        }
        throw;
    }
}

TOstrelMain::~TOstrelMain() {
    if (vcl::Application != nullptr) {
        vcl::Application->RefuseQuit = nullptr;
    }
    if (OstrelMain == this) {
        OstrelMain = nullptr;
    }
}

void TOstrelMain::CreateControls() {
    SetClientSize(494, 140);
    SetBorderStyle(vcl::bsSingle);
    SetBorderIcons(vcl::biSystemMenu);
    SetFormStyle(vcl::fsStayOnTop);
    Position = vcl::poScreenCenter;
    SetCaption("Ostrel Beta1");
    SetFont(Font(), "MS Sans Serif", -11, vcl::clWindowText, 0);

    Bevel1 = Place<vcl::TBevel>(this, "Bevel1", 8, 84, 484, 49);
    Bevel1->Shape = vcl::bsFrame;
    Label1 = Place<vcl::TLabel>(this, "Label1", 12, 4, 128, 14);
    SetFont(Label1->Font(), "Arial", -11, vcl::clBlack, 0);
    Label1->SetCaption("Please select target drive :");
    lblMsg = Place<vcl::TLabel>(this, "lblMsg", 16, 92, 50, 13);
    SetFont(lblMsg->Font(), "Tahoma", -11, vcl::clNavy, vcl::fsBold);
    lblMsg->SetCaption("Message");
    lblPercent = Place<vcl::TLabel>(this, "lblPercent", 448, 112, 34, 13);
    SetFont(lblPercent->Font(), "Tahoma", -11, vcl::clNavy, vcl::fsBold);
    lblPercent->SetCaption("100%");
    lblUpdateMsg = Place<vcl::TLabel>(this, "lblUpdateMsg", 11, 56, 104, 14);
    SetFont(lblUpdateMsg->Font(), "Arial", -11, vcl::clBlack, 0);
    lblNewFW = Place<vcl::TLabel>(this, "lblNewFW", 252, 56, 28, 13);
    SetFont(lblNewFW->Font(), "Tahoma", -11, vcl::clNavy, vcl::fsBold);
    lblNewFW->SetCaption("XXXX");
    lblOldFW = Place<vcl::TLabel>(this, "lblOldFW", 187, 56, 28, 13);
    SetFont(lblOldFW->Font(), "Tahoma", -11, vcl::clNavy, vcl::fsBold);
    lblOldFW->SetCaption("XXXX");
    lblTo = Place<vcl::TLabel>(this, "lblTo", 230, 56, 9, 14);
    SetFont(lblTo->Font(), "Arial", -11, vcl::clBlack, 0);
    lblTo->SetCaption("to");
    cboDrives = Place<vcl::TComboBox>(this, "cboDrives", 8, 24, 374, 24);
    cboDrives->Style = vcl::csDropDownList;
    cboDrives->ItemHeight = 16;
    SetFont(cboDrives->Font(), "Courier New", -13, vcl::clWindowText, 0);
    cboDrives->OnChange = [this](vcl::TObject* sender) { cboDrivesChange(sender); };
    pbar = Place<vcl::TProgressBar>(this, "pbar", 16, 112, 429, 13);
    pbar->SetMin(0);
    pbar->SetMax(100);
    pbar->Smooth = true;
    cmdUpdate = Place<vcl::TBitBtn>(this, "cmdUpdate", 386, 24, 106, 25);
    SetFont(cmdUpdate->Font(), "Tahoma", -11, vcl::clWindowText, vcl::fsBold);
    cmdUpdate->SetCaption("&Update");
    cmdUpdate->Glyph = UpdateGlyph();
    cmdUpdate->NumGlyphs = 2;
    cmdUpdate->OnClick = [this](vcl::TObject* sender) { cmdUpdateClick(sender); };
    cmdClose = Place<vcl::TBitBtn>(this, "cmdClose", 386, 52, 106, 25);
    cmdClose->SetKind(vcl::bkClose);
    SetFont(cmdClose->Font(), "Tahoma", -11, vcl::clWindowText, vcl::fsBold);
    cmdClose->OnClick = [this](vcl::TObject* sender) { cmdCloseClick(sender); };
    tmr = new vcl::TTimer(this);
    tmr->SetName("tmr");
    tmr->SetEnabled(false);
    tmr->SetInterval(100);
    tmr->OnTimer = [this](vcl::TObject* sender) { tmrTimer(sender); };
    tmrCloseMsg = new vcl::TTimer(this);
    tmrCloseMsg->SetName("tmrCloseMsg");
    tmrCloseMsg->SetEnabled(false);
    tmrCloseMsg->SetInterval(1500);
    tmrCloseMsg->OnTimer = [this](vcl::TObject* sender) { tmrCloseMsgTimer(sender); };

    OnCreate = [this](vcl::TObject* sender) { FormCreate(sender); };
    OnShow = [this](vcl::TObject* sender) { FormShow(sender); };
    OnPaint = [this](vcl::TObject* sender) { FormPaint(sender); };
    OnDestroy = [this](vcl::TObject* sender) { FormDestroy(sender); };
    OnCloseQuery = [this](vcl::TObject* sender, bool& canClose) { FormCloseQuery(sender, canClose); };
}

void TOstrelMain::ArmAutoClose(const std::string& caption) {
    if (ProgramOptions().AutoCloseMessages) {
        CloseMsgCaption = caption;
        tmrCloseMsg->SetEnabled(true);
    }
}

void TOstrelMain::RequestQuit() {
    // A window shown after a quit request would run FormShow, and with AutoUpdateAll an
    // update would start after all: the main form is not shown once quitting is decided.
    vcl::Application->ShowMainForm = false;
    vcl::Application->Terminate();
}

void TOstrelMain::StopStartUp(bool pumpAfterQuit) {
    RequestQuit();
    if (pumpAfterQuit) {
        vcl::Application->ProcessMessages();
    }
}

void TOstrelMain::SetCaptions(int language, int editionCode) {
    SetCatalogueCaption(*Label1, TextId::TxtSelectDrive, language, editionCode);
    SetCatalogueCaption(*lblUpdateMsg, TextId::TxtUpdateFrom, language, editionCode);
    SetCatalogueCaption(*lblTo, TextId::TxtTo, language, editionCode);
    SetCatalogueCaption(*lblMsg, TextId::TxtMessage, language, editionCode);
    SetCatalogueCaption(*cmdUpdate, TextId::TxtUpdateButton, language, editionCode);
    SetCatalogueCaption(*cmdClose, TextId::TxtCloseButton, language, editionCode);
}

void TOstrelMain::StartUp() {
    // 1. Fresh state.
    DetectedDrives.clear();
    CloseMsgCaption.clear();
    DriveMap.fill(0);

    // 2.-7. The package: drive table, title, options, exit code.
    Options options;
    const bool longRevisions = package_.PrepareDriveTable();
    SetCaption(package_.WindowTitle());
    options = DecodeOptions(package_);
    options.LongRevisions = longRevisions;
    ProcessExitCode = (options.EditionCode == 8 || options.EditionCode == 10) ? 259 : 0;
    FixProgramOptions(options);

    // 8. Battery: only a flag that equals low or critical counts (low and charging does not).
    // An unattended "/S" run must not wait for a click here, so the switch is known now;
    // the rest of the command line is read in its place below.
    options.SilentMode = HasSilentSwitch(ProgramArguments());
    if (options.CheckBatteryPower) {
        win::SYSTEM_POWER_STATUS power{};
        if (win::GetSystemPowerStatus(&power) && power.ACLineStatus == win::AC_LINE_OFFLINE &&
            (power.BatteryFlag == win::BATTERY_FLAG_LOW || power.BatteryFlag == win::BATTERY_FLAG_CRITICAL)) {
            if (options.ShownUnlessSilent()) {
                ArmAutoClose("Warning");
                vcl::MessageDlg(CatalogueText(TextId::MsgLowBattery, options.Language), vcl::mtWarning,
                                vcl::mbOK, 0);
            }
            StopStartUp(false);
            return;
        }
    }

    // 9. Captions and fonts for the language.
    SetCaptions(options.Language, options.EditionCode);

    // 10.-11. Command line, then the silent adjustments.
    // A refused command line stops start-up here: going on would let a silent run take
    // the pending quit for an answer to the notice and start an update.
    if (ParseCommandLine(ProgramArguments(), package_, options).QuitRequested) {
        StopStartUp(false);
        return;
    }
    if (options.SilentMode) {
        ApplySilentOverrides(options);
    }
    FixProgramOptions(options);

    // 12. Firmware presence.
    if (options.ImageCount == 0) {
        if (options.ShownUnlessSilent()) {
            ArmAutoClose("Error");
            vcl::MessageDlg(CatalogueText(TextId::MsgNoFirmware, options.Language), vcl::mtError, vcl::mbOK,
                            0);
        }
        StopStartUp(false);
        return;
    }

    // 13. Display reset.
    lblMsg->SetCaption("");
    lblPercent->SetCaption("0 %");
    pbar->SetPosition(0);
    MtkEngine = nullptr;
    PortEngine = nullptr;
    ScanDevice = nullptr;
    UpdateDone = false;

    // 14.-15. Exactly one engine.
    CreateEngine(options);
    if (!EngineExists(options)) {
        const std::string caption = MessageCaption(TextId::MsgDeviceFailed, options.Language);
        if (options.ShownUnlessSilent()) {
            ArmAutoClose(caption);
            vcl::Application->MessageBox(CatalogueText(TextId::MsgDeviceFailed, options.Language), caption,
                                         win::MB_ICONERROR | win::MB_OK);
        }
        StopStartUp(true);
        return;
    }

    // 16. Rights.
    win::DWORD status = 0;
    if (MtkEngine != nullptr) {
        status = MtkEngine->LastOsError;
    } else if (ScanDevice != nullptr) {
        status = ScanDevice->LastOsError;
    }
    if (OsFacts.IsNT() && !options.SkipAdminCheck && !OsFacts.IsAdministrator()) {
        status = win::ERROR_ACCESS_DENIED;
    }
    if (!options.SkipAdminCheck && status == win::ERROR_ACCESS_DENIED) {
        const std::string caption = MessageCaption(TextId::MsgAccessDenied, options.Language);
        if (options.ShownUnlessSilent()) {
            if (options.EditionCode == 1 || options.EditionCode == 9 ||
                LanguageOf(options.Language) == TextLanguage::Japanese) {
                // The auto-close looks for the title of the window actually shown.
                auto* dialog = new TInvalidUser(this);
                dialog->SetLanguage(options.Language);
                ArmAutoClose(dialog->Caption());
                dialog->ShowModal();
                dialog->Free();
            } else {
                ArmAutoClose(caption);
                vcl::Application->MessageBox(CatalogueText(TextId::MsgAccessDenied, options.Language),
                                             caption, win::MB_ICONERROR | win::MB_OK);
            }
        }
        StopStartUp(true);
        return;
    }

    // 17.-19. The drive list; a build with no supported drive stops. The wizard's re-check
    // after the restart goes on to the wizard instead: a drive that did not come back with
    // the new firmware is its failure to report (the Update button stays off: no drive to
    // write). Nor is the notice asked again there: it was accepted before the update, and
    // a "No" would lose the re-check for good (the system has deleted its RunOnce value).
    const bool recheck = options.EditionCode == 2 && IsRecheckStart(ProgramArguments());
    RefreshDriveList();
    cboDrivesChange(nullptr);
    const bool noneSupported = CountSupportedDrives() == 0;
    if (noneSupported && recheck) {
        cmdUpdate->SetEnabled(false);
    } else if (noneSupported) {
        const int edition = options.EditionCode;
        if (edition == 1 || edition == 9) {
            // Shown whatever the silent mode says; the auto-close looks for its own title.
            auto* dialog = new TNoProperDrive(this);
            dialog->SetLanguage(options.Language);
            ArmAutoClose(dialog->Caption());
            dialog->ShowModal();
            dialog->Free();
        } else if (edition == 0 || edition == 2 || edition == 3 || edition == 5 || edition == 8 ||
                   edition == 10) {
            if (edition == 8 || edition == 10) {
                ProcessExitCode = 258;
            }
            if (options.ShownUnlessSilent()) {
                ArmAutoClose("Error");
                win::MessageBoxA(
                    Handle(),
                    MsgNoMatchedDrive(options.Language, package_.DriveName(), DetectedDrives).c_str(),
                    "Error", win::MB_ICONERROR | win::MB_TOPMOST | win::MB_OK);
            }
        }
        StopStartUp(false);
        return;
    }

    // 20. The edition's notice (shown in silent mode too).
    if (!recheck && !ShowNotice(options)) {
        StopStartUp(false);
        return;
    }

    // 21. The system menu loses its separator and Close (position 5, twice).
    win::HMENU menu = win::GetSystemMenu(Handle(), win::FALSE);
    win::DeleteMenu(menu, 5, win::MF_BYPOSITION);
    win::DeleteMenu(menu, 5, win::MF_BYPOSITION);

    // 22.-23. No image copies yet; a silent run starts the update at once, unseen.
    ImageCopies.fill(nullptr);
    if (options.SilentMode) {
        vcl::Application->ShowMainForm = false;
        cmdUpdateClick(nullptr);
    }
}

bool TOstrelMain::ShowNotice(const Options& options) {
    const int edition = options.EditionCode;
    const bool level = options.NoticeLevel == 1 || options.NoticeLevel == 2;
    const win::UINT box = win::MB_ICONINFORMATION | win::MB_TOPMOST;
    if (edition == 0 || edition == 3 || edition == 5 || edition == 8 || edition == 10 || edition == 2) {
        if (!level) {
            return true;
        }
        const std::string notice =
            MsgUpdateNotice(options.Language, package_.DriveName(), options.NoticeLevel);
        if (options.AutoCloseMessages && edition != 2) {
            // The self-closing variant has only OK: whatever happens, start-up goes on.
            CloseMsgCaption = "Warning";
            tmrCloseMsg->SetEnabled(true);
            win::MessageBoxA(Handle(), notice.c_str(), "Warning", box | win::MB_OK);
            return true;
        }
        return win::MessageBoxA(Handle(), notice.c_str(), "Warning", box | win::MB_YESNO) != win::IDNO;
    }
    if (edition == 1) {
        const std::string checklist = MsgPrepareChecklist(options.Language);
        if (options.NoticeLevel == 0) {
            return true;
        }
        return win::MessageBoxA(Handle(), checklist.c_str(), "Warning", box | win::MB_OKCANCEL) !=
               win::IDCANCEL;
    }
    return true;
}

void TOstrelMain::CreateEngine(const Options& options) {
    switch (SelectedEngine(options)) {
    case Engine::Mtk: {
        // A build without the driver file of this system's family has no kernel-driver
        // engine (the start-up stops) and installs nothing. Nor has 64-bit Windows: its
        // kernel loads no 32-bit driver.
        const bool nt = OsFacts.IsNT();
        if (!OsFacts.IsWow64() && !(nt ? MtkSysImage() : MtkVxdImage()).empty()) {
            MtkEngine = new MtkDriver();
            MtkEngine->InstallDriver();
        }
        break;
    }
    case Engine::PortIo: {
        // The notice stays up while the engine is set up and the ports are scanned.
        auto* notice = new TShortMsg(this);
        notice->Show();
        vcl::Application->ProcessMessages();
        // A build without the port library's files has no port-I/O engine (the start-up
        // stops), and neither has 64-bit Windows, where the library's 32-bit driver cannot load.
        if (!OsFacts.IsWow64() && !PortLibraryImage().empty() && !PortDriverImage().empty()) {
            PortEngine = new TSerialDriver();
            if (PortEngine->CreatePortObjects() && PortEngine->IsPortReady()) {
                PortEngine->ScanPorts(true);
            }
        }
        notice->Free();
        break;
    }
    case Engine::Atapi:
        ScanDevice = new AtapiDevice(options.LongRevisions);
        ScanDevice->BlockSize = static_cast<std::int32_t>(options.BlockSize);
        break;
    }
}

bool TOstrelMain::EngineExists(const Options& options) const {
    switch (SelectedEngine(options)) {
    case Engine::Mtk:
        return MtkEngine != nullptr;
    case Engine::PortIo:
        return PortEngine != nullptr;
    case Engine::Atapi:
        return ScanDevice != nullptr;
    }
    return false;
}

std::unique_ptr<DriveEngineView> TOstrelMain::EngineView() {
    if (ScanDevice != nullptr && SelectedEngine(ProgramOptions()) == Engine::Atapi) {
        return std::make_unique<AtapiEngineView>(*ScanDevice);
    }
    if (PortEngine != nullptr && SelectedEngine(ProgramOptions()) == Engine::PortIo) {
        return std::make_unique<PortEngineView>(*PortEngine);
    }
    if (MtkEngine != nullptr && SelectedEngine(ProgramOptions()) == Engine::Mtk) {
        return std::make_unique<MtkEngineView>(*MtkEngine);
    }
    return nullptr;
}

int TOstrelMain::CountSupportedDrives() {
    auto engine = EngineView();
    if (!engine) {
        return 0;
    }
    int count = 0;
    if (engine->EngineKind() == DriveEngineView::Kind::Mtk) {
        // The kernel-driver engine counts by drive number first.
        for (int number = 0; number < kMtkPositions; ++number) {
            const DriveRecord* record = engine->RecordOfNumber(number);
            if (record != nullptr && record->Valid && record->Supported) {
                ++count;
            }
        }
        if (count != 0) {
            return count;
        }
    }
    for (int i = 0; i < engine->Count(); ++i) {
        const DriveRecord* record = engine->RecordAt(i);
        if (record != nullptr && record->Valid && record->Supported) {
            ++count;
        }
    }
    return count;
}

void TOstrelMain::MatchDrives() {
    if (auto engine = EngineView()) {
        ostrel::MatchDrives(*engine, package_, ProgramOptions());
    }
}

void TOstrelMain::RefreshDriveList() {
    ShowDriveList(MatchedDriveList());
}

std::optional<DriveList> TOstrelMain::MatchedDriveList() {
    auto engine = EngineView();
    if (!engine) {
        return std::nullopt;
    }
    return BuildDriveList(*engine, package_, ProgramOptions());
}

void TOstrelMain::ShowDriveList(const std::optional<DriveList>& matched) {
    cboDrives->Items().Clear();
    DetectedDrives.clear();
    DriveMap.fill(0);
    if (!matched) {
        return;
    }
    const DriveList& list = *matched;
    for (std::size_t row = 0; row < list.Lines.size(); ++row) {
        cboDrives->Items().Add(list.Lines[row]);
        DriveMap[row] = list.DriveMap[row];
    }
    DetectedDrives = list.DetectedDrives;
    cboDrives->SetItemIndex(list.SelectedRow);
}

void TOstrelMain::cboDrivesChange(vcl::TObject*) {
    // From the press of Update until the completion step has ended, a pick only moves the
    // list's row: the drives being written were fixed at the press, the engine's selection
    // stays theirs, and neither Update nor the revision labels (which the progress text
    // reads) change. The completion step shows the row picked meanwhile.
    if (updateRunning_) {
        pickedDuringUpdate_ = true;
        return;
    }
    ShowSelectedDrive();
}

void TOstrelMain::ShowSelectedDrive() {
    const int row = cboDrives->ItemIndex();
    auto engine = EngineView();
    if (row < 0 || !engine) {
        return;
    }
    const int number = DriveMap[static_cast<std::size_t>(row)];
    engine->SelectNumber(number);
    // A copy: while a kernel-driver flash runs (the list stays enabled) the records are
    // rewritten at its end, and the copy is refused until it has ended.
    DriveRecord record{};
    if (!engine->CopyRecordOfNumber(number, record)) {
        return;
    }
    const Options& options = ProgramOptions();
    const auto refuse = [&](TextId reason) {
        cmdUpdate->SetEnabled(false);
        lblNewFW->SetVisible(false);
        lblOldFW->SetVisible(false);
        lblTo->SetVisible(false);
        lblUpdateMsg->Font().SetColor(kMaroon);
        lblUpdateMsg->SetCaption(CatalogueText(reason, options.Language, options.EditionCode));
    };
    if (!record.Supported) {
        refuse(TextId::TxtNotAllowed);
        return;
    }
    if ((options.EditionCode == 3 || options.EditionCode == 5) && (record.NoUpdate == 1 || record.Same)) {
        refuse(TextId::TxtAlreadyLatest);
        return;
    }
    cmdUpdate->SetEnabled(true);
    lblNewFW->SetVisible(true);
    lblOldFW->SetVisible(true);
    lblTo->SetVisible(true);
    lblUpdateMsg->Font().SetColor(vcl::clBlack);
    lblUpdateMsg->SetCaption(
        CatalogueText(TextId::TxtUpdateFromSelected, options.Language, options.EditionCode));
    lblTo->Font().SetColor(vcl::clBlack);
    lblNewFW->SetCaption(package_.NewFw(record.SlotIndex + 1));
    const bool longRevisions = options.LongRevisions && SelectedEngine(options) != Engine::Mtk;
    lblOldFW->SetCaption(longRevisions ? std::string(record.ExtendedId, strnlen(record.ExtendedId, 8))
                                       : std::string(record.Revision, strnlen(record.Revision, 5)));
}

std::optional<TOstrelMain::RowDrive> TOstrelMain::DriveAtRow(int row) {
    auto engine = EngineView();
    if (!engine || row < 0 || row >= cboDrives->Items().Count() || row >= static_cast<int>(DriveMap.size())) {
        return std::nullopt;
    }
    DriveRecord record{};
    if (!engine->CopyRecordOfNumber(DriveMap[static_cast<std::size_t>(row)], record) || !record.Valid) {
        return std::nullopt;
    }
    const Options& options = ProgramOptions();
    // The revision as the list's labels show it.
    const bool longRevisions = options.LongRevisions && SelectedEngine(options) != Engine::Mtk;
    RowDrive drive;
    drive.Revision = longRevisions ? std::string(record.ExtendedId, strnlen(record.ExtendedId, 8))
                                   : std::string(record.Revision, strnlen(record.Revision, 5));
    drive.Supported = record.Supported != 0;
    return drive;
}

void TOstrelMain::FormCreate(vcl::TObject*) {}

void TOstrelMain::FormShow(vcl::TObject*) {
    lblOldFW->SetLeft(lblUpdateMsg->Left() + lblUpdateMsg->Width() + 10);
    lblTo->SetLeft(lblOldFW->Left() + lblOldFW->Width() + 10);
    lblNewFW->SetLeft(lblTo->Left() + lblTo->Width() + 10);
    for (vcl::TLabel* label : {lblOldFW, lblTo, lblNewFW}) {
        label->SetTop(lblUpdateMsg->Top() + lblUpdateMsg->Height() / 2 - label->Height() / 2);
    }
    if (ProgramOptions().AutoUpdateAll) {
        cmdUpdateClick(nullptr);
    }
}

void TOstrelMain::FormPaint(vcl::TObject*) {
    // Edition 2 hands the screen to the OEM wizard at the first paint; the main window
    // stays alive, hidden, and serves the wizard. Hidden, it is not painted again.
    if (ProgramOptions().EditionCode != 2 || wizard_ != nullptr) {
        return;
    }
    SetVisible(false);
    wizard_ = new TMainOrvo(this);
    wizard_->Show();
}

void TOstrelMain::FormDestroy(vcl::TObject*) {
    // Each release is guarded on its own so that one failure does not keep the others.
    // A destructor cannot pass an exception on (it would end the program), so each
    // engine also guards its own system calls while letting go.
    try {
        delete ScanDevice;
    } catch (...) {
    }
    ScanDevice = nullptr;
    try {
        delete MtkEngine;
    } catch (...) {
    }
    MtkEngine = nullptr;
    try {
        delete PortEngine; // gives the drives back to the system
    } catch (...) {
    }
    PortEngine = nullptr;
    // Device objects of an update that never reached its end (the session ended while it
    // was being prepared). No worker runs any more when the window goes.
    for (AtapiDevice*& device : FlashDevices) {
        try {
            delete device;
        } catch (...) {
        }
        device = nullptr;
    }
    for (std::uint8_t*& copy : ImageCopies) {
        try {
            delete[] copy;
        } catch (...) {
        }
        copy = nullptr;
    }
}

void TOstrelMain::FormCloseQuery(vcl::TObject*, bool& canClose) {
    // The window offers no close of its own (its Close command is removed), yet Alt+F4 and
    // the taskbar still send one. Idle, such a close answers like cmdClose: the program ends.
    // While workers write a drive's flash it is refused, as cmdClose is disabled then: ending
    // would leave an update half-done. Before the first worker starts, a close cancels the
    // update that is being prepared (the sequence sees the program ending and starts nothing).
    // A logoff or shutdown asks the same question (WM_QUERYENDSESSION), so it too is refused
    // while workers write and until the completion step has ended.
    canClose = !writing_;
}

void TOstrelMain::cmdCloseClick(vcl::TObject*) {
    vcl::Application->Terminate();
}

void TOstrelMain::tmrCloseMsgTimer(vcl::TObject*) {
    tmrCloseMsg->SetEnabled(false);
    if (win::HWND window = FindOwnMessageWindow(CloseMsgCaption)) {
        win::SendMessageA(window, win::WM_CLOSE, 0, 0);
    }
}

namespace {

// What the system gives back of a text a window was given with an 8-bit function: the NT
// family keeps window texts in Unicode, converted through the system's ANSI code page, so
// text written for another code page (a Japanese build on a Chinese system) may come back
// with other bytes. The same conversion there and back gives what a read-back returns.
std::string AsSystemKeepsIt(const std::string& text) {
    if (text.empty()) {
        return text;
    }
    const int length = static_cast<int>(text.size());
    const int units = win::MultiByteToWideChar(win::CP_ACP, 0, text.data(), length, nullptr, 0);
    if (units <= 0) {
        return text;
    }
    std::vector<win::WCHAR> wide(static_cast<std::size_t>(units));
    win::MultiByteToWideChar(win::CP_ACP, 0, text.data(), length, wide.data(), units);
    const int bytes =
        win::WideCharToMultiByte(win::CP_ACP, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) {
        return text;
    }
    std::string back(static_cast<std::size_t>(bytes), '\0');
    win::WideCharToMultiByte(win::CP_ACP, 0, wide.data(), units, back.data(), bytes, nullptr, nullptr);
    return back;
}

} // namespace

win::HWND FindOwnMessageWindow(const std::string& caption) {
    // FindWindowA alone compares without regard to case and searches the whole desktop, so it
    // may name another program's "Warning" or "Error"; closing that would act on someone
    // else's window. Only a top-level window of this process with exactly this caption counts:
    // the caption as it was set (the 9x family keeps the bytes) or as the system keeps it.
    const win::DWORD self = win::GetCurrentProcessId();
    const std::string kept = AsSystemKeepsIt(caption);
    win::HWND window = nullptr;
    while ((window = win::FindWindowExA(nullptr, window, nullptr, caption.c_str())) != nullptr) {
        win::DWORD process = 0;
        win::GetWindowThreadProcessId(window, &process);
        std::string text(static_cast<std::size_t>(win::GetWindowTextLengthA(window)) + 1, '\0');
        text.resize(static_cast<std::size_t>(
            win::GetWindowTextA(window, text.data(), static_cast<int>(text.size()))));
        if (process == self && (text == caption || text == kept)) {
            return window;
        }
    }
    return nullptr;
}

namespace {

bool OnMainThread() {
    return vcl::Application == nullptr || win::GetCurrentThreadId() == vcl::Application->MainThreadID();
}

} // namespace

// The engines call these on their worker thread during a flash: the change is queued to
// the main thread, which applies it; the worker never waits for the main thread (which
// may itself be waiting for the worker). On the main thread (the start-up scan) it is
// applied at once and the pending messages are pumped.
void ProgressCallback(std::int32_t percent) {
    vcl::TThread::Queue([percent] {
        TOstrelMain* form = OstrelMain;
        if (form == nullptr) {
            return;
        }
        form->pbar->SetMin(0);
        form->pbar->SetMax(100);
        form->pbar->SetStep(1);
        form->pbar->SetPosition(percent);
        form->lblPercent->SetCaption(std::to_string(form->pbar->Position() * 100 / form->pbar->Max()) + " %");
    });
    if (OnMainThread()) {
        vcl::Application->ProcessMessages();
    }
}

void MessageCallback(const char* text) {
    vcl::TThread::Queue([caption = std::string(text != nullptr ? text : "")] {
        if (TOstrelMain* form = OstrelMain) {
            form->lblMsg->SetCaption(caption);
        }
    });
    if (OnMainThread()) {
        vcl::Application->ProcessMessages();
    }
}

} // namespace ostrel
