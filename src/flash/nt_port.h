// TNtPort: byte and word access to I/O ports from user mode through the port-I/O library
// ("ntport.dll", with its kernel driver "zntport.sys" installed as the service "zntport"
// on the NT family). It installs both files from the program's payload when they are
// not already ours, loads the library from the system directory by its full path, binds
// its five functions and decides whether port access works.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "win/port_library.h"

namespace ostrel {

class TNtPort {
public:
    TNtPort();
    ~TNtPort();
    TNtPort(const TNtPort&) = delete;
    TNtPort& operator=(const TNtPort&) = delete;

    bool Ready() const { return ready_ != 0; }

    std::uint8_t Inport(std::uint16_t port) const { return inport_(port); }
    void Outport(std::uint16_t port, std::uint8_t value) const { outport_(port, value); }
    std::uint16_t InportW(std::uint16_t port) const { return inportW_(port); }
    void OutportW(std::uint16_t port, std::uint16_t value) const { outportW_(port, value); }

    // Writes the library (and, on the NT family, its driver and service) when missing or not ours.
    static bool InstallPortDriver();

private:
    win::HMODULE library_ = nullptr;
    win::PortGetLastStateFunction getLastState_ = nullptr;
    std::uint8_t ready_ = 0;
    win::PortOutportWFunction outportW_ = nullptr;
    win::PortInportWFunction inportW_ = nullptr;
    win::PortOutportFunction outport_ = nullptr;
    win::PortInportFunction inport_ = nullptr;
};

// The system directory followed by `name`, with one backslash between them.
std::string SystemFile(const std::string& name);

} // namespace ostrel
