// The main window: its constructor is the program's start-up chain; it owns the engine,
// the drive list and the state of a run, and offers the progress and message callbacks
// the engines report through.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "device/drive_record.h"
#include "device/os_info.h"
#include "forms/drive_engine.h"
#include "forms/drive_matching.h"
#include "package/options.h"
#include "package/parameter_block.h"
#include "vcl/forms.h"

namespace ostrel {

class AtapiDevice;
class HiTimer;
class MtkDriver;
class TSerialDriver;
class Parser;
class TMainOrvo;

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
    void tmrTimer(vcl::TObject* sender);
    void tmrCloseMsgTimer(vcl::TObject* sender);
    // The completion event of every flash worker; the last one of an update completes it.
    void FlashThreadTerminate(vcl::TObject* sender);
    void cboDrivesChange(vcl::TObject* sender);

    // The drive list: matching, then the combo box rows, DetectedDrives and DriveMap.
    void RefreshDriveList();
    void MatchDrives();
    // The two halves of RefreshDriveList: the matching, which asks the drives (none without
    // an engine), and the rows shown for it.
    std::optional<DriveList> MatchedDriveList();
    void ShowDriveList(const std::optional<DriveList>& matched);
    // The drive that row `row` of the list shows, read from the engine's table (not from the
    // revision labels, which keep the last supported row's revision): its revision as the
    // labels show revisions, and whether the build supports it. None when the row has no drive.
    struct RowDrive {
        std::string Revision;
        bool Supported = false;
    };
    std::optional<RowDrive> DriveAtRow(int row);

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
    // What cboDrivesChange shows for the selected row: the engine selects its drive, the
    // labels show its revisions, Update is enabled when the drive may be written.
    void ShowSelectedDrive();
    bool EngineExists(const Options& options) const;
    int CountSupportedDrives();
    bool ShowNotice(const Options& options);
    std::unique_ptr<DriveEngineView> EngineView();

    // The update sequence (update_sequence.cpp): chooses the drives, asks, checks disc and
    // tray and starts one worker per drive; returns how many workers it started.
    int StartUpdate();
    bool ChooseDrivesNormal(bool& answer);
    bool ChooseDrivesAutomatic(bool& answer);
    bool UpToDateQuestion(const DriveRecord& record, bool& answer);
    AtapiDevice* NewFlashDevice(int index);
    // What became of drive r of the update: its worker runs; it fails without anything
    // written (its result code says so); or the program is ending and nothing more starts.
    enum class DriveStart { Started, Refused, Ending };
    DriveStart StartWorker(int r, bool& answer);
    // Drive r fails without anything written to it.
    DriveStart RefuseDrive(int r);
    // A close or quit request has ended the program before any worker of the update started.
    bool UpdateCancelled() const;
    // Clear: no disc and a closed tray. NotReady: the drive tells neither (it stays becoming
    // ready or does not answer). Ending: the program is ending. Only Clear lets the write go on.
    enum class DiscCheck { Clear, NotReady, Ending };
    DiscCheck DiscAndTrayCheck(AtapiDevice& device);
    bool ConfirmAndEject(AtapiDevice& device, const DriveRecord* record, bool& answer);
    void StopBackgroundFormat(AtapiDevice& device);
    void ShowUpdateMessage(const std::string& text, bool pump);
    void UpdateBox(const std::string& text, const char* caption);
    void FreeFlashDevices();
    // The completion step (update_completion.cpp), run once the last worker has ended.
    void CompleteUpdate();
    void IdentifyDrivesAgain();
    void ComeBackAndIdentify(int index, HiTimer& since);
    void ComeBack(int index, HiTimer& since);
    void ResetWindow();
    // The application's end at the end of an update.
    void EndProgram();

    Package package_;
    // An update runs from the press of Update until its completion step has ended; a
    // second press meanwhile is ignored.
    bool updateRunning_ = false;
    // A row was picked while the update ran (the pick only moved the list's row).
    bool pickedDuringUpdate_ = false;
    // Workers are still being started: a worker that ends meanwhile only counts down.
    bool startingWorkers_ = false;
    // From the start of the update's first worker until its completion step has ended:
    // the program refuses every way to end (a close, a quit request), so that nothing a
    // worker uses is freed under it and no drive is left half-written.
    bool writing_ = false;
    // Drives of this update that failed before a worker could write them.
    int refusedDrives_ = 0;
    // The MediaTek or port-I/O engine's record of the drive chosen for the update.
    const DriveRecord* engineRecord_ = nullptr;
    // Drives of the list written in this update (ATAPI engine), and the drive number chosen
    // in normal mode (the other engines): the completion step identifies these again.
    std::array<bool, 16> flashedDrives_{};
    int chosenNumber_ = -1;
    // ATAPI engine: the index in ScanDevice's table of the drive chosen as entry r.
    std::array<int, 16> chosenIndex_{};
    // Edition 2's wizard, made at the first paint.
    TMainOrvo* wizard_ = nullptr;
};

// The main window, set first thing by its constructor.
extern TOstrelMain* OstrelMain;

// What the engines report through: progress in per cent and a status text.
void ProgressCallback(std::int32_t percent);
void MessageCallback(const char* text);
// The top-level window of this process whose caption is exactly `caption`, or null.
win::HWND FindOwnMessageWindow(const std::string& caption);

} // namespace ostrel
