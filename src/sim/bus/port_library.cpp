#include "sim/bus/port_library.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "payload/port_library.h"
#include "sim/bus/port_bus.h"
#include "sim/os/files.h"
#include "sim/os/modules.h"
#include "sim/os/services.h"
#include "win/port_library.h"

namespace sim {

namespace {

constexpr const char* kServiceName = "zntport";
// What a driver start refuses a file that is not the driver with (the image's check fails).
constexpr win::DWORD kErrorInvalidImageHash = 577;

bool IsOurDriver(Machine& machine, const std::string& binaryPath) {
    const auto contents = machine.Files().Contents(machine.ServiceBinaryFile(binaryPath));
    const auto driver = ostrel::PortDriverImage();
    return contents && !driver.empty() &&
           std::equal(contents->begin(), contents->end(), driver.begin(), driver.end());
}

// Whether the library can reach the ports now, and why not.
const char* Problem(Machine& machine) {
    if (machine.Facts().platformId != win::VER_PLATFORM_WIN32_NT) {
        return nullptr;
    }
    const auto service = machine.Services().Find(kServiceName);
    if (!service || service->state != win::SERVICE_RUNNING) {
        return "The driver zntport is not running.";
    }
    if (!IsOurDriver(machine, service->binaryPath)) {
        return "The driver zntport is not the library's driver.";
    }
    return nullptr;
}

// The library asks its driver once and keeps the answer until GetLastState asks again; it
// keeps the machine and its bus too (a port access must stay cheap). A new bus (a new
// machine) starts it afresh.
struct LibraryState {
    win::System* system = nullptr;
    Machine* machine = nullptr;
    PortBus* bus = nullptr;
    bool known = false;
    bool open = false;
};
LibraryState state;

Machine& ActiveMachine() {
    win::System* active = &win::Active();
    if (active != state.system) {
        state = LibraryState{};
        state.system = active;
        state.machine = &dynamic_cast<Machine&>(*active);
    }
    return *state.machine;
}

// The bus when the library can reach the ports now, else null.
PortBus* OpenBus() {
    Machine& machine = ActiveMachine();
    if (!state.known) {
        state.known = true;
        state.open = Problem(machine) == nullptr;
        state.bus = &Ports(machine);
    }
    return state.open ? state.bus : nullptr;
}

// Whether the library knows already, for the active machine, whether it can reach the
// ports. Then an access takes the short way (a flash makes tens of millions of them);
// else it asks first, out of line.
bool Known() {
    return &win::Active() == state.system && state.known;
}

[[gnu::noinline]] win::BYTE InportAsking(win::WORD port) {
    PortBus* bus = OpenBus();
    return bus != nullptr ? bus->In8(port) : 0xFF;
}

[[gnu::noinline]] void OutportAsking(win::WORD port, win::BYTE value) {
    if (PortBus* bus = OpenBus()) {
        bus->Out8(port, value);
    }
}

win::BYTE OSTREL_WINAPI Inport(win::WORD port) {
    if (!Known()) {
        return InportAsking(port);
    }
    return state.open ? state.bus->In8(port) : 0xFF;
}

void OSTREL_WINAPI Outport(win::WORD port, win::BYTE value) {
    if (!Known()) {
        OutportAsking(port, value);
    } else if (state.open) {
        state.bus->Out8(port, value);
    }
}

win::WORD OSTREL_WINAPI InportW(win::WORD port) {
    PortBus* bus = OpenBus();
    return bus != nullptr ? bus->In16(port) : 0xFFFF;
}

void OSTREL_WINAPI OutportW(win::WORD port, win::WORD value) {
    if (PortBus* bus = OpenBus()) {
        bus->Out16(port, value);
    }
}

int OSTREL_WINAPI GetLastState(win::LPSTR text) {
    Machine& machine = ActiveMachine();
    const char* problem = Problem(machine);
    state.known = true;
    state.open = problem == nullptr;
    state.bus = &Ports(machine);
    if (text != nullptr) {
        const std::string_view message = problem == nullptr ? "OK" : problem;
        const std::size_t length = std::min<std::size_t>(message.size(), win::kPortStateTextRoom - 1);
        std::memcpy(text, message.data(), length);
        text[length] = '\0';
    }
    return problem == nullptr ? 0 : 1;
}

template <class F> win::FARPROC Entry(F function) {
    return reinterpret_cast<win::FARPROC>(reinterpret_cast<void (*)()>(function));
}

} // namespace

void DefinePortLibrary(Machine& machine) {
    state = LibraryState{};
    const auto image = ostrel::PortLibraryImage();
    if (image.empty()) {
        return;
    }
    machine.Libraries().DefineByContent("ntport.dll", std::vector<std::uint8_t>(image.begin(), image.end()),
                                        {{"Inport", Entry(&Inport)},
                                         {"Outport", Entry(&Outport)},
                                         {"InportW", Entry(&InportW)},
                                         {"OutportW", Entry(&OutportW)},
                                         {"GetLastState", Entry(&GetLastState)}});
    machine.Services().OnStart(kServiceName, [&machine](Service& service) -> win::DWORD {
        return IsOurDriver(machine, service.binaryPath) ? 0 : kErrorInvalidImageHash;
    });
}

} // namespace sim
