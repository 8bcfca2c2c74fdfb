// The kernel-driver engine reading status blocks from a misbehaving MediaTek driver: every
// status read is answered from the input (any 520 bytes, or a failed request) while the
// engine identifies the eight positions, selects the one drive and identifies it again.
// Only the position that holds a drive (the only one the driver can select) may ever get
// a record, and a record names its own channel and unit with NUL-terminated texts.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "flash/mtk_driver.h"
#include "sim/core/machine.h"
#include "sim/kernel/mtk_kernel_driver.h"

namespace {

constexpr int kDrivePosition = 3; // the secondary slave

class Blocks {
public:
    Blocks(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    // One byte says fail (odd) or answer; an answer takes up to 520 bytes of the input,
    // the rest of the block zero.
    bool Next(std::span<std::uint8_t, ostrel::mtk::kStatusBlockSize> block) {
        std::fill(block.begin(), block.end(), 0);
        if (at_ >= size_) {
            return true;
        }
        if (data_[at_++] % 2 == 1) {
            return false;
        }
        const std::size_t n = std::min(block.size(), size_ - at_);
        std::memcpy(block.data(), data_ + at_, n);
        at_ += n;
        return true;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

void Check(ostrel::MtkDriver& engine) {
    for (int position = 0; position < ostrel::kMtkPositions; ++position) {
        const ostrel::DriveRecord& record = *engine.DriveAt(position);
        if (record.Valid == 0) {
            continue;
        }
        if (position != kDrivePosition) {
            std::fprintf(stderr, "position %d has a record and no drive\n", position);
            std::abort();
        }
        if (record.Adapter != position / 2 || record.Target != position % 2 ||
            strnlen(record.DisplayName, sizeof record.DisplayName) == sizeof record.DisplayName ||
            strnlen(record.Revision, sizeof record.Revision) == sizeof record.Revision) {
            std::fprintf(stderr, "the record of position %d is malformed\n", position);
            std::abort();
        }
    }
    if (engine.PresentCount() > 1) {
        std::fprintf(stderr, "%d drives present, one installed\n", engine.PresentCount());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto machine = sim::Machine::FromJson(nlohmann::json::parse(R"({"os": {"family": "nt"},
        "drives": [{"name": "burner", "letter": "D", "flash": {"parallel": "01 20"},
                    "ide": {"base": "0x170", "position": "slave"}}]})"),
                                          "fuzz");
    machine->PowerOn();
    Blocks blocks(data, size);
    sim::MtkDriverOf(*machine)->SetStatusSource(
        [&blocks](std::span<std::uint8_t, ostrel::mtk::kStatusBlockSize> block) {
            return blocks.Next(block);
        });
    {
        ostrel::MtkDriver engine;
        engine.InstallDriver();
        Check(engine);
        engine.SelectDrive(kDrivePosition);
        engine.Reidentify();
        Check(engine);
        engine.SelectDrive(0); // no drive there: the selection fails, the driver stays
        engine.Reidentify();
        Check(engine);
        engine.IdentifyAll();
        Check(engine);
    }
    machine->PowerOff();
    return 0;
}
