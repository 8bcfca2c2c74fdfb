// An IDE channel: eight task-file ports at its base, shared by a master and a slave.
// Every write reaches both devices, as on the cable; reads are answered by the device
// that bit 4 of the device register selects. A selected position with no device reads
// as a device 0 answering for a missing device 1 does (all zero), and a channel with no
// device at all floats (0xFF).
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "sim/bus/port_bus.h"

namespace sim {

// Task-file register offsets.
namespace ide {
constexpr int kData = 0;
constexpr int kFeatures = 1;    // error when read
constexpr int kSectorCount = 2; // interrupt reason of a packet command
constexpr int kSectorNumber = 3;
constexpr int kByteCountLow = 4;
constexpr int kByteCountHigh = 5;
constexpr int kDevice = 6;
constexpr int kCommand = 7; // status when read

constexpr std::uint8_t kBsy = 0x80;
constexpr std::uint8_t kDrdy = 0x40;
constexpr std::uint8_t kDrq = 0x08;
constexpr std::uint8_t kErr = 0x01;
} // namespace ide

// One device on a channel, as the task file sees it. `position` is 0 (master) or 1 (slave).
class IdeDevice {
public:
    virtual ~IdeDevice() = default;
    virtual void WriteRegister(int reg, std::uint8_t value) = 0;
    virtual std::uint8_t ReadRegister(int reg) = 0;
    virtual void WriteData(std::uint16_t value) = 0;
    virtual std::uint16_t ReadData() = 0;
};

class IdeChannel : public PortHandler {
public:
    explicit IdeChannel(std::uint16_t base) : base_(base) {}

    std::uint16_t Base() const { return base_; }
    void Attach(int position, std::shared_ptr<IdeDevice> device);
    IdeDevice* At(int position) const { return devices_[position & 1].get(); }

    std::uint8_t In8(std::uint16_t port) override;
    void Out8(std::uint16_t port, std::uint8_t value) override;
    std::uint16_t In16(std::uint16_t port) override;
    void Out16(std::uint16_t port, std::uint16_t value) override;

private:
    IdeDevice* Selected() const { return devices_[selected_].get(); }
    bool Empty() const { return !devices_[0] && !devices_[1]; }
    void WriteBoth(int reg, std::uint8_t value);

    std::uint16_t base_;
    std::array<std::shared_ptr<IdeDevice>, 2> devices_;
    int selected_ = 0;
};

// The channel at `base` on the machine's bus, made (and its ports claimed) on first use.
IdeChannel& Channel(Machine& machine, std::uint16_t base);

} // namespace sim
