#include "sim/bus/ide_channel.h"

#include <stdexcept>

namespace sim {

void IdeChannel::Attach(int position, std::shared_ptr<IdeDevice> device) {
    if (devices_[position & 1]) {
        throw std::invalid_argument("IDE channel position taken twice");
    }
    devices_[position & 1] = std::move(device);
}

std::uint8_t IdeChannel::In8(std::uint16_t port) {
    const int reg = port - base_;
    if (Empty()) {
        return 0xFF;
    }
    IdeDevice* device = Selected();
    if (device == nullptr) {
        return 0x00;
    }
    if (reg == ide::kData) {
        return static_cast<std::uint8_t>(device->ReadData());
    }
    return device->ReadRegister(reg);
}

void IdeChannel::Out8(std::uint16_t port, std::uint8_t value) {
    const int reg = port - base_;
    if (reg == ide::kData) {
        // Data reaches the selected device only.
        if (IdeDevice* device = Selected()) {
            device->WriteData(value);
        }
        return;
    }
    if (reg == ide::kDevice) {
        selected_ = (value >> 4) & 1;
    }
    // Every other register reaches both devices, master first. A channel with one device
    // (the usual case) hands the write straight on; with two, WriteBoth (out of line, so
    // that this path saves no registers).
    IdeDevice* master = devices_[0].get();
    IdeDevice* slave = devices_[1].get();
    if (master != nullptr && slave != nullptr) {
        WriteBoth(reg, value);
    } else if (IdeDevice* only = master != nullptr ? master : slave) {
        only->WriteRegister(reg, value);
    }
}

[[gnu::noinline]] void IdeChannel::WriteBoth(int reg, std::uint8_t value) {
    devices_[0]->WriteRegister(reg, value);
    devices_[1]->WriteRegister(reg, value);
}

std::uint16_t IdeChannel::In16(std::uint16_t port) {
    if (port != base_) {
        return static_cast<std::uint16_t>(In8(port) | (In8(static_cast<std::uint16_t>(port + 1)) << 8));
    }
    if (Empty()) {
        return 0xFFFF;
    }
    IdeDevice* device = Selected();
    return device == nullptr ? 0 : device->ReadData();
}

void IdeChannel::Out16(std::uint16_t port, std::uint16_t value) {
    if (port != base_) {
        Out8(port, static_cast<std::uint8_t>(value));
        Out8(static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8));
        return;
    }
    if (IdeDevice* device = Selected()) {
        device->WriteData(value);
    }
}

IdeChannel& Channel(Machine& machine, std::uint16_t base) {
    PortBus& bus = Ports(machine);
    if (auto* channel = dynamic_cast<IdeChannel*>(bus.HandlerOf(base))) {
        return *channel;
    }
    auto channel = std::make_shared<IdeChannel>(base);
    bus.Claim(base, 8, channel);
    return *channel;
}

} // namespace sim
