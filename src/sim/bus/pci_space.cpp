#include "sim/bus/pci_space.h"

#include <cstdio>

namespace sim {

namespace {

constexpr std::uint32_t kEnable = 0x80000000;
constexpr std::uint32_t kFunctionMask = 0x80FFFF00; // enable, bus, device, function
constexpr std::uint32_t kSisId = 0x55131039;

// The space lives on the bus: the handler of its address port.
PciSpace* Installed(Machine& machine) {
    return dynamic_cast<PciSpace*>(Ports(machine).HandlerOf(PciSpace::kAddressPort));
}

std::string Hex(std::uint32_t value) {
    char text[12];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

} // namespace

PciSpace::PciSpace(Machine& machine, const PciSetup& setup) : machine_(machine) {
    Reset(setup);
}

void PciSpace::Reset(const PciSetup& setup) {
    setup_ = setup;
    functions_.clear();
    address_ = 0;
    Function host{};
    host[0] = setup.hostVendor | (std::uint32_t{setup.hostDevice} << 16);
    host[2] = 0x06000000; // a host bridge
    functions_[kEnable] = host;
    if (setup.sisDevice >= 0) {
        Function ide{};
        ide[0] = kSisId;
        ide[2] = 0x01018A00; // an IDE controller
        ide[0x40 / 4] = setup.timing40;
        ide[0x44 / 4] = setup.timing44;
        functions_[SisAddress()] = ide;
    }
}

std::uint32_t PciSpace::SisAddress() const {
    if (setup_.sisDevice < 0) {
        return 0;
    }
    return kEnable | (static_cast<std::uint32_t>(setup_.sisDevice) << 11) | (1u << 8);
}

PciSpace::Function* PciSpace::Find(std::uint32_t address) {
    if ((address & kEnable) == 0) {
        return nullptr;
    }
    const auto it = functions_.find(address & kFunctionMask);
    return it == functions_.end() ? nullptr : &it->second;
}

std::uint32_t PciSpace::Read(std::uint32_t address) const {
    const auto* function = const_cast<PciSpace*>(this)->Find(address);
    return function == nullptr ? 0xFFFFFFFF : (*function)[(address & 0xFC) / 4];
}

void PciSpace::Write(std::uint32_t address, std::uint32_t value) {
    Function* function = Find(address);
    if (function == nullptr) {
        return;
    }
    const std::size_t reg = (address & 0xFC) / 4;
    if (reg < 4) {
        return; // identification and class are read-only
    }
    (*function)[reg] = value;
    machine_.Log().Add("pci-write", {{"address", Hex(address & 0x80FFFFFC)}, {"value", Hex(value)}});
}

std::uint8_t PciSpace::In8(std::uint16_t port) {
    const std::uint32_t value = In32(static_cast<std::uint16_t>(port & ~3u));
    return static_cast<std::uint8_t>(value >> (8 * (port & 3)));
}

void PciSpace::Out8(std::uint16_t, std::uint8_t) {
    // Byte accesses to the configuration ports are not part of mechanism #1 as the
    // program uses it; they are ignored.
}

std::uint32_t PciSpace::In32(std::uint16_t port) {
    if (port == kAddressPort) {
        return address_;
    }
    return port == kDataPort ? Read(address_) : 0xFFFFFFFF;
}

void PciSpace::Out32(std::uint16_t port, std::uint32_t value) {
    if (port == kAddressPort) {
        address_ = value;
    } else if (port == kDataPort) {
        Write(address_, value);
    }
}

PciSpace& Pci(Machine& machine) {
    if (PciSpace* space = Installed(machine)) {
        return *space;
    }
    ConfigurePci(machine, PciSetup{});
    return *Installed(machine);
}

void ConfigurePci(Machine& machine, const PciSetup& setup) {
    if (PciSpace* space = Installed(machine)) {
        space->Reset(setup);
        return;
    }
    Ports(machine).Claim(PciSpace::kAddressPort, 8, std::make_shared<PciSpace>(machine, setup));
}

} // namespace sim
