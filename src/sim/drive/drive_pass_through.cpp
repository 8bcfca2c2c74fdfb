#include "sim/drive/drive_pass_through.h"

#include <algorithm>
#include <cstring>

#include "sim/drive/drive.h"

namespace sim {

namespace {
constexpr const char* kVia = "pass-through";
// The request as the program fills it: a 24-byte sense area behind the block and a
// 4-byte filler (offset 48 in the 32-bit program), and a time-out the port driver
// takes (1 s to 30 hours).
constexpr win::UCHAR kSenseLength = 24;
constexpr win::ULONG kSenseOffset = sizeof(win::SCSI_PASS_THROUGH_DIRECT) + 4;
constexpr win::ULONG kLongestTimeout = 108000;
} // namespace

DrivePassThrough::DrivePassThrough(Machine& machine, std::shared_ptr<Drive> drive)
    : machine_(machine), drive_(std::move(drive)) {}

win::DWORD DrivePassThrough::OpenError(win::DWORD) {
    return drive_->Setup().accessDenied ? win::ERROR_ACCESS_DENIED : 0;
}

win::BOOL DrivePassThrough::IoControl(win::DWORD code, void* in, win::DWORD inSize, void* out,
                                      win::DWORD outSize, win::DWORD* returned, win::DWORD& error) {
    if (code == win::IOCTL_SCSI_GET_ADDRESS) {
        return GetAddress(out, outSize, returned, error);
    }
    if (code == win::IOCTL_SCSI_PASS_THROUGH_DIRECT) {
        return PassThrough(in, inSize, out, outSize, returned, error);
    }
    error = win::ERROR_INVALID_FUNCTION;
    return win::FALSE;
}

win::BOOL DrivePassThrough::GetAddress(void* out, win::DWORD outSize, win::DWORD* returned,
                                       win::DWORD& error) {
    if (out == nullptr || outSize < sizeof(win::SCSI_ADDRESS)) {
        error = win::ERROR_INSUFFICIENT_BUFFER;
        return win::FALSE;
    }
    const DriveSetup& setup = drive_->Setup();
    if (setup.addressAnswer == AddressAnswer::Fail) {
        error = win::ERROR_INVALID_FUNCTION;
        return win::FALSE;
    }
    if (setup.addressAnswer == AddressAnswer::Unfilled) {
        // A driver that reports success and writes nothing back.
        if (returned != nullptr) {
            *returned = 0;
        }
        return win::TRUE;
    }
    win::SCSI_ADDRESS address{};
    if (setup.addressAnswer == AddressAnswer::Normal) {
        address.Length = sizeof address;
        address.PortNumber = static_cast<win::UCHAR>(setup.address.port);
        address.PathId = static_cast<win::UCHAR>(setup.address.path);
        address.TargetId = static_cast<win::UCHAR>(setup.address.target);
        address.Lun = static_cast<win::UCHAR>(setup.address.lun);
    }
    std::memcpy(out, &address, sizeof address);
    if (returned != nullptr) {
        *returned = sizeof address;
    }
    return win::TRUE;
}

win::BOOL DrivePassThrough::PassThrough(void* in, win::DWORD inSize, void* out, win::DWORD outSize,
                                        win::DWORD* returned, win::DWORD& error) {
    using Request = win::SCSI_PASS_THROUGH_DIRECT;
    if (in == nullptr || out == nullptr || inSize < sizeof(Request) || outSize < sizeof(Request)) {
        error = win::ERROR_INVALID_PARAMETER;
        return win::FALSE;
    }
    Request request;
    std::memcpy(&request, in, sizeof request);
    const bool senseFits = request.SenseInfoLength == 0 ||
                           (request.SenseInfoOffset >= sizeof(Request) &&
                            std::uint64_t{request.SenseInfoOffset} + request.SenseInfoLength <= outSize);
    if (request.Length != sizeof(Request) || request.CdbLength == 0 || request.CdbLength > 16 ||
        request.DataIn > win::SCSI_IOCTL_DATA_UNSPECIFIED ||
        (request.DataTransferLength > 0 && request.DataBuffer == nullptr) || !senseFits) {
        error = win::ERROR_INVALID_PARAMETER;
        return win::FALSE;
    }
    // The address fields name this drive: path id its port, its target, lun 0. A drive
    // whose address the system could not tell has none to check against.
    const DriveSetup& setup = drive_->Setup();
    const bool addressKnown = setup.addressAnswer == AddressAnswer::Normal;
    if (request.SenseInfoLength != kSenseLength || request.SenseInfoOffset != kSenseOffset ||
        request.TimeOutValue == 0 || request.TimeOutValue > kLongestTimeout || request.ScsiStatus != 0 ||
        request.Lun != 0 ||
        (addressKnown &&
         (request.PathId != setup.address.port || request.TargetId != setup.address.target))) {
        error = win::ERROR_INVALID_PARAMETER;
        return win::FALSE;
    }
    Cdb cdb{};
    std::memcpy(cdb.data(), request.Cdb, std::min<std::size_t>(request.CdbLength, cdb.size()));
    const DataDirection direction = request.DataIn == win::SCSI_IOCTL_DATA_IN    ? DataDirection::In
                                    : request.DataIn == win::SCSI_IOCTL_DATA_OUT ? DataDirection::Out
                                                                                 : DataDirection::None;
    auto* block = static_cast<std::uint8_t*>(out);
    if (out != in) {
        std::memcpy(out, &request, sizeof request);
    }
    auto* answer = static_cast<Request*>(out);
    if (returned != nullptr) {
        *returned = sizeof(Request);
    }
    // The 64-bit system's fault that the program probes for: a request without data
    // completes as if good, but the drive never sees it.
    if (request.DataTransferLength == 0 && drive_->Setup().noDataQuirk && machine_.Facts().wow64) {
        drive_->LogDropped(kVia, cdb, direction, 0);
        answer->ScsiStatus = kStatusGood;
        return win::TRUE;
    }
    std::span<std::uint8_t> data;
    if (request.DataTransferLength > 0) {
        data = {static_cast<std::uint8_t*>(request.DataBuffer), request.DataTransferLength};
    }
    const Time limit = static_cast<Time>(request.TimeOutValue) * kSecond + kTimeoutGrace;
    const Drive::Outcome outcome = drive_->Run(kVia, cdb, direction, data, limit);
    if (outcome.timedOut) {
        error = win::ERROR_SEM_TIMEOUT;
        return win::FALSE;
    }
    if (outcome.result.requestFails) {
        error = win::ERROR_IO_DEVICE;
        return win::FALSE;
    }
    answer->ScsiStatus = outcome.result.status;
    answer->DataTransferLength = outcome.result.transferred;
    if (outcome.result.status == kStatusCheckCondition && request.SenseInfoLength > 0 &&
        !outcome.result.senseLost) {
        std::uint8_t sense[18]{};
        sense[0] = 0x70;
        sense[2] = outcome.result.sense.key;
        sense[7] = 10;
        sense[12] = outcome.result.sense.asc;
        sense[13] = outcome.result.sense.ascq;
        std::memcpy(block + request.SenseInfoOffset, sense,
                    std::min<std::size_t>(request.SenseInfoLength, 18));
    }
    return win::TRUE;
}

} // namespace sim
