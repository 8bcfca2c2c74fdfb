#include "sim/bus/port_bus.h"

#include <stdexcept>

#include "sim/bus/port_library.h"

namespace sim {

namespace {
constexpr const char* kBusName = "sim:port-bus";
} // namespace

std::uint16_t PortHandler::In16(std::uint16_t port) {
    const std::uint8_t low = In8(port);
    return static_cast<std::uint16_t>(low | (In8(static_cast<std::uint16_t>(port + 1)) << 8));
}

void PortHandler::Out16(std::uint16_t port, std::uint16_t value) {
    Out8(port, static_cast<std::uint8_t>(value));
    Out8(static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8));
}

std::uint32_t PortHandler::In32(std::uint16_t port) {
    const std::uint16_t low = In16(port);
    return low | (std::uint32_t{In16(static_cast<std::uint16_t>(port + 2))} << 16);
}

void PortHandler::Out32(std::uint16_t port, std::uint32_t value) {
    Out16(port, static_cast<std::uint16_t>(value));
    Out16(static_cast<std::uint16_t>(port + 2), static_cast<std::uint16_t>(value >> 16));
}

PortBus::PortBus(Machine& machine) : machine_(machine), handlers_(0x10000, nullptr) {}

void PortBus::Claim(std::uint16_t first, std::uint16_t count, std::shared_ptr<PortHandler> handler) {
    if (std::uint32_t{first} + count > 0x10000) {
        throw std::invalid_argument("port range beyond 0xFFFF");
    }
    for (std::uint32_t port = first; port < std::uint32_t{first} + count; ++port) {
        if (handlers_[port] != nullptr) {
            throw std::invalid_argument("port " + std::to_string(port) + " is claimed twice");
        }
    }
    for (std::uint32_t port = first; port < std::uint32_t{first} + count; ++port) {
        handlers_[port] = handler.get();
    }
    owned_.push_back(std::move(handler));
}

void PortBus::Pay() {
    const Time pay = unpaid_;
    unpaid_ = 0;
    machine_.PayPortAccesses(pay);
}

[[gnu::noinline]] std::uint8_t PortBus::PayThenIn8(std::uint16_t port) {
    Pay();
    return Read8(port);
}

[[gnu::noinline]] void PortBus::PayThenOut8(std::uint16_t port, std::uint8_t value) {
    Pay();
    Write8(port, value);
}

[[gnu::noinline]] std::uint16_t PortBus::PayThenIn16(std::uint16_t port) {
    Pay();
    return Read16(port);
}

[[gnu::noinline]] void PortBus::PayThenOut16(std::uint16_t port, std::uint16_t value) {
    Pay();
    Write16(port, value);
}

std::uint32_t PortBus::In32(std::uint16_t port) {
    if (Charge()) {
        Pay();
    }
    PortHandler* handler = handlers_[port];
    return handler == nullptr ? 0xFFFFFFFF : handler->In32(port);
}

void PortBus::Out32(std::uint16_t port, std::uint32_t value) {
    if (Charge()) {
        Pay();
    }
    if (PortHandler* handler = handlers_[port]) {
        handler->Out32(port, value);
    }
}

PortBus& Ports(Machine& machine) {
    auto bus = std::dynamic_pointer_cast<PortBus>(machine.FindDevice(kBusName));
    if (!bus) {
        bus = std::make_shared<PortBus>(machine);
        machine.AddDevice(kBusName, bus);
        DefinePortLibrary(machine);
    }
    return *bus;
}

} // namespace sim
