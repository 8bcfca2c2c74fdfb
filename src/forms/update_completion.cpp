// The completion step of an update: once the last worker has ended, the outcome over all
// drives, the drives identified again, the message, and the restart decision.
#include "device/atapi_device.h"
#include "flash/flash_engines.h"
#include "forms/Frmostrel.h"
#include "forms/Frmreboot.h"
#include "forms/Frmrebootlumo.h"
#include "forms/Frmrebootorvo.h"
#include "forms/update_texts.h"
#include "win/api.h"

namespace ostrel {

namespace {

constexpr double kComeBackWait = 30.0;
constexpr win::DWORD kPortRescanDelayMs = 5000;
constexpr win::DWORD kOutcomePauseMs = 1000;
constexpr win::UINT kOutcomeBoxStyle = win::MB_TOPMOST | win::MB_ICONINFORMATION;
constexpr int kRestartExitCode = 3010;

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
    struct Release {
        bool& flag;
        ~Release() { flag = false; }
    } release{updateRunning_};
    const Options& options = ProgramOptions();
    const Engine engine = SelectedEngine(options);

    tmr->SetEnabled(false);
    FlashOK = true;
    if (engine == Engine::Mtk) {
        FlashOK = MtkEngine == nullptr || MtkEngine->ResultCode == 0;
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
    cmdUpdate->SetEnabled(true);
    cmdClose->SetEnabled(true);

    const bool shown = !options.SilentMode || options.MessagesInSilentMode;
    if (!FlashOK) {
        ArmAutoClose("Error");
        win::Sleep(kOutcomePauseMs);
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
    win::Sleep(kOutcomePauseMs);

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
// a drive that does not come back keeps its old record.
void TOstrelMain::IdentifyDrivesAgain() {
    const Options& options = ProgramOptions();
    const Engine engine = SelectedEngine(options);
    if (options.AutoUpdateAll) {
        if (engine == Engine::Mtk) {
            if (MtkEngine != nullptr) {
                MtkEngine->IdentifyAll();
            }
        } else if (engine == Engine::PortIo) {
            win::Sleep(kPortRescanDelayMs);
            if (PortEngine != nullptr) {
                PortEngine->ScanPorts(false);
            }
        } else if (ScanDevice != nullptr) {
            for (int i = 0; i < ScanDevice->DriveCount(); ++i) {
                ScanDevice->SelectDrive(static_cast<std::int16_t>(i));
                ComeBack(i);
                ScanDevice->Reidentify();
            }
        }
        RefreshDriveList();
        return;
    }
    const int row = cboDrives->ItemIndex();
    const int number = row >= 0 ? DriveMap[static_cast<std::size_t>(row)] : 0;
    if (engine == Engine::Mtk) {
        if (MtkEngine != nullptr && row >= 0) {
            MtkEngine->SelectDrive(number);
            MtkEngine->IdentifySelected();
        }
    } else if (engine == Engine::PortIo) {
        win::Sleep(kPortRescanDelayMs);
        if (PortEngine != nullptr) {
            PortEngine->ScanPorts(false);
        }
    } else if (ScanDevice != nullptr && row >= 0) {
        ScanDevice->SelectDrive(static_cast<std::int16_t>(number & 0xFFFF));
        ComeBack(number & 0xFFFF);
        ScanDevice->Reidentify();
    }
    RefreshDriveList();
    cboDrives->SetItemIndex(row);
}

// Waits for drive `index` of the drive list. A drive written in this update that does not
// come back has not started its new firmware: the update counts as failed rather than
// being reported as a success.
void TOstrelMain::ComeBack(int index) {
    const bool back = ScanDevice->WaitUntilReady(kComeBackWait);
    if (!back && index >= 0 && index < static_cast<int>(flashedDrives_.size()) &&
        flashedDrives_[static_cast<std::size_t>(index)]) {
        FlashOK = false;
    }
}

void TOstrelMain::ResetWindow() {
    lblMsg->SetCaption("");
    cboDrivesChange(nullptr);
    lblPercent->SetCaption("0 %");
    pbar->SetPosition(0);
}

} // namespace ostrel
