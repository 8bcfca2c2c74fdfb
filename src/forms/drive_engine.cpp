#include "forms/drive_engine.h"

#include <cstring>

#include "device/atapi_device.h"
#include "flash/mtk_driver.h"
#include "flash/serial_driver.h"

namespace ostrel {

int AtapiEngineView::Count() {
    return device_.DriveCount();
}

DriveRecord* AtapiEngineView::RecordAt(int position) {
    if (position < 0 || position >= device_.DriveCount()) {
        return nullptr;
    }
    return device_.DriveAt(static_cast<unsigned>(position));
}

bool AtapiEngineView::SelectPosition(int position) {
    return device_.SelectDrive(static_cast<std::int16_t>(position));
}

const std::uint8_t* AtapiEngineView::Inquiry96() {
    // The answer is read as the buffer stands afterwards, whatever the command's outcome;
    // cleared first, so that a failed or short answer cannot leave an earlier command's
    // bytes (often another drive's signature) where the signature is looked for.
    std::memset(device_.InBuffer(), 0, 96);
    device_.Inquiry(false, false, 0, 96, 0);
    return device_.InBuffer();
}

bool AtapiEngineView::ReadBufferProbe() {
    return device_.ReadBuffer(1, 1, 0, 64, 0);
}

int PortEngineView::Count() {
    return driver_.DriveCount;
}

DriveRecord* PortEngineView::RecordAt(int position) {
    return driver_.DriveAt(position);
}

bool PortEngineView::SelectPosition(int position) {
    return driver_.SelectDrive(position);
}

int MtkEngineView::Count() {
    int count = 0;
    while (driver_.NthValidDrive(count) != nullptr) {
        ++count;
    }
    return count;
}

DriveRecord* MtkEngineView::RecordAt(int position) {
    return driver_.NthValidDrive(position);
}

int MtkEngineView::NumberAt(int position) {
    const DriveRecord* record = driver_.NthValidDrive(position);
    return record == nullptr ? -1 : record->Adapter * 2 + record->Target;
}

DriveRecord* MtkEngineView::RecordOfNumber(int number) {
    return driver_.DriveAt(number);
}

bool MtkEngineView::CopyRecordOfNumber(int number, DriveRecord& out) {
    return driver_.CopyRecord(number, out);
}

bool MtkEngineView::SelectNumber(int number) {
    return driver_.SelectDrive(number);
}

} // namespace ostrel
