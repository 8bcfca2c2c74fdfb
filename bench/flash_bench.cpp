// What a whole 2 MiB flash through the ATAPI buffer method costs in CPU on the simulated
// PC, next to a baseline measured in the same run: switching a machine on and enumerating
// its one drive (what every start of the program does).
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "device/atapi_device.h"
#include "device/os_info.h"
#include "flash/atapi_flash.h"
#include "sim/drive/drive.h"
#include "sim/drive/drive_flash.h"
#include "sim/core/machine.h"

namespace {

constexpr std::uint32_t kFlashId = 0xC2140021;
constexpr std::uint32_t kImageSize = 2 * 1024 * 1024;

struct Bench {
    sim::Machine machine;
    std::unique_ptr<ostrel::AtapiDevice> device;

    Bench() {
        sim::DriveSetup setup;
        setup.letter = 'D';
        setup.model.flashId = kFlashId;
        setup.model.extendedInquiry = sim::ExtendedInquiryBlock{"MARQUELL", 10, kFlashId, 0};
        sim::Drive& drive = sim::AddDrive(machine, setup);
        sim::DriveFlashConfig config;
        config.chip.id = {0xC2, 0x14, 0x00, 0x21};
        config.chip.size = kImageSize;
        drive.Commands().State().flash = std::make_shared<sim::DriveFlash>(config);
        machine.PowerOn();
        ostrel::OSInfo::LookUpIsWow64Process();
        device = std::make_unique<ostrel::AtapiDevice>();
        device->SelectDrive(0);
        device->BlockSize = 4096;
    }
};

void Baseline_PowerOnAndEnumerate(benchmark::State& state) {
    for (auto _ : state) {
        Bench bench;
        benchmark::DoNotOptimize(bench.device->DriveCount());
    }
}
BENCHMARK(Baseline_PowerOnAndEnumerate)->Unit(benchmark::kMillisecond);

void FlashByBuffer_2MiB(benchmark::State& state) {
    std::vector<std::uint8_t> image(kImageSize);
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
    }
    for (auto _ : state) {
        Bench bench;
        if (!ostrel::FlashByBuffer(*bench.device, image.data(), kImageSize, false)) {
            state.SkipWithError("the flash failed");
            break;
        }
    }
}
BENCHMARK(FlashByBuffer_2MiB)->Unit(benchmark::kMillisecond);

} // namespace
