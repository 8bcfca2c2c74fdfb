// The port bus, the IDE register face of a drive, its flash mode and the SPI flash part,
// reached as the program reaches them: through the port library's exports.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "payload/port_library.h"
#include "payload/vendor_values.h"
#include "sim/bus/ide_channel.h"
#include "sim/bus/port_bus.h"
#include "sim/core/machine.h"
#include "sim/drive/drive.h"
#include "sim/drive/drive_flash.h"
#include "sim/drive/drive_ide.h"
#include "sim/drive/spi_flash.h"
#include "sim/os/files.h"
#include "sim/os/services.h"
#include "win/api.h"
#include "win/port_library.h"

namespace {

using nlohmann::json;

constexpr const char* kLibraryPath = "C:\\WINDOWS\\system32\\ntport.dll";
constexpr const char* kDriverPath = "C:\\WINDOWS\\system32\\drivers\\zntport.sys";

std::vector<std::uint8_t> Bytes(std::span<const std::uint8_t> span) {
    return {span.begin(), span.end()};
}

template <class F> F Bind(win::HMODULE module, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(win::GetProcAddress(module, name)));
}

// The library's five functions, bound from a loaded "ntport.dll".
struct Library {
    explicit Library(win::HMODULE module)
        : in(Bind<win::PortInportFunction>(module, "Inport")),
          out(Bind<win::PortOutportFunction>(module, "Outport")),
          inW(Bind<win::PortInportWFunction>(module, "InportW")),
          outW(Bind<win::PortOutportWFunction>(module, "OutportW")),
          state(Bind<win::PortGetLastStateFunction>(module, "GetLastState")) {}
    win::PortInportFunction in;
    win::PortOutportFunction out;
    win::PortInportWFunction inW;
    win::PortOutportWFunction outW;
    win::PortGetLastStateFunction state;
};

std::unique_ptr<sim::Machine> Boot(const std::string& drives, const std::string& os = "nt") {
    auto machine = sim::Machine::FromJson(
        json::parse(R"({"os": {"family": ")" + os + R"("}, "drives": )" + drives + "}"), "pc.json");
    machine->PowerOn();
    machine->Files().AddFile(machine->Facts().systemDirectory + "\\ntport.dll",
                             Bytes(ostrel::PortLibraryImage()));
    return machine;
}

// Installs the library's driver as a running service, as the program's installation leaves it.
void InstallDriver(sim::Machine& machine) {
    machine.Files().AddFile(kDriverPath, Bytes(ostrel::PortDriverImage()));
    sim::Service service;
    service.name = "zntport";
    service.binaryPath = "System32\\Drivers\\zntport.sys";
    service.state = win::SERVICE_RUNNING;
    machine.Services().Add(service);
}

TEST(PortLibrary, OurFileIsTheLibraryAndOtherContentIsAnUnknownModule) {
    auto machine = Boot("[]");
    win::HMODULE module = win::LoadLibraryA(kLibraryPath);
    ASSERT_NE(module, nullptr);
    Library library(module);
    ASSERT_NE(library.in, nullptr);
    ASSERT_NE(library.state, nullptr);
    EXPECT_EQ(win::LoadLibraryA("ntport.dll"), module); // the search order finds the same file

    // Same size, other content: a module the machine does not know, with no exports.
    std::vector<std::uint8_t> other(ostrel::kPortLibrarySize, 0x90);
    machine->Files().AddFile("C:\\TEMP\\ntport.dll", other);
    win::HMODULE unknown = win::LoadLibraryA("C:\\TEMP\\ntport.dll");
    ASSERT_NE(unknown, nullptr);
    EXPECT_NE(unknown, module);
    EXPECT_EQ(win::GetProcAddress(unknown, "Inport"), nullptr);
    EXPECT_EQ(win::LoadLibraryA("C:\\TEMP\\missing.dll"), nullptr);
    EXPECT_EQ(win::GetLastError(), win::ERROR_MOD_NOT_FOUND);
}

TEST(PortLibrary, PortsWorkOnNtOnlyWhileOurDriverRuns) {
    auto machine = Boot("[]");
    Library library(win::LoadLibraryA(kLibraryPath));
    char text[win::kPortStateTextRoom] = {};
    EXPECT_NE(library.state(text), 0);
    EXPECT_NE(std::strlen(text), 0u);
    // Without the driver the library reaches no port.
    EXPECT_EQ(library.in(0x80), 0xFF);
    const auto before = sim::Ports(*machine).Accesses();
    library.out(0x80, 1);
    EXPECT_EQ(sim::Ports(*machine).Accesses(), before);

    InstallDriver(*machine);
    EXPECT_EQ(library.state(text), 0);
    EXPECT_EQ(library.in(0x80), 0xFF); // unclaimed
    EXPECT_EQ(library.inW(0x80), 0xFFFF);
    EXPECT_EQ(sim::Ports(*machine).Accesses(), before + 2);

    // A driver file of other content does not start.
    machine->Files().AddFile(kDriverPath, std::vector<std::uint8_t>(ostrel::kPortDriverSize, 0));
    machine->Services().Find("zntport")->state = win::SERVICE_STOPPED;
    win::SC_HANDLE manager = win::OpenSCManagerA(nullptr, nullptr, win::SC_MANAGER_ALL_ACCESS);
    win::SC_HANDLE service = win::OpenServiceA(manager, "zntport", win::SERVICE_ALL_ACCESS);
    EXPECT_FALSE(win::StartServiceA(service, 0, nullptr));
    EXPECT_NE(library.state(text), 0);
    win::CloseServiceHandle(service);
    win::CloseServiceHandle(manager);
}

TEST(PortLibrary, NinetyFiveFamilyNeedsNoDriver) {
    auto machine = Boot("[]", "9x");
    Library library(win::LoadLibraryA("ntport"));
    char text[win::kPortStateTextRoom] = {};
    EXPECT_EQ(library.state(text), 0);
}

TEST(PortBus, EveryAccessCostsVirtualTime) {
    auto machine = Boot("[]");
    InstallDriver(*machine);
    Library library(win::LoadLibraryA(kLibraryPath));
    const sim::Time start = sim::Ports(*machine).Now();
    for (int i = 0; i < 10000; ++i) {
        library.in(0x1F7);
    }
    const sim::Time spent = sim::Ports(*machine).Now() - start;
    EXPECT_EQ(spent, 10000 * sim::PortBus::kDefaultAccessCost);
    EXPECT_GE(machine->Clock().Now(), start + spent - 50 * sim::kMicrosecond);
}

// A wait as a driver polls a device: a command written, then the status port and the counter
// read in turn until `wait` has passed. Returns how long it took and how many polls it made.
struct PolledWait {
    sim::Time took = 0;
    int polls = 0;
};
PolledWait PollFor(sim::Machine& machine, Library& library, sim::Time wait) {
    library.out(0x1F7, 0x00);
    const sim::Time start = sim::Ports(machine).Now();
    PolledWait result;
    while (sim::Ports(machine).Now() - start < wait) {
        library.in(0x1F7);
        win::LARGE_INTEGER counter{};
        win::QueryPerformanceCounter(&counter);
        ++result.polls;
    }
    result.took = sim::Ports(machine).Now() - start;
    return result;
}

TEST(PortBus, AShortPolledWaitKeepsItsPrecisionAndALongOneTakesFewSteps) {
    auto machine = Boot("[]");
    machine->Facts().counterReadCost = sim::kMicrosecond;
    InstallDriver(*machine);
    Library library(win::LoadLibraryA(kLibraryPath));
    // Each poll costs one port access and one reading, 1 us each: a wait of a few hundred
    // microseconds ends within one poll of its length, again and again.
    for (int i = 0; i < 3; ++i) {
        const PolledWait shortWait = PollFor(*machine, library, 300 * sim::kMicrosecond);
        EXPECT_LE(shortWait.took, 302 * sim::kMicrosecond);
        EXPECT_EQ(shortWait.polls, 150);
    }
    // A wait of seconds (a device that never answers) costs few polls on the host, and
    // overshoots by at most one reading's longest cost.
    const PolledWait longWait = PollFor(*machine, library, 3 * sim::kSecond);
    EXPECT_LE(longWait.took, 3 * sim::kSecond + sim::kMillisecond + 2 * sim::kMicrosecond);
    EXPECT_LT(longWait.polls, 10000);
}

// A host that speaks the task file directly (the test's own, not the program's).
class Host {
public:
    Host(Library& library, std::uint16_t base, std::uint8_t select)
        : l_(library), base_(base), select_(select) {}

    std::uint8_t Status() { return l_.in(Port(7)); }
    std::uint16_t Port(int reg) const { return static_cast<std::uint16_t>(base_ + reg); }
    void Select() { l_.out(Port(6), select_); }
    // Waits (polling, as the program does) until BSY clears or `polls` run out.
    bool WaitNotBusy(int polls = 100000) {
        for (int i = 0; i < polls; ++i) {
            if ((Status() & 0x80) == 0) {
                return true;
            }
        }
        return false;
    }
    bool Reset() {
        Select();
        l_.out(Port(7), 0x08);
        if (!WaitNotBusy()) {
            return false;
        }
        return l_.in(Port(4)) == 0x14 && l_.in(Port(5)) == 0xEB;
    }
    // One packet command with data to the host; returns the bytes read (status in `status`).
    std::vector<std::uint8_t> PacketIn(const std::vector<std::uint8_t>& cdb, std::uint16_t limit,
                                       std::uint8_t& status) {
        Select();
        l_.out(Port(1), 0);
        l_.out(Port(4), static_cast<std::uint8_t>(limit));
        l_.out(Port(5), static_cast<std::uint8_t>(limit >> 8));
        l_.out(Port(7), 0xA0);
        WaitNotBusy();
        EXPECT_EQ(Status() & 0x89, 0x08);
        EXPECT_EQ(l_.in(Port(2)), 0x01);
        std::uint8_t block[12] = {};
        std::copy(cdb.begin(), cdb.end(), block);
        for (int i = 0; i < 6; ++i) {
            l_.outW(Port(0), static_cast<std::uint16_t>(block[2 * i] | (block[2 * i + 1] << 8)));
        }
        std::vector<std::uint8_t> data;
        for (;;) {
            WaitNotBusy();
            status = Status();
            if ((status & 0x09) != 0x08) {
                return data;
            }
            const int n = l_.in(Port(4)) | (l_.in(Port(5)) << 8);
            EXPECT_EQ(l_.in(Port(2)) & 0x02, 0x02);
            blocks.push_back(n);
            for (int i = 0; i < n / 2; ++i) {
                const std::uint16_t word = l_.inW(Port(0));
                data.push_back(static_cast<std::uint8_t>(word));
                data.push_back(static_cast<std::uint8_t>(word >> 8));
            }
        }
    }
    std::vector<int> blocks;

private:
    Library& l_;
    std::uint16_t base_;
    std::uint8_t select_;
};

const char* kTwoChannels = R"([
  {"name": "primary", "letter": "D", "ide": {"base": "0x1F0", "position": "slave"},
   "vendor": "MARQUELL", "product": "SLAVE DRIVE", "flash": {"part": "C2 14"}},
  {"name": "secondary", "letter": "E", "ide": {"base": 368, "position": "master"}, "product": "MASTER DRIVE"}
])";

TEST(IdeFace, ResetSignatureAndWhoAnswers) {
    auto machine = Boot(kTwoChannels);
    InstallDriver(*machine);
    Library library(win::LoadLibraryA(kLibraryPath));
    Host slave(library, 0x1F0, 0xB0);
    Host master(library, 0x1F0, 0xA0);
    Host secondary(library, 0x170, 0xA0);
    Host empty(library, 0x1E8, 0xA0);
    EXPECT_TRUE(slave.Reset());
    EXPECT_TRUE(secondary.Reset());
    EXPECT_FALSE(master.Reset()); // no device 0: reads as zero, no signature
    master.Select();
    EXPECT_EQ(master.Status(), 0x00);
    EXPECT_EQ(empty.Status(), 0xFF); // nothing on these ports
    EXPECT_EQ(machine->Log().OfKind("ide").size(), 2u);
}

TEST(IdeFace, PacketInquiryMovesDataInBlocksOfTheHostsLimit) {
    auto machine = Boot(kTwoChannels);
    InstallDriver(*machine);
    Library library(win::LoadLibraryA(kLibraryPath));
    Host host(library, 0x1F0, 0xB0);
    ASSERT_TRUE(host.Reset());
    std::uint8_t status = 0;
    const auto answer = host.PacketIn({0x12, 0, 0, 0, 96}, 40, status);
    EXPECT_EQ(status & 0x01, 0);
    ASSERT_EQ(answer.size(), 96u);
    EXPECT_EQ(std::string(answer.begin() + 8, answer.begin() + 16), "MARQUELL");
    EXPECT_EQ(std::string(answer.begin() + 16, answer.begin() + 27), "SLAVE DRIVE");
    EXPECT_EQ(host.blocks, (std::vector<int>{40, 40, 16}));
    const auto cdbs = machine->Log().OfKind("cdb");
    ASSERT_FALSE(cdbs.empty());
    EXPECT_EQ(cdbs.back()["via"], "ide");

    // A command ending in CHECK CONDITION shows ERR and the sense key in the error register:
    // first the reset's unit attention, then what the drive makes of an unknown command.
    host.blocks.clear();
    EXPECT_TRUE(host.PacketIn({0xEE}, 64, status).empty());
    EXPECT_EQ(status & 0x01, 0x01);
    EXPECT_EQ(library.in(0x1F1) >> 4, 6);
    EXPECT_TRUE(host.PacketIn({0xEE}, 64, status).empty());
    EXPECT_EQ(status & 0x01, 0x01);
    EXPECT_EQ(library.in(0x1F1) >> 4, 5);
}

TEST(IdeFace, RegistersTouchedInTheWrongStateAreRefusedOrIgnored) {
    auto machine = Boot(kTwoChannels);
    InstallDriver(*machine);
    Library library(win::LoadLibraryA(kLibraryPath));
    Host host(library, 0x1F0, 0xB0);
    ASSERT_TRUE(host.Reset());
    // Data read without DRQ: nothing is driven, nothing happens.
    EXPECT_EQ(library.inW(0x1F0), 0xFFFF);
    // A command written while the device is busy is not taken.
    host.Select();
    library.out(0x1F7, 0x08); // reset: busy for a while
    library.out(0x1F7, 0xA0); // PACKET while BSY: ignored
    ASSERT_TRUE(host.WaitNotBusy());
    EXPECT_EQ(host.Status() & 0x08, 0); // no DRQ: the packet command never started
    // Words written without DRQ go nowhere.
    library.outW(0x1F0, 0x1234);
    std::uint8_t status = 0;
    EXPECT_EQ(host.PacketIn({0x12, 0, 0, 0, 36}, 36, status).size(), 36u);
}

TEST(IdeFace, ADeviceThatStaysBusyNeverAnswers) {
    auto machine = Boot(R"([{"letter": "D", "ide": {"base": "0x170", "staysBusy": true}}])");
    InstallDriver(*machine);
    Library library(win::LoadLibraryA(kLibraryPath));
    Host host(library, 0x170, 0xA0);
    EXPECT_FALSE(host.Reset());
    EXPECT_EQ(host.Status() & 0x80, 0x80);
}

// The flash part, spoken to directly.
class SpiPartTest : public ::testing::Test {
protected:
    sim::FlashChip Chip(const sim::SpiPartConfig& part) {
        sim::FlashChipConfig config;
        config.size = part.size;
        config.sectorSize = part.sectorSize;
        config.bootAreaSize = 0;
        return sim::FlashChip(config);
    }
    std::vector<std::uint8_t> Send(sim::SpiFlash& spi, std::vector<std::uint8_t> out, std::size_t read = 0) {
        std::vector<std::uint8_t> in(read);
        spi.Transfer(out, in, now);
        now += sim::kMicrosecond;
        return in;
    }
    void Settle(sim::SpiFlash& spi) {
        while (spi.Busy(now)) {
            now += sim::kMillisecond;
        }
    }
    sim::Time now = 0;
};

TEST_F(SpiPartTest, EraseAndProgramNeedWriteEnableAndProgrammingOnlyClearsBits) {
    const auto part = *sim::SpiPartFromTable(0xC2, 0x14);
    auto chip = Chip(part);
    sim::SpiFlash spi(chip, part);
    Send(spi, {0x02, 0, 0, 0, 0x12}); // no WEL: ignored
    EXPECT_EQ(chip.Contents()[0], 0xFF);
    Send(spi, {0x06});
    EXPECT_EQ(Send(spi, {0x05}, 1)[0], sim::SpiFlash::kWel);
    Send(spi, {0x02, 0, 0, 0, 0x12});
    EXPECT_EQ(Send(spi, {0x05}, 1)[0] & 0x03, sim::SpiFlash::kBusy); // busy, latch cleared
    Send(spi, {0x06});                                               // ignored while busy
    Settle(spi);
    EXPECT_EQ(Send(spi, {0x05}, 1)[0], 0);
    EXPECT_EQ(chip.Contents()[0], 0x12);
    Send(spi, {0x06});
    Send(spi, {0x02, 0, 0, 0, 0x21});
    Settle(spi);
    EXPECT_EQ(chip.Contents()[0], 0x00); // 0x12 AND 0x21: bits only cleared
    // A page program wraps within its page.
    Send(spi, {0x06});
    Send(spi, {0x02, 0, 0x01, 0xFE, 0xA1, 0xA2, 0xA3});
    Settle(spi);
    EXPECT_EQ(chip.Contents()[0x1FE], 0xA1);
    EXPECT_EQ(chip.Contents()[0x1FF], 0xA2);
    EXPECT_EQ(chip.Contents()[0x100], 0xA3);
    EXPECT_EQ(chip.Contents()[0x200], 0xFF);
    // Its sector erase (0x20 on this part: 64 KiB) sets 0xFF again.
    Send(spi, {0x06});
    Send(spi, {0x20, 0, 0, 0});
    Settle(spi);
    EXPECT_EQ(chip.Contents()[0x100], 0xFF);
    EXPECT_EQ(chip.Contents()[0], 0xFF);
    // Read, and fast read with its dummy byte.
    Send(spi, {0x06});
    Send(spi, {0x02, 0, 0x10, 0, 1, 2, 3});
    Settle(spi);
    EXPECT_EQ(Send(spi, {0x03, 0, 0x10, 0}, 3), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(Send(spi, {0x0B, 0, 0x10, 0}, 4), (std::vector<std::uint8_t>{0xFF, 1, 2, 3}));
}

TEST_F(SpiPartTest, EachMakersPartsAnswerTheirIdCommands) {
    const struct {
        std::uint8_t maker, device;
        std::vector<std::uint8_t> command;
        std::vector<std::uint8_t> answer;
    } cases[] = {
        {0xC2, 0x14, {0x90, 0, 0, 0}, {0xC2, 0x14}}, {0xBF, 0x8D, {0xAB, 0, 0, 0}, {0xBF, 0x8D}},
        {0x13, 0x13, {0x90, 0, 0, 0}, {0xFF, 0xFF}}, {0x13, 0x13, {0xAB, 0, 0, 0}, {0x13, 0x13}},
        {0x20, 0x13, {0x9F}, {0x20, 0x20, 0x13}},    {0x1F, 0x63, {0x15, 0, 0, 0}, {0x1F, 0x63}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.maker) << " " << int(c.device));
        const auto part = *sim::SpiPartFromTable(c.maker, c.device);
        auto chip = Chip(part);
        sim::SpiFlash spi(chip, part);
        EXPECT_EQ(Send(spi, c.command, c.answer.size()), c.answer);
    }
}

TEST_F(SpiPartTest, SstPartsProgramByAutoAddressIncrementAndNeedTheirStatusEnable) {
    const auto part = *sim::SpiPartFromTable(0xBF, 0x44); // byte programming
    auto chip = Chip(part);
    sim::SpiFlash spi(chip, part);
    Send(spi, {0x01, 0x1C}); // no enable: ignored
    EXPECT_EQ(Send(spi, {0x05}, 1)[0], 0);
    Send(spi, {0x50});
    Send(spi, {0x01, 0x1C});
    Settle(spi);
    EXPECT_EQ(Send(spi, {0x05}, 1)[0], 0x1C); // now protected
    Send(spi, {0x06});
    Send(spi, {0xAF, 0, 0, 0, 0x11});
    EXPECT_EQ(chip.Contents()[0], 0xFF); // refused: protected
    Send(spi, {0x04});
    Send(spi, {0x50});
    Send(spi, {0x01, 0x00});
    Settle(spi);
    Send(spi, {0x06});
    Send(spi, {0xAF, 0, 0, 0, 0x11});
    Settle(spi);
    Send(spi, {0xAF, 0x22});
    Settle(spi);
    Send(spi, {0x02, 0, 0, 2, 0x33}); // not heard in the middle of an auto-increment sequence
    Send(spi, {0x04});
    EXPECT_EQ(Send(spi, {0x05}, 1)[0], 0);
    EXPECT_EQ(chip.Contents()[0], 0x11);
    EXPECT_EQ(chip.Contents()[1], 0x22);
    EXPECT_EQ(chip.Contents()[2], 0xFF);
    // A 256-byte page program is not this part's: it takes one byte or nothing.
    Send(spi, {0x06});
    Send(spi, {0x02, 0, 0x10, 0, 1, 2});
    Settle(spi);
    EXPECT_EQ(chip.Contents()[0x1000], 0xFF);
}

TEST(FlashMode, UnlockedDriveSwitchesIntoFlashModeAndRunsSpiThroughTheMailbox) {
    auto machine = Boot(kTwoChannels);
    InstallDriver(*machine);
    Library library(win::LoadLibraryA(kLibraryPath));
    Host host(library, 0x1F0, 0xB0);
    ASSERT_TRUE(host.Reset());
    auto enter = [&] {
        host.Select();
        library.out(0x1F3, 0x2A);
        library.out(0x1F7, 0x80);
        host.WaitNotBusy();
        return host.Status();
    };
    EXPECT_EQ(enter() & 0x01, 0x01); // not unlocked: aborted
    std::uint8_t status = 0;
    host.PacketIn({0x00}, 0, status); // takes the reset's unit attention
    const auto& unlock = ostrel::kFlashModeUnlock;
    host.PacketIn({0xDF, 0x00, 0x0D, unlock[0], unlock[1], unlock[2]}, 0, status);
    EXPECT_EQ(status & 0x01, 0);
    // The test polls the status until the controller answers in flash mode.
    for (int i = 0; i < 100 && host.Status() != 0x72; ++i) {
        enter();
    }
    ASSERT_EQ(host.Status(), 0x72);
    auto wait = [&] {
        for (int i = 0; i < 1000; ++i) {
            if (host.Status() == 0x72) {
                return true;
            }
        }
        return false;
    };
    auto write = [&](std::uint16_t reg, std::uint8_t value) {
        const std::uint16_t a = static_cast<std::uint16_t>(reg + 0x8800);
        host.Select();
        library.out(0x1F5, static_cast<std::uint8_t>(a >> 8));
        library.out(0x1F4, static_cast<std::uint8_t>(a));
        library.out(0x1F3, value);
        library.out(0x1F7, 0x01);
        return wait();
    };
    auto read = [&](std::uint16_t reg) {
        const std::uint16_t a = static_cast<std::uint16_t>(reg + 0x8800);
        host.Select();
        library.out(0x1F5, static_cast<std::uint8_t>(a >> 8));
        library.out(0x1F4, static_cast<std::uint8_t>(a));
        library.out(0x1F7, 0x00);
        EXPECT_TRUE(wait());
        return library.in(0x1F3);
    };
    auto run = [&](int readCount, int writeCount) {
        host.Select();
        library.out(0x1F1, static_cast<std::uint8_t>(writeCount));
        library.out(0x1F2, static_cast<std::uint8_t>(writeCount >> 8));
        library.out(0x1F3, 0);
        library.out(0x1F4, static_cast<std::uint8_t>(readCount));
        library.out(0x1F5, static_cast<std::uint8_t>(readCount >> 8));
        library.out(0x1F7, 0x04);
        EXPECT_TRUE(wait());
        library.out(0x1F7, 0x05);
        EXPECT_TRUE(wait());
    };
    ASSERT_TRUE(write(0, 0x90));
    write(1, 0);
    write(2, 0);
    write(3, 0);
    run(2, 4);
    EXPECT_EQ(read(4), 0xC2);
    EXPECT_EQ(read(5), 0x14);
    // Program a byte at 0x10: write enable, page program, then read the status until idle.
    write(0, 0x06);
    run(0, 1);
    write(0, 0x02);
    write(3, 0x10);
    write(4, 0x5A);
    run(0, 5);
    const auto* drive = sim::Drives(*machine).Find("primary");
    ASSERT_NE(drive, nullptr);
    write(0, 0x05);
    for (int i = 0; i < 100; ++i) {
        run(1, 1);
        if (read(1) == 0) {
            break;
        }
    }
    EXPECT_EQ(const_cast<sim::Drive*>(drive)->Commands().State().flash->Chip().Contents()[0x10], 0x5A);
    EXPECT_EQ(machine->Log().OfKind("spi").size(), 1u); // the program; polls are not logged
    // Leaving flash mode restarts the drive from its flash.
    host.Select();
    library.out(0x1F7, 0x81);
    EXPECT_EQ(host.Status() & 0x80, 0x80);
    EXPECT_TRUE(host.WaitNotBusy());
    EXPECT_NE(host.Status(), 0x72);
}

} // namespace
