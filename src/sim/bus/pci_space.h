// PCI configuration space of the simulated PC, by configuration mechanism #1: the dword
// address written to port 0xCF8 (enable bit, bus, device, function, register), the value
// read or written at port 0xCFC. Bus 0 holds a host bridge at device 0 and, optionally,
// a SiS 5513 IDE function; an absent function reads 0xFFFFFFFF and ignores writes. Every
// write to a present function is logged ("pci-write"), so a test sees a register changed
// and put back. The kernel driver of the 9x family reaches the same space directly.
#pragma once

#include <array>
#include <cstdint>
#include <map>

#include "sim/bus/port_bus.h"

namespace sim {

struct PciSetup {
    std::uint16_t hostVendor = 0x8086; // the host bridge's vendor
    std::uint16_t hostDevice = 0x7190;
    // The SiS 5513 IDE function (function 1 of this device); -1: none.
    int sisDevice = -1;
    std::uint32_t timing40 = 0x00000000; // primary channel timing
    std::uint32_t timing44 = 0x00000000; // secondary channel timing
};

class PciSpace : public PortHandler {
public:
    static constexpr std::uint16_t kAddressPort = 0xCF8;
    static constexpr std::uint16_t kDataPort = 0xCFC;

    PciSpace(Machine& machine, const PciSetup& setup);
    // The space as a new machine's, with this setup.
    void Reset(const PciSetup& setup);

    // A configuration dword by its mechanism-#1 address (enable bit set).
    std::uint32_t Read(std::uint32_t address) const;
    void Write(std::uint32_t address, std::uint32_t value);
    // The address of the SiS IDE function's register 0, or 0 when there is none.
    std::uint32_t SisAddress() const;
    const PciSetup& Setup() const { return setup_; }

    std::uint8_t In8(std::uint16_t port) override;
    void Out8(std::uint16_t port, std::uint8_t value) override;
    std::uint32_t In32(std::uint16_t port) override;
    void Out32(std::uint16_t port, std::uint32_t value) override;

private:
    using Function = std::array<std::uint32_t, 64>;
    Function* Find(std::uint32_t address);

    Machine& machine_;
    PciSetup setup_;
    std::map<std::uint32_t, Function> functions_; // by address of register 0
    std::uint32_t address_ = 0;
};

// The machine's configuration space: made (and ports 0xCF8-0xCFF claimed) with a plain host
// bridge on first use; ConfigurePci replaces its setup.
PciSpace& Pci(Machine& machine);
void ConfigurePci(Machine& machine, const PciSetup& setup);

} // namespace sim
