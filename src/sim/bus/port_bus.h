// The I/O port space of the simulated PC. Devices claim ranges of ports; the program
// reaches the bus only through the port library module (its Inport, Outport, InportW,
// OutportW). Every access costs virtual time, so busy-waits progress and a long run of
// accesses takes as long as it would on a real bus; the cost is collected and paid to
// the clock in small steps, so that a million accesses stay cheap on the host.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/core/machine.h"

namespace sim {

// A device that answers port accesses.
class PortHandler {
public:
    virtual ~PortHandler() = default;
    virtual std::uint8_t In8(std::uint16_t port) = 0;
    virtual void Out8(std::uint16_t port, std::uint8_t value) = 0;
    // A 16-bit access; by default two byte accesses, low byte first.
    virtual std::uint16_t In16(std::uint16_t port);
    virtual void Out16(std::uint16_t port, std::uint16_t value);
    // A 32-bit access; by default two 16-bit accesses, low word first.
    virtual std::uint32_t In32(std::uint16_t port);
    virtual void Out32(std::uint16_t port, std::uint32_t value);
};

class PortBus : public DeviceNode {
public:
    // What a port access costs in virtual time unless the machine says otherwise (a
    // user-mode port access on the buses of the drives' era).
    static constexpr Time kDefaultAccessCost = kMicrosecond;
    // Accesses are paid to the clock once their cost reaches this much: a pause small
    // enough for every wait the program times, few enough pauses to stay cheap.
    static constexpr Time kPaymentStep = 50 * kMicrosecond;

    explicit PortBus(Machine& machine);

    // Not a device CreateFileA can open: the bus is reached through the port library.
    win::DWORD OpenError(win::DWORD) override { return win::ERROR_FILE_NOT_FOUND; }
    win::BOOL IoControl(win::DWORD, void*, win::DWORD, void*, win::DWORD, win::DWORD*,
                        win::DWORD& error) override {
        error = win::ERROR_INVALID_FUNCTION;
        return win::FALSE;
    }

    // Gives ports [first, first + count) to `handler`; throws std::invalid_argument when
    // one of them is taken.
    void Claim(std::uint16_t first, std::uint16_t count, std::shared_ptr<PortHandler> handler);
    PortHandler* HandlerOf(std::uint16_t port) const { return handlers_[port]; }

    // The byte and word accesses are inline: the port library makes tens of millions of
    // them in a flash. Each is charged first; when that makes the clock due its payment, the
    // access goes on out of line after paying (so the usual path saves no registers).
    std::uint8_t In8(std::uint16_t port) { return Charge() ? PayThenIn8(port) : Read8(port); }
    void Out8(std::uint16_t port, std::uint8_t value) {
        if (Charge()) {
            PayThenOut8(port, value);
        } else {
            Write8(port, value);
        }
    }
    std::uint16_t In16(std::uint16_t port) { return Charge() ? PayThenIn16(port) : Read16(port); }
    void Out16(std::uint16_t port, std::uint16_t value) {
        if (Charge()) {
            PayThenOut16(port, value);
        } else {
            Write16(port, value);
        }
    }
    std::uint32_t In32(std::uint16_t port);
    void Out32(std::uint16_t port, std::uint32_t value);

    // The bus's time: the clock plus the cost of the accesses not yet paid to it.
    Time Now() const { return machine_.Clock().Now() + unpaid_; }
    void SetAccessCost(Time cost) { accessCost_ = cost; }
    Time AccessCost() const { return accessCost_; }
    std::uint64_t Accesses() const { return accesses_; }
    Machine& Owner() { return machine_; }

private:
    // Counts the access and adds its cost; true when the unpaid cost has reached a step.
    bool Charge() {
        ++accesses_;
        unpaid_ += accessCost_;
        return unpaid_ >= kPaymentStep;
    }
    // Pays the unpaid cost to the clock (other threads may run meanwhile).
    void Pay();
    // The accesses once charged: a read makes a wait one that polls a device, a write ends
    // a busy wait (Machine::CounterReadCost).
    std::uint8_t Read8(std::uint16_t port) {
        machine_.PortPolled();
        PortHandler* handler = handlers_[port];
        return handler == nullptr ? 0xFF : handler->In8(port);
    }
    void Write8(std::uint16_t port, std::uint8_t value) {
        machine_.EndBusyWait();
        if (PortHandler* handler = handlers_[port]) {
            handler->Out8(port, value);
        }
    }
    std::uint16_t Read16(std::uint16_t port) {
        machine_.PortPolled();
        PortHandler* handler = handlers_[port];
        return handler == nullptr ? 0xFFFF : handler->In16(port);
    }
    void Write16(std::uint16_t port, std::uint16_t value) {
        machine_.EndBusyWait();
        if (PortHandler* handler = handlers_[port]) {
            handler->Out16(port, value);
        }
    }
    std::uint8_t PayThenIn8(std::uint16_t port);
    void PayThenOut8(std::uint16_t port, std::uint8_t value);
    std::uint16_t PayThenIn16(std::uint16_t port);
    void PayThenOut16(std::uint16_t port, std::uint16_t value);

    Machine& machine_;
    std::vector<PortHandler*> handlers_;
    std::vector<std::shared_ptr<PortHandler>> owned_;
    Time accessCost_ = kDefaultAccessCost;
    Time unpaid_ = 0;
    std::uint64_t accesses_ = 0;
};

// The machine's port bus, made on first use.
PortBus& Ports(Machine& machine);

} // namespace sim
