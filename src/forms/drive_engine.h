// What the drive list of the main window needs of the engine built at start-up. Each
// engine keeps its own table of DriveRecords; this view gives drive matching and the
// drive list one way to walk it, select a drive and (ATAPI only) question it.
#pragma once

#include <cstdint>

#include "device/drive_record.h"

namespace ostrel {

class AtapiDevice;
class MtkDriver;
class TSerialDriver;

class DriveEngineView {
public:
    enum class Kind { Atapi, Mtk, PortIo };

    virtual ~DriveEngineView() = default;
    virtual Kind EngineKind() const = 0;
    // Number of table positions; RecordAt returns null for a missing record.
    virtual int Count() = 0;
    virtual DriveRecord* RecordAt(int position) = 0;
    // The drive number of a position (the combo box's DriveMap value) and the record of a
    // number; unless an engine numbers its drives otherwise, a number is the position.
    virtual int NumberAt(int position) { return position; }
    virtual DriveRecord* RecordOfNumber(int number) { return RecordAt(number); }
    // A copy of the record of a number, for a reader that may run while a worker writes the
    // drive; false when there is none, or (kernel-driver engine) while a flash holds the
    // driver and will rewrite the records.
    virtual bool CopyRecordOfNumber(int number, DriveRecord& out) {
        const DriveRecord* record = RecordOfNumber(number);
        if (record == nullptr) {
            return false;
        }
        out = *record;
        return true;
    }
    // Makes a drive current, by position while matching and by number for the user's choice.
    virtual bool SelectPosition(int position) = 0;
    virtual bool SelectNumber(int number) { return SelectPosition(number); }
    // The current drive's INQUIRY of 96 bytes; null when the engine cannot send one (only
    // the ATAPI engine sends packets of its own from here).
    virtual const std::uint8_t* Inquiry96() { return nullptr; }
    // READ BUFFER mode 1, buffer 1, offset 0, 64 bytes; only its success counts.
    virtual bool ReadBufferProbe() { return false; }
};

// The ATAPI engine's view: positions and drive numbers are indices of its table.
class AtapiEngineView : public DriveEngineView {
public:
    explicit AtapiEngineView(AtapiDevice& device) : device_(device) {}
    Kind EngineKind() const override { return Kind::Atapi; }
    int Count() override;
    DriveRecord* RecordAt(int position) override;
    bool SelectPosition(int position) override;
    const std::uint8_t* Inquiry96() override;
    bool ReadBufferProbe() override;

private:
    AtapiDevice& device_;
};

// The port-I/O engine's view: positions and drive numbers are indices of its table. It
// sends no packet of its own from here: no INQUIRY, no READ BUFFER probe.
class PortEngineView : public DriveEngineView {
public:
    explicit PortEngineView(TSerialDriver& driver) : driver_(driver) {}
    Kind EngineKind() const override { return Kind::PortIo; }
    int Count() override;
    DriveRecord* RecordAt(int position) override;
    bool SelectPosition(int position) override;

private:
    TSerialDriver& driver_;
};

// The kernel-driver engine's view: positions count the valid records (the n-th valid one);
// drive numbers are the eight IDE positions (channel x 2 + unit).
class MtkEngineView : public DriveEngineView {
public:
    explicit MtkEngineView(MtkDriver& driver) : driver_(driver) {}
    Kind EngineKind() const override { return Kind::Mtk; }
    int Count() override;
    DriveRecord* RecordAt(int position) override;
    int NumberAt(int position) override;
    DriveRecord* RecordOfNumber(int number) override;
    bool CopyRecordOfNumber(int number, DriveRecord& out) override;
    bool SelectPosition(int position) override { return SelectNumber(NumberAt(position)); }
    bool SelectNumber(int number) override;

private:
    MtkDriver& driver_;
};

} // namespace ostrel
