// The update sequence of the main window: which drives, the questions, the disc and tray,
// one flash worker per drive, and the time-based progress bar while they write.
#include <cstring>

#include "device/atapi_device.h"
#include "flash/mtk_driver.h"
#include "flash/parser.h"
#include "flash/serial_driver.h"
#include "forms/Frmejectdisc.h"
#include "forms/Frmmostupdate.h"
#include "forms/Frmostrel.h"
#include "forms/Frmshowmsg.h"
#include "forms/Frmupdatecfm.h"
#include "forms/Frmwarningorvo.h"
#include "forms/session_block.h"
#include "forms/update_texts.h"
#include "package/texts.h"
#include "win/api.h"

namespace ostrel {

namespace {

constexpr vcl::TColor kMaroon = 0x000080;
constexpr int kAtapiBarMax = 360;
constexpr double kDiscWait = 120.0;
constexpr int kFormatStops = 10;
constexpr std::uint8_t kFormatRunning = 2;
constexpr win::UINT kUpdateBoxStyle = win::MB_TOPMOST | win::MB_ICONINFORMATION;

std::string RevisionText(const DriveRecord& record, bool longRevisions) {
    return longRevisions
               ? std::string(record.ExtendedId, strnlen(record.ExtendedId, sizeof record.ExtendedId))
               : std::string(record.Revision, strnlen(record.Revision, sizeof record.Revision));
}

// The same drive in two scans: the same place (drive letter, address, transport) and the
// same identity. A second scan can differ from the first (a drive letter or a USB drive
// come or gone, an address query that failed once), so one table index may name two drives.
bool SameDrive(const DriveRecord* a, const DriveRecord* b) {
    const auto same = [](const char* x, const char* y, std::size_t n) { return std::strncmp(x, y, n) == 0; };
    return a != nullptr && b != nullptr && same(a->RootPath, b->RootPath, sizeof a->RootPath) &&
           a->Adapter == b->Adapter && a->Path == b->Path && a->Target == b->Target && a->Lun == b->Lun &&
           a->ViaAspi == b->ViaAspi && same(a->Vendor, b->Vendor, sizeof a->Vendor) &&
           same(a->Product, b->Product, sizeof a->Product) &&
           same(a->Revision, b->Revision, sizeof a->Revision);
}

bool NeedsUpToDateQuestion(const DriveRecord& record, const Options& options) {
    return (record.NoUpdate == 1 && options.WarnNewer) || (record.Same == 1 && options.WarnSame);
}

} // namespace

void TOstrelMain::cmdUpdateClick(vcl::TObject*) {
    // The sequence lets the message queue run while it works (dialogs, the disc check),
    // so a second press of Update, or any other way in, arrives while an update is
    // running: it starts nothing.
    if (updateRunning_) {
        return;
    }
    updateRunning_ = true;
    pickedDuringUpdate_ = false;
    const int started = StartUpdate();
    startingWorkers_ = false;
    // With no worker started there is nothing to complete, unless a drive failed before
    // its write: that failure is reported like any other (unless the program is ending).
    if (started == 0 && (refusedDrives_ == 0 || UpdateCancelled())) {
        FreeFlashDevices();
        updateRunning_ = false;
        return;
    }
    // Every worker of this update has been started and counted; when all of them have
    // already ended, the completion step is due now.
    if (RunningThreads == 0) {
        CompleteUpdate();
    }
}

int TOstrelMain::StartUpdate() {
    const Options& options = ProgramOptions();
    FlashCount = 0;
    refusedDrives_ = 0;
    flashedDrives_.fill(false);
    chosenNumber_ = -1;
    bool answer = false;

    const bool chosen = options.AutoUpdateAll ? ChooseDrivesAutomatic(answer) : ChooseDrivesNormal(answer);
    if (!chosen) {
        return 0;
    }
    RunningThreads = 0;
    if (FlashCount < 1 && options.QuitWhenDone) {
        RequestQuit();
    }
    if ((options.EditionCode == 3 || options.EditionCode == 5) && !options.AutoUpdateAll) {
        auto* warning = new TfrmWarning(this);
        warning->SetAnswerTarget(&answer);
        warning->ShowModal();
        warning->Free();
        if (!answer) {
            return 0;
        }
    }

    startingWorkers_ = true;
    int started = 0;
    for (int r = 0; r < FlashCount; ++r) {
        const DriveStart outcome = StartWorker(r, answer);
        if (outcome == DriveStart::Ending) {
            break;
        }
        started += outcome == DriveStart::Started ? 1 : 0;
    }

    if (RunningThreads > 0) {
        if (SelectedEngine(options) == Engine::Atapi) {
            pbar->SetMin(0);
            pbar->SetMax(kAtapiBarMax);
            pbar->SetStep(1);
            tmr->SetEnabled(true);
        } else {
            pbar->SetMin(0);
            pbar->SetMax(100);
            pbar->SetStep(1);
        }
        cmdUpdate->SetEnabled(false);
        cmdClose->SetEnabled(false);
        lblMsg->Font().SetColor(kMaroon);
    }
    return started;
}

// The selected drive. False: nothing is to be written (the program may be ending).
bool TOstrelMain::ChooseDrivesNormal(bool& answer) {
    const Options& options = ProgramOptions();
    auto engine = EngineView();
    const int row = cboDrives->ItemIndex();
    // No row selected: Update is only enabled with a supported row, so nothing to do.
    if (!engine || row < 0) {
        return false;
    }
    const int number = DriveMap[static_cast<std::size_t>(row)] & 0xFFFF;
    const DriveRecord* record = engine->RecordOfNumber(number);
    if (record == nullptr) {
        return false;
    }
    if (NeedsUpToDateQuestion(*record, options)) {
        if (options.EditionCode == 1) {
            auto* notice = new TMostUpdate(this);
            notice->SetLanguage(options.Language);
            notice->ShowModal();
            notice->Free();
            EndProgram();
            return false;
        }
        answer = false;
        if (!UpToDateQuestion(*record, answer)) {
            EndProgram();
            return false;
        }
    }
    FlashCount = 1;
    chosenNumber_ = number;
    if (SelectedEngine(options) == Engine::Atapi) {
        FlashDevices[0] = NewFlashDevice(number);
        chosenIndex_[0] = number;
    } else {
        engine->SelectNumber(number);
        engineRecord_ = record;
    }
    return true;
}

// Every supported drive (only the first one with the MediaTek and port-I/O engines).
bool TOstrelMain::ChooseDrivesAutomatic(bool& answer) {
    const Options& options = ProgramOptions();
    cmdUpdate->SetEnabled(false);
    auto engine = EngineView();
    if (!engine) {
        return true;
    }
    if (SelectedEngine(options) != Engine::Atapi) {
        for (int position = 0; position < engine->Count(); ++position) {
            const DriveRecord* record = engine->RecordAt(position);
            if (record == nullptr) {
                continue;
            }
            if (NeedsUpToDateQuestion(*record, options)) {
                answer = options.AutoCloseMessages;
                ArmAutoClose("Warning");
                if (!UpToDateQuestion(*record, answer)) {
                    EndProgram();
                    return false;
                }
            }
            if (record->Valid && record->Supported) {
                FlashCount = 1;
                engine->SelectPosition(position);
                engineRecord_ = record;
                chosenNumber_ = engine->NumberAt(position);
                break;
            }
        }
        return true;
    }
    for (int k = 0; k < ScanDevice->DriveCount(); ++k) {
        const DriveRecord& record = *ScanDevice->DriveAt(static_cast<unsigned>(k));
        if (options.AutoCloseMessages && record.Newer == 1 && !options.WarnNewer &&
            !options.AutoCloseAnswer) {
            continue;
        }
        const bool asking = !options.SilentMode || options.MessagesInSilentMode;
        if (NeedsUpToDateQuestion(record, options) && asking) {
            answer = options.AutoCloseMessages && options.AutoCloseAnswer;
            ArmAutoClose("Warning");
            if (!UpToDateQuestion(record, answer)) {
                if (options.AutoCloseMessages) {
                    continue;
                }
                EndProgram();
                return false;
            }
        }
        if (record.Valid && record.Supported && (!options.SkipSameRevision || record.Same == 0)) {
            ++FlashCount;
            FlashDevices[static_cast<std::size_t>(FlashCount - 1)] = NewFlashDevice(k);
            chosenIndex_[static_cast<std::size_t>(FlashCount - 1)] = k;
            lblOldFW->SetCaption(RevisionText(record, options.LongRevisions));
        }
    }
    return true;
}

// The up-to-date question; true when answered (or left) Yes.
bool TOstrelMain::UpToDateQuestion(const DriveRecord&, bool& answer) {
    const Options& options = ProgramOptions();
    auto* question = new TShowMsg(this);
    question->SetLanguage(options.Language, options.EditionCode);
    question->SetAnswerTarget(&answer);
    question->ShowModal();
    question->Free();
    return answer;
}

AtapiDevice* TOstrelMain::NewFlashDevice(int index) {
    const Options& options = ProgramOptions();
    auto* device = new AtapiDevice(options.LongRevisions);
    device->BlockSize = static_cast<std::int32_t>(options.BlockSize);
    device->SelectDrive(static_cast<std::int16_t>(index));
    return device;
}

// Prepares drive r (image copy, parameter, disc and tray) and starts its worker.
TOstrelMain::DriveStart TOstrelMain::StartWorker(int r, bool& answer) {
    const Options& options = ProgramOptions();
    const Engine engine = SelectedEngine(options);
    const auto index = static_cast<std::size_t>(r);
    AtapiDevice* device = engine == Engine::Atapi ? FlashDevices[index] : nullptr;

    const DriveRecord* record = nullptr;
    if (device != nullptr) {
        // The drive's own device object scanned the drives again; before any command goes
        // to it, its current drive must be the one chosen from the list, or it is not written.
        record = ScanDevice->DriveAt(static_cast<unsigned>(chosenIndex_[index]));
        if (!SameDrive(record, device->CurrentDrive())) {
            return RefuseDrive(r);
        }
    } else {
        record = engineRecord_;
    }
    const int slot = record != nullptr ? record->SlotIndex + 1 : 1;

    // The slot's image, copied only when it lies wholly inside the image area; a slot
    // that points outside it gives the worker no image, and the worker fails.
    delete[] ImageCopies[index];
    ImageCopies[index] = nullptr;
    std::int32_t imageSize = 0;
    std::string newRevision;
    _STRUCT_THREAD_PARAMETER parameter{};
    if (slot >= 1 && slot <= SlotCount) {
        const std::uint64_t start = package_.BinStart(slot);
        const std::uint64_t size = package_.BinSize(slot);
        if (size > 0 && start <= ImageAreaSize && size <= ImageAreaSize - start) {
            imageSize = static_cast<std::int32_t>(size);
            ImageCopies[index] = new std::uint8_t[size];
            const auto source = package_.ImageArea().subspan(static_cast<std::size_t>(start));
            std::memcpy(ImageCopies[index], source.data(), static_cast<std::size_t>(size));
        }
        newRevision = package_.NewFw(slot);
        parameter.keyTable = package_.ImageKeyTable(slot).data();
        parameter.revisionSum = package_.NewFwSum(slot);
        parameter.plainImage = package_.SlotMarker(slot) != 'B';
    }

    parameter.device = device;
    parameter.driveNumber = device != nullptr ? chosenIndex_[index] : chosenNumber_;
    parameter.mtkDriver = engine == Engine::Mtk ? MtkEngine : nullptr;
    parameter.portDriver = engine == Engine::PortIo ? PortEngine : nullptr;
    parameter.image = ImageCopies[index];
    parameter.imageSize = imageSize;
    parameter.newRevision = newRevision.c_str();
    parameter.mainWindow = this;
    parameter.useMtk = engine == Engine::Mtk;
    parameter.usePortIo = engine == Engine::PortIo;
    parameter.includeBootArea = options.IncludeBootArea;
    parameter.handshakeAfterWrite = package_.HandshakeAfterWrite();
    parameter.externalImage = options.ExternalImage;
    parameter.verifyAfterWrite = options.VerifyAfterWrite;
    parameter.trayCycles = options.TrayCycles;
    parameter.checkRevision = options.CheckRevisionAfterWrite;
    parameter.longRevisions = options.LongRevisions;
    if (engine == Engine::Mtk) {
        parameter.mtkRequest.image = ImageCopies[index];
        parameter.mtkRequest.imageSize = imageSize;
        parameter.mtkRequest.writeFlash = true;
        parameter.mtkRequest.language = options.Language;
    }
    if (engine != Engine::Atapi) {
        parameter.mtkRequest.onProgress = ProgressCallback;
        parameter.mtkRequest.onMessage = MessageCallback;
    }

    if (device != nullptr) {
        switch (options.EditionCode) {
        case 0:
        case 2:
        case 3:
        case 5:
        case 10:
            if (options.CheckDisc) {
                const DiscCheck disc = DiscAndTrayCheck(*device);
                if (disc == DiscCheck::Ending) {
                    return DriveStart::Ending;
                }
                if (disc == DiscCheck::NotReady) {
                    return RefuseDrive(r);
                }
            }
            break;
        case 1:
        case 9:
            if (!ConfirmAndEject(*device, record, answer)) {
                return DriveStart::Ending;
            }
            break;
        default:
            break;
        }
        StopBackgroundFormat(*device);
        device->StopUnit();
    }

    // A close or quit request that came while the update was being prepared (the questions,
    // the disc check) ends it here: no worker starts and nothing is written. The queue is
    // read once more so that a request still waiting in it is seen. Once a worker runs,
    // such requests are refused until the completion step has ended.
    if (!writing_) {
        vcl::Application->ProcessMessages();
        if (UpdateCancelled()) {
            return DriveStart::Ending;
        }
    }
    if (device != nullptr && device->CurrentIndex() >= 0 &&
        device->CurrentIndex() < AtapiDevice::kMaxDrives) {
        flashedDrives_[static_cast<std::size_t>(device->CurrentIndex())] = true;
    }
    auto* worker = new Parser(parameter);
    Workers[index] = worker;
    worker->OnTerminate = [this](vcl::TObject* sender) { FlashThreadTerminate(sender); };
    ++RunningThreads;
    try {
        worker->Start();
    } catch (const std::exception&) {
        // The system could not make the thread: this drive is not written and fails; the
        // workers already started go on, and the completion step reports the failure.
        --RunningThreads;
        Workers[index] = nullptr;
        delete worker;
        if (device != nullptr && device->CurrentIndex() >= 0 &&
            device->CurrentIndex() < AtapiDevice::kMaxDrives) {
            flashedDrives_[static_cast<std::size_t>(device->CurrentIndex())] = false;
        }
        return RefuseDrive(r);
    }
    if (!writing_) {
        // From now on a logoff or shutdown is refused (FormCloseQuery); say why where the
        // system can show it.
        GiveSessionBlockReason(Handle());
    }
    writing_ = true;
    return DriveStart::Started;
}

TOstrelMain::DriveStart TOstrelMain::RefuseDrive(int r) {
    ++refusedDrives_;
    if (AtapiDevice* device = FlashDevices[static_cast<std::size_t>(r)]) {
        device->ResultCode = kFlashWriteFailed;
    } else if (MtkEngine != nullptr) {
        MtkEngine->FlashResult = kFlashWriteFailed;
    } else if (PortEngine != nullptr) {
        PortEngine->ReportError(kFlashWriteFailed);
    }
    return DriveStart::Refused;
}

bool TOstrelMain::UpdateCancelled() const {
    return !writing_ && vcl::Application != nullptr && vcl::Application->Terminated();
}

void TOstrelMain::ShowUpdateMessage(const std::string& text, bool pump) {
    if (LanguageOf(ProgramOptions().Language) == TextLanguage::Japanese) {
        lblMsg->Font().SetName("MS Gothic");
        lblMsg->Font().SetCharset(128);
    }
    lblMsg->SetCaption(text);
    if (pump) {
        vcl::Application->ProcessMessages();
    }
}

void TOstrelMain::UpdateBox(const std::string& text, const char* caption) {
    win::MessageBoxA(Handle(), text.c_str(), caption, kUpdateBoxStyle);
}

// Ends when the drive reports no medium and a closed tray; each round that finds a disc or
// an open tray asks the user to act. A close or quit request ends it at once (the program
// is ending; nothing is written). A drive that reports neither a disc nor none after the
// medium check's wait (it stays becoming ready, or does not answer) ends it too: asking the
// user to remove a disc the drive never reported would go round for ever, and the drive
// is not written.
TOstrelMain::DiscCheck TOstrelMain::DiscAndTrayCheck(AtapiDevice& device) {
    const int language = ProgramOptions().Language;
    const auto show = [&](UpdateText text) {
        ShowUpdateMessage(UpdateMessage(text, language), true);
        return !UpdateCancelled();
    };
    const auto box = [&](UpdateText text) {
        UpdateBox(UpdateMessage(text, language), "Warning");
        return !UpdateCancelled();
    };
    ShowUpdateMessage(UpdateMessage(UpdateText::DiscCheck, language), false);
    for (;;) {
        if (UpdateCancelled()) {
            return DiscCheck::Ending;
        }
        const bool absent = device.IsMediumAbsent();
        // A disc is there only when the drive says it is ready (its last command succeeded).
        if (!absent && !device.LastCommandGood()) {
            return DiscCheck::NotReady;
        }
        if (absent && !device.IsTrayOpen()) {
            return DiscCheck::Clear;
        }
        if (!absent) {
            if (!show(UpdateText::TrayOut)) {
                return DiscCheck::Ending;
            }
            device.EjectTray();
            device.WaitUntilReady(kDiscWait);
            if (!box(device.SenseIs(2, 0x3A) ? UpdateText::RemoveDisc : UpdateText::EjectRefused)) {
                return DiscCheck::Ending;
            }
        }
        if (!show(UpdateText::TrayIn)) {
            return DiscCheck::Ending;
        }
        device.LoadTray();
        if (!show(UpdateText::WaitingReady)) {
            return DiscCheck::Ending;
        }
        device.WaitUntilReady(kDiscWait);
        if (device.IsTrayOpen() && !box(UpdateText::PushTrayIn)) {
            return DiscCheck::Ending;
        }
    }
}

// Editions 1 and 9: the confirmation, then a disc is ejected and the write runs with the
// tray open. False: the user cancelled and the program ends.
// The confirmation names `record`, the drive fixed at the press of Update (not the list's
// row, which may have moved since).
bool TOstrelMain::ConfirmAndEject(AtapiDevice& device, const DriveRecord* record, bool& answer) {
    const Options& options = ProgramOptions();
    if (!options.AutoUpdateAll) {
        auto* confirm = new TUpdateCfm(this);
        if (record != nullptr) {
            confirm->lblNewFW->SetCaption(package_.NewFw(record->SlotIndex + 1));
            confirm->lblOldFW->SetCaption(RevisionText(*record, options.LongRevisions));
        }
        confirm->SetLanguage(options.Language);
        confirm->SetAnswerTarget(&answer);
        confirm->ShowModal();
        confirm->Free();
        if (!answer) {
            EndProgram();
            return false;
        }
    }
    if (!options.CheckDisc) {
        return true;
    }
    device.WaitUntilReady(kDiscWait);
    if (device.IsMediumAbsent()) {
        return true;
    }
    if (options.AutoUpdateAll) {
        device.EjectTray();
        return true;
    }
    bool eject = true;
    auto* question = new TEjectDisc(this);
    question->SetLanguage(options.Language);
    question->SetAnswerTarget(&eject);
    question->ShowModal();
    question->Free();
    if (eject) {
        device.WaitUntilReady(kDiscWait);
        device.EjectTray();
    }
    return true;
}

// A background format in progress is stopped (close function 0), asking again up to ten times.
void TOstrelMain::StopBackgroundFormat(AtapiDevice& device) {
    if (device.IsMediumAbsent() || device.BackgroundFormatStatus() != kFormatRunning) {
        return;
    }
    device.CloseTrackSession(false, 0, 0, 0);
    for (int left = kFormatStops; left > 0 && device.BackgroundFormatStatus() == kFormatRunning; --left) {
        device.CloseTrackSession(false, 0, 0, 0);
    }
}

void TOstrelMain::FreeFlashDevices() {
    for (AtapiDevice*& device : FlashDevices) {
        delete device;
        device = nullptr;
    }
}

void TOstrelMain::tmrTimer(vcl::TObject*) {
    const int language = ProgramOptions().Language;
    const std::string newRevision = lblNewFW->Caption();
    if (pbar->Position() == pbar->Max()) {
        ShowUpdateMessage(ProgrammingText(language, newRevision, 0, true), false);
        return;
    }
    pbar->StepIt();
    const int p = pbar->Position();
    lblPercent->SetCaption(std::to_string(p * 100 / pbar->Max()) + " %");
    ShowUpdateMessage(ProgrammingText(language, newRevision, p % 10, false), false);
}

} // namespace ostrel
