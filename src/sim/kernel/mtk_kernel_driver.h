// The MediaTek kernel driver of the simulated PC: the NT driver and the 9x virtual device
// driver, each a device that CreateFileA opens by name and that answers the requests of
// payload/mtk_driver.h. Their inner working is ours: a drive selection picks one of the
// eight IDE positions; the flash requests need a begun flash access on a selected drive
// that answers; a device reset ends the flash access, sends the drive's firmware through a
// restart from what its flash holds (when the flash was changed), and leaves the device in
// PIO mode. The 9x driver's CD-ROM stop holds the system's CD-ROM devices off until that
// reset. A request with a code the driver does not have, or a buffer of the wrong size,
// fails as a driver fails it (FALSE, ERROR_INVALID_FUNCTION or ERROR_INVALID_PARAMETER);
// one before a drive is selected, or at an empty position, fails with ERROR_NOT_READY.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <vector>

#include "payload/mtk_driver.h"
#include "sim/core/machine.h"

namespace sim {

class DriveIdeFace;

class MtkKernelDriver : public DeviceNode {
public:
    MtkKernelDriver(Machine& machine, bool vxd);

    win::DWORD OpenError(win::DWORD access) override;
    win::BOOL IoControl(win::DWORD code, void* in, win::DWORD inSize, void* out, win::DWORD outSize,
                        win::DWORD* returned, win::DWORD& error) override;

    int Selected() const { return selected_; }
    // Fault: every request with this code fails (FALSE, ERROR_GEN_FAILURE).
    void Refuse(std::uint32_t code) { refused_.insert(code); }
    // Fault: the next `times` selections of `position` (-1: every one) answer failure and
    // leave the driver on the position it had selected before.
    void RefuseSelections(int position, int times) { refusedSelections_[position] = times; }
    // Fault: the next `times` status reads while `position` is selected (-1: every one)
    // fail (FALSE, ERROR_GEN_FAILURE) and leave the caller's block as it was.
    void FailStatusReads(int position, int times) { failingStatusReads_[position] = times; }
    // A misbehaving driver: each status read (once a position is selected) is answered by
    // `source`, which fills the 520 bytes as it likes or makes the request fail (false).
    using StatusSource = std::function<bool(std::span<std::uint8_t, ostrel::mtk::kStatusBlockSize>)>;
    void SetStatusSource(StatusSource source) { statusSource_ = std::move(source); }
    // Requests answered so far.
    std::uint64_t Requests() const { return requests_; }
    bool Running() const;

private:
    // The device at an IDE position (0-7), null when there is none.
    DriveIdeFace* FaceAt(int position) const;
    bool Answers(DriveIdeFace& face);
    // True when a fault of `position` in `faults` applies now (and counts it).
    static bool TakeFault(std::map<int, int>& faults, int position);
    void Charge(Time time);

    bool SelectDrive(const std::uint32_t* words);
    void ReadStatus(std::uint8_t* block);
    bool ReadIdentify(std::uint8_t* block);
    bool FlashReady();
    bool ReadFlashIds(std::uint32_t* words);
    bool ReadFlashBlock(std::uint8_t* request);
    bool ReadFlashByte(std::uint32_t* words);
    bool ChipErase();
    bool WriteFlashBlock(int type, const std::uint8_t* request);
    bool ResetDevice();
    bool SetTransferMode(const std::uint8_t* block);
    void StopCdroms();
    void StartCdroms();

    Machine& machine_;
    bool vxd_;
    const ostrel::mtk::RequestCodes& codes_;
    int selected_ = -1;
    DriveIdeFace* face_ = nullptr; // the device at the selected position
    bool flashAccess_ = false;
    bool flashChanged_ = false;
    std::vector<win::DWORD> stoppedCdroms_;
    std::set<std::uint32_t> refused_;
    std::map<int, int> refusedSelections_;  // position -> selections still refused (-1: all)
    std::map<int, int> failingStatusReads_; // position -> status reads still failing (-1: all)
    StatusSource statusSource_;
    Time unpaid_ = 0;
    std::uint64_t requests_ = 0;
};

// Registers both drivers' devices and the start check of the "MTK" service.
void DefineMtkDriver(Machine& machine);
// The driver of the machine's family (null before DefineMtkDriver).
MtkKernelDriver* MtkDriverOf(Machine& machine);

} // namespace sim
