// The main window: its constructor is the program's start-up chain; it owns the engine,
// the drive list and the state of a run, and offers the progress and message callbacks
// the engines report through.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "device/os_info.h"
#include "forms/drive_engine.h"
#include "package/options.h"
#include "package/parameter_block.h"
#include "vcl/forms.h"

namespace ostrel {

class AtapiDevice;
class MtkDriver;
class TSerialDriver;
class Parser;

class TOstrelMain : public vcl::TForm {
public:
    explicit TOstrelMain(vcl::TComponent* owner);
    ~TOstrelMain() override;

    // Controls.
    vcl::TBevel* Bevel1;
    vcl::TLabel* Label1;
    vcl::TLabel* lblMsg;
    vcl::TLabel* lblPercent;
    vcl::TLabel* lblUpdateMsg;
    vcl::TLabel* lblNewFW;
    vcl::TLabel* lblOldFW;
    vcl::TLabel* lblTo;
    vcl::TComboBox* cboDrives;
    vcl::TProgressBar* pbar;
    vcl::TBitBtn* cmdUpdate;
    vcl::TBitBtn* cmdClose;
    vcl::TTimer* tmr;
    vcl::TTimer* tmrCloseMsg;

    // Events.
    void FormCreate(vcl::TObject* sender);
    void FormShow(vcl::TObject* sender);
    void FormPaint(vcl::TObject* sender);
    void FormDestroy(vcl::TObject* sender);
    void FormCloseQuery(vcl::TObject* sender, bool& canClose);
    void cmdCloseClick(vcl::TObject* sender);
    void cmdUpdateClick(vcl::TObject* sender);
    void tmrCloseMsgTimer(vcl::TObject* sender);
    void cboDrivesChange(vcl::TObject* sender);

    // The drive list: matching, then the combo box rows, DetectedDrives and DriveMap.
    void RefreshDriveList();
    void MatchDrives();

    // State of a run.
    std::int32_t RunningThreads = 0;
    std::int32_t FlashCount = 0;
    bool FlashOK = false;
    bool UpdateDone = false;
    AtapiDevice* ScanDevice = nullptr;
    std::array<AtapiDevice*, 16> FlashDevices{};
    std::array<Parser*, 16> Workers{};
    std::array<std::uint8_t*, 16> ImageCopies{};
    OSInfo OsFacts;
    std::string DetectedDrives;
    std::array<std::int32_t, 16> DriveMap{};
    MtkDriver* MtkEngine = nullptr;
    TSerialDriver* PortEngine = nullptr;
    std::string CloseMsgCaption;
    std::int32_t ProcessExitCode = 0;

private:
    void CreateControls();
    // The chain of start-up steps; returns at a start-up stop.
    void StartUp();
    void SetCaptions(int language, int editionCode);
    // Arms the auto-close timer for the message window about to be shown.
    void ArmAutoClose(const std::string& caption);
    // The application's quit request; the main form will not be shown.
    void RequestQuit();
    // The stop common to every refusal: the quit request (and a pump where the step says so).
    void StopStartUp(bool pumpAfterQuit);
    void CreateEngine(const Options& options);
    bool EngineExists(const Options& options) const;
    int CountSupportedDrives();
    bool ShowNotice(const Options& options);
    std::unique_ptr<DriveEngineView> EngineView();

    Package package_;
};

// The main window, set first thing by its constructor.
extern TOstrelMain* OstrelMain;

// What the engines report through: progress in per cent and a status text.
void ProgressCallback(std::int32_t percent);
void MessageCallback(const char* text);
// The top-level window of this process whose caption is exactly `caption`, or null.
win::HWND FindOwnMessageWindow(const std::string& caption);

} // namespace ostrel
