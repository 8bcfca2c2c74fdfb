// The register values of a hostile device on an IDE channel, from outside bytes: every read
// of the primary channel's task file (status, byte counts, interrupt reason, data words,
// the flash-mode mailbox) gives the next input byte, through the port-I/O engine's scan and,
// when it lists a drive, a flash of a small image. When the input runs out the registers
// read 0, which no wait takes for an answer. The engine must end, in bounded virtual time,
// whatever the device says.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "flash/serial_driver.h"
#include "sim/bus/port_bus.h"
#include "sim/core/machine.h"

namespace {

class HostileDevice : public sim::PortHandler {
public:
    HostileDevice(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t In8(std::uint16_t) override { return at_ < size_ ? data_[at_++] : 0; }
    void Out8(std::uint16_t, std::uint8_t) override {}

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A reading of the counter costs 1 ms, so that the engine's time-outs take few polls.
    auto machine = sim::Machine::FromJson(
        nlohmann::json::parse(R"({"clock": {"counterReadCostNs": 1000000}, "drives": []})"), "fuzz");
    sim::Ports(*machine).Claim(0x1F0, 8, std::make_shared<HostileDevice>(data, size));
    machine->PowerOn();
    const sim::Time start = machine->Clock().Now();
    {
        ostrel::TSerialDriver engine;
        if (engine.CreatePortObjects() && engine.IsPortReady()) {
            engine.ScanPorts(false);
            if (engine.DriveCount > 0) {
                std::vector<std::uint8_t> image(512, 0x5A);
                engine.SetImage(image.data(), static_cast<std::int32_t>(image.size()));
                engine.Flash(0);
            }
        }
    }
    // Each byte of input can hold a wait at most to its limit; the longest is a part's
    // worst-case erase (128 s). A day of virtual time means a wait without a bound.
    if (machine->Clock().Now() - start > 24 * 3600 * sim::kSecond) {
        std::fprintf(stderr, "the engine ran for more than a day of virtual time\n");
        std::abort();
    }
    machine->PowerOff();
    return 0;
}
