// What a whole 2 MiB flash through the ATAPI buffer method costs in CPU on the simulated
// PC, next to a baseline measured in the same run: switching a machine on and enumerating
// its one drive (what every start of the program does).
#include <vector>

#include <benchmark/benchmark.h>

#include "flash/atapi_flash.h"
#include "support/flash_rig.h"

namespace {

constexpr std::uint32_t kImageSize = 2 * 1024 * 1024;

struct Bench {
    testrig::FlashRig rig;

    Bench() {
        rig.AddDrive(testrig::Model(0x00), testrig::FlashConfig(kImageSize));
        rig.Open(4096);
    }
};

void Baseline_PowerOnAndEnumerate(benchmark::State& state) {
    for (auto _ : state) {
        Bench bench;
        benchmark::DoNotOptimize(bench.rig.device->DriveCount());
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
        if (!ostrel::FlashByBuffer(*bench.rig.device, image.data(), kImageSize, false)) {
            state.SkipWithError("the flash failed");
            break;
        }
    }
}
BENCHMARK(FlashByBuffer_2MiB)->Unit(benchmark::kMillisecond);

} // namespace
