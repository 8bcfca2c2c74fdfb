// The completion step of an update: once the last worker has ended, the outcome over all
// drives, the drives identified again, the message, and the restart decision.
#include <algorithm>

#include "device/atapi_device.h"
#include "device/hi_timer.h"
#include "flash/mtk_driver.h"
#include "flash/serial_driver.h"
#include "forms/Frmostrel.h"
#include "forms/Frmreboot.h"
#include "forms/Frmrebootlumo.h"
#include "forms/Frmrebootorvo.h"
#include "forms/answering_wait.h"
#include "forms/session_block.h"
#include "forms/update_texts.h"
#include "win/api.h"

namespace ostrel {

namespace {

constexpr double kComeBackWait = 30.0;
// A drive written in this update gets longer to come back than the 30 s a drive not
// written gets: after the commit a real 2 MiB chip may still be programming, and a slow
// drive that comes back late holds its new firmware all the same. Every written drive has
// until the same deadline, 180 s from the start of the wait: over twice the 84 s the
// simulated drive takes to erase and program the largest image the package holds (4 MiB),
// so the window stays unanswered at most this long however many drives were written.
constexpr double kWrittenComeBackWait = 180.0;
// A wait that must still end (WaitUntilReady takes 0 or less as "without limit").
constexpr double kShortestWait = 0.001;
// The window does not answer while drives are waited for and identified again, so the step
// is bounded: its waits and identifications end by 210 s after its start (the written
// drives' 180 s, then 30 s to identify them), and every command of the step may take 10 s
// instead of the transport's 30 hours. Past the bound each drive still gets one
// identification (two commands), so a drive hung by a bad write holds the window for
// minutes at worst, not the hours 1000 identifications of 30 hours each would take.
constexpr double kStepBound = 210.0;
constexpr std::int32_t kStepCommandTimeout = 10;
constexpr win::DWORD kPortRescanDelayMs = 5000;
constexpr win::DWORD kOutcomePauseMs = 1000;
constexpr win::UINT kOutcomeBoxStyle = win::MB_TOPMOST | win::MB_ICONINFORMATION;
constexpr int kRestartExitCode = 3010;
// Editions 8 and 10 start with this code and keep it until an update succeeds.
constexpr int kNotUpdatedExitCode = 259;

} // namespace

void TOstrelMain::FlashThreadTerminate(vcl::TObject*) {
    --RunningThreads;
    // Another worker is still running, or the sequence is still starting workers (it
    // runs the completion itself once the last one is counted).
    if (RunningThreads > 0 || startingWorkers_) {
        return;
    }
    CompleteUpdate();
}

void TOstrelMain::EndProgram() {
    RequestQuit();
}

void TOstrelMain::CompleteUpdate() {
    // No drive is written any more: the reason the system shows for the refused end of the
    // session goes now, not after the outcome and the restart question.
    if (writing_ && HandleAllocated()) {
        TakeSessionBlockReasonBack(Handle());
    }
    // The update, and its hold on the program, end with this step: until then the program
    // still refuses to end (the outcome and the exit code are yet to come), and its waits
    // answer the session-end query so that the system does not take it for hung.
    struct Release {
        TOstrelMain& form;
        ~Release() { form.updateRunning_ = form.writing_ = false; }
    } release{*this};
    const Options& options = ProgramOptions();
    const Engine engine = SelectedEngine(options);

    tmr->SetEnabled(false);
    FlashOK = true;
    if (engine == Engine::Mtk) {
        FlashOK = MtkEngine == nullptr || MtkEngine->FlashResult == 0;
    } else if (engine == Engine::PortIo) {
        FlashOK = PortEngine == nullptr || PortEngine->ErrorCode == 0;
    } else {
        for (int r = 0; r < FlashCount; ++r) {
            AtapiDevice*& device = FlashDevices[static_cast<std::size_t>(r)];
            if (device == nullptr || device->ResultCode != 0) {
                FlashOK = false;
            }
            delete device;
            device = nullptr;
        }
    }

    pbar->SetPosition(pbar->Max());
    lblPercent->SetCaption("100 %");
    ShowUpdateMessage(UpdateMessage(UpdateText::Inquiry, options.Language), true);

    IdentifyDrivesAgain();
    // A row picked while the drives were written is shown now, by the same rule as any pick:
    // Update is enabled only when that drive may be written.
    if (pickedDuringUpdate_) {
        ShowSelectedDrive();
    } else {
        cmdUpdate->SetEnabled(true);
    }
    cmdClose->SetEnabled(true);

    const bool shown = !options.SilentMode || options.MessagesInSilentMode;
    if (!FlashOK) {
        // An installer reads the outcome of the last update from the exit code: a failure
        // after an earlier success of the same run must not leave that success's 0. The
        // program ends after a failure, so the failure is the code it leaves.
        if (options.EditionCode == 8 || options.EditionCode == 10) {
            ProcessExitCode = kNotUpdatedExitCode;
        }
        ArmAutoClose("Error");
        SleepAnswering(kOutcomePauseMs);
        if (shown) {
            win::MessageBoxA(Handle(), UpdateMessage(UpdateText::FlashFailed, options.Language).c_str(),
                             "Error", kOutcomeBoxStyle);
        }
        EndProgram();
        return;
    }

    ProcessExitCode = 0;
    lblMsg->Font().SetColor(vcl::clNavy);
    ShowUpdateMessage(UpdateMessage(UpdateText::Done, options.Language), false);
    UpdateDone = true;
    SleepAnswering(kOutcomePauseMs);

    const auto successBox = [&] {
        win::MessageBoxA(Handle(), UpdateMessage(UpdateText::FlashSucceeded, options.Language).c_str(),
                         "Information", kOutcomeBoxStyle);
    };
    const int edition = options.EditionCode;
    switch (edition) {
    case 0:
    case 6:
    case 7:
    case 8:
    case 10: {
        if (options.ShowSuccessMessage) {
            ArmAutoClose("Information");
            successBox();
            ResetWindow();
        }
        if (!options.RestartAfterUpdate) {
            break;
        }
        if (edition == 8 || edition == 10) {
            // The restart question is always asked in these editions, for the rest of the run.
            Options asking = options;
            asking.AskBeforeRestart = true;
            FixProgramOptions(asking);
            ProcessExitCode = kRestartExitCode;
        }
        const Options& now = ProgramOptions();
        if (now.AskBeforeRestart) {
            ArmAutoClose("Reboot Warning");
            auto* dialog = new TReboot(this);
            dialog->SetLanguage(now.Language);
            dialog->ShowModal();
            dialog->Free();
            if (now.AutoCloseMessages && edition != 8) {
                OsFacts.RestartComputer();
            }
        } else {
            OsFacts.RestartComputer();
        }
        EndProgram();
        return;
    }
    case 1:
    case 9: {
        if (options.ShowSuccessMessage) {
            ResetWindow();
        }
        if (!options.RestartAfterUpdate) {
            break;
        }
        auto* dialog = new TRebootLUMO(this);
        dialog->SetLanguage(options.Language);
        dialog->ShowModal();
        dialog->Free();
        EndProgram();
        return;
    }
    case 3:
    case 5: {
        if (options.ShowSuccessMessage) {
            successBox();
            ResetWindow();
        }
        if (!options.RestartAfterUpdate) {
            break;
        }
        if (options.AskBeforeRestart) {
            auto* dialog = new TfrmRestart(this);
            dialog->ShowModal();
            dialog->Free();
        } else {
            OsFacts.RestartComputer();
        }
        EndProgram();
        return;
    }
    default:
        // Edition 2 leaves the rest to its wizard; 4 and the others do nothing more.
        break;
    }
    if (options.QuitWhenDone) {
        EndProgram();
    }
}

// Waits for the drive(s) to come back with the new firmware and identifies them again;
// a drive that does not come back keeps its old record. After a write the waits and
// identifications run on a thread of their own while this one answers the session-end
// query; the drive list is rebuilt here afterwards.
void TOstrelMain::IdentifyDrivesAgain() {
    const Options& options = ProgramOptions();
    const Engine engine = SelectedEngine(options);
    // The drive written is the one chosen when the update began, whatever row the list shows
    // now: the list stays enabled during the write and a person may have picked another.
    const int row = cboDrives->ItemIndex();
    std::optional<DriveList> matched;
    const auto bringBack = [&] {
        HiTimer since;
        since.Start(true);
        // Every command of the step, the drive list's own questions included, gets the
        // step's time-out; the transport's own comes back at the end.
        struct StepTimeout {
            AtapiDevice* device;
            std::int32_t saved;
            ~StepTimeout() {
                if (device != nullptr) {
                    device->SetTimeout(saved);
                }
            }
        } stepTimeout{ScanDevice, ScanDevice != nullptr ? ScanDevice->Timeout() : 0};
        if (ScanDevice != nullptr) {
            ScanDevice->SetTimeout(kStepCommandTimeout);
        }
        if (engine == Engine::Mtk) {
            if (MtkEngine != nullptr && options.AutoUpdateAll) {
                MtkEngine->IdentifyAll();
            } else if (MtkEngine != nullptr && chosenNumber_ >= 0) {
                MtkEngine->SelectDrive(chosenNumber_);
                MtkEngine->Reidentify();
            }
        } else if (engine == Engine::PortIo) {
            win::Sleep(kPortRescanDelayMs);
            if (PortEngine != nullptr) {
                PortEngine->ScanPorts(false);
            }
        } else if (ScanDevice != nullptr) {
            for (int i = 0; i < ScanDevice->DriveCount(); ++i) {
                if (options.AutoUpdateAll || (i < static_cast<int>(flashedDrives_.size()) &&
                                              flashedDrives_[static_cast<std::size_t>(i)])) {
                    ComeBackAndIdentify(i, since);
                }
            }
        }
        matched = MatchedDriveList();
    };
    // Written drives restart and may take minutes to come back: the step then waits on a
    // thread of its own. With none written (each drive failed before its write) nothing
    // restarts, and the drives answer at once.
    if (writing_) {
        RunAnswering(bringBack);
    } else {
        bringBack();
    }
    ShowDriveList(matched);
    if (!options.AutoUpdateAll) {
        cboDrives->SetItemIndex(row);
    }
}

// Drive `index` of the drive list: selected, waited for and identified again, within the
// step's bound.
void TOstrelMain::ComeBackAndIdentify(int index, HiTimer& since) {
    ScanDevice->SelectDrive(static_cast<std::int16_t>(index));
    ComeBack(index, since);
    ScanDevice->Reidentify(std::max(kStepBound - since.Elapsed(), kShortestWait));
}

// Waits for drive `index` of the drive list (selected in ScanDevice). A drive written in
// this update that does not come back by the deadline has not started its new firmware:
// the update counts as failed rather than being reported as a success.
void TOstrelMain::ComeBack(int index, HiTimer& since) {
    const bool written = index >= 0 && index < static_cast<int>(flashedDrives_.size()) &&
                         flashedDrives_[static_cast<std::size_t>(index)];
    if (!written) {
        ScanDevice->WaitUntilReady(
            std::min(kComeBackWait, std::max(kStepBound - since.Elapsed(), kShortestWait)));
        return;
    }
    const double left = std::max(kWrittenComeBackWait - since.Elapsed(), kShortestWait);
    if (!ScanDevice->WaitUntilReady(left)) {
        FlashOK = false;
    }
}

void TOstrelMain::ResetWindow() {
    lblMsg->SetCaption("");
    ShowSelectedDrive(); // the change event's work: the update is still running here
    lblPercent->SetCaption("0 %");
    pbar->SetPosition(0);
}

} // namespace ostrel
