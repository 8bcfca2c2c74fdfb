// Machine descriptions: the examples load, fields take effect, and bad descriptions
// stop with one line naming the source and the field.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "sim/core/machine.h"
#include "sim/os/files.h"
#include "sim/os/modules.h"
#include "sim/os/registry.h"
#include "sim/os/security.h"
#include "sim/os/services.h"
#include "sim/ui/window_manager.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// OSTREL_SOURCE_DIR wins when set. Otherwise three parent_path steps go from this file through
// tests/sim and tests to the source root, where the machines folder lives.
fs::path SourceDir() {
    const char* dir = std::getenv("OSTREL_SOURCE_DIR");
    return dir != nullptr ? fs::path(dir) : fs::path(__FILE__).parent_path().parent_path().parent_path();
}

// Returns the ConfigError text for a description read under the source name "machines/x.json", or
// "no error" when it loads. Any other exception escapes and fails the calling test.
std::string ErrorOf(const json& description) {
    try {
        sim::Machine::FromJson(description, "machines/x.json");
    } catch (const sim::ConfigError& error) {
        return error.what();
    }
    return "no error";
}

// Every .json file in the machines folder must load; other files there are skipped.
TEST(MachineConfig, ExampleMachinesLoad) {
    for (const auto& entry : fs::directory_iterator(SourceDir() / "machines")) {
        if (entry.path().extension() == ".json") {
            SCOPED_TRACE(entry.path().string());
            EXPECT_NO_THROW(sim::Machine::FromFile(entry.path()));
        }
    }
}

// A 64-bit system has the 32-bit programs' system folder and registry view besides its own.
TEST(MachineConfig, Wow64HasThe32BitFolderAndView) {
    // Both settings are run, so the SysWOW64 folder and the Wow6432Node key must be absent when
    // wow64 is off, not just present when it is on.
    for (const bool wow64 : {false, true}) {
        auto m = sim::Machine::FromJson(json{{"os", {{"wow64", wow64}}}}, "x.json");
        EXPECT_EQ(m->Files().Exists("C:\\WINDOWS\\SysWOW64\\drivers"), wow64);
        EXPECT_EQ(m->Reg().Find("HKLM\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\RunOnce") !=
                      nullptr,
                  wow64);
    }
}

// The default description and a default-constructed Machine are compared fact by fact, so a change
// to either shows up here.
TEST(MachineConfig, DefaultDescriptionMirrorsTheDefaultMachine) {
    auto described = sim::Machine::FromFile(SourceDir() / "machines" / "default.json");
    sim::Machine built;
    const auto& a = described->Facts();
    const auto& b = built.Facts();
    EXPECT_EQ(a.platformId, b.platformId);
    EXPECT_EQ(a.majorVersion, b.majorVersion);
    EXPECT_EQ(a.minorVersion, b.minorVersion);
    EXPECT_EQ(a.buildNumber, b.buildNumber);
    EXPECT_EQ(a.servicePack, b.servicePack);
    EXPECT_EQ(a.wow64, b.wow64);
    EXPECT_EQ(a.hasIsWow64Process, b.hasIsWow64Process);
    EXPECT_EQ(a.power.ACLineStatus, b.power.ACLineStatus);
    EXPECT_EQ(a.power.BatteryFlag, b.power.BatteryFlag);
    EXPECT_EQ(a.power.BatteryLifePercent, b.power.BatteryLifePercent);
    EXPECT_EQ(a.counterFrequency, b.counterFrequency);
    EXPECT_EQ(a.counterReadCost, b.counterReadCost);
    // The thread stack size lives on the clock rather than in Facts(), so it is compared
    // separately.
    EXPECT_EQ(described->Clock().StackSize(), built.Clock().StackSize());
    EXPECT_EQ(a.windowsDirectory, b.windowsDirectory);
    EXPECT_EQ(a.systemDirectory, b.systemDirectory);
    EXPECT_EQ(a.tempDirectory, b.tempDirectory);
    // The description adds the demo drive at D: to the default PC.
    auto letters = described->DriveLetters();
    EXPECT_EQ(letters.at('D'), win::DRIVE_CDROM);
    // With D removed, every remaining letter and its type must match the built machine exactly.
    letters.erase('D');
    EXPECT_EQ(letters, built.DriveLetters());
    EXPECT_EQ(described->Users().HasAdminRights(), built.Users().HasAdminRights());
}

TEST(MachineConfig, SectionsTakeEffect) {
    const json description = json::parse(R"({
      "os": {"family": "9x", "hasIsWow64Process": false},
      "power": {"acLine": "offline", "batteryFlag": ["low", "charging"], "percent": 12},
      "clock": {"counterFrequency": 1193182, "hasPerformanceCounter": false, "threadLimit": 2},
      "user": {"administrator": false, "restartRefused": true, "missingAdvapi32Exports": ["FreeSid"]},
      "driveLetters": {"D": "cdrom", "E:": "cdrom"},
      "files": {"C:\\fw\\image.bin": {"hex": "00fF10"}, "C:\\note.txt": {"text": "hi", "attributes": ["readonly"]},
                "C:\\big.bin": {"size": 5, "fill": 255}, "C:\\empty": {"directory": true}},
      "registry": {"HKCU\\Software\\V": {"S": "text", "D": 7, "M": {"type": "multi_sz", "data": ["a", "b"]},
                                          "B": {"type": "binary", "data": "0102"}}},
      "services": {"MTK": {"type": "filesystem", "binaryPath": "System32\\Drivers\\mtk.sys", "startError": 1058}},
      "modules": {"missing": ["wnaspi32"], "missingExports": {"kernel32.dll": ["GetTickCount"]}}
    })");
    // Each expectation below checks one field of this description, so a section that is read but
    // ignored fails here.
    auto m = sim::Machine::FromJson(description, "t.json");
    // Family "9x" alone selects the platform, version 4 and the SYSTEM folder, and it also creates
    // that folder in the file system.
    EXPECT_EQ(m->Facts().platformId, win::VER_PLATFORM_WIN32_WINDOWS);
    EXPECT_EQ(m->Facts().majorVersion, 4u);
    EXPECT_EQ(m->Facts().systemDirectory, "C:\\WINDOWS\\SYSTEM");
    EXPECT_TRUE(m->Files().Exists("C:\\WINDOWS\\SYSTEM"));
    EXPECT_FALSE(m->Facts().hasIsWow64Process);
    // "low" and "charging" are OR-ed as the Windows battery flag bits 2 and 8, giving 10.
    EXPECT_EQ(m->Facts().power.BatteryFlag, 10);
    EXPECT_EQ(m->Facts().power.BatteryLifePercent, 12);
    EXPECT_FALSE(m->Facts().hasPerformanceCounter);
    EXPECT_EQ(m->Facts().counterFrequency, 1193182);
    EXPECT_EQ(m->Facts().threadLimit, 2);
    EXPECT_FALSE(m->Users().administrator);
    EXPECT_TRUE(m->Users().restartRefused);
    // Names in user.missingAdvapi32Exports end up as missing exports of advapi32 in the module
    // table.
    EXPECT_TRUE(m->Libraries().ExportMissing("advapi32", "FreeSid"));
    // "E:" with its colon is accepted as the letter E, as the lookup on the next line shows.
    EXPECT_EQ(m->DriveLetters().size(), 3u);
    EXPECT_EQ(m->DriveLetters().at('E'), win::DRIVE_CDROM);
    // The lookup path differs in case from the described one, and the hex digits "fF" mix cases;
    // both are accepted.
    EXPECT_EQ(m->Files().Contents("c:\\FW\\IMAGE.BIN"), (std::vector<std::uint8_t>{0x00, 0xFF, 0x10}));
    EXPECT_EQ(m->Files().Find("C:\\note.txt")->attributes, win::FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(m->Files().Contents("C:\\big.bin"), std::vector<std::uint8_t>(5, 0xFF));
    EXPECT_TRUE(m->Files().Find("C:\\empty")->directory);
    // HKCU and HKEY_CURRENT_USER name the same root for reading.
    EXPECT_EQ(m->Reg().GetString("HKEY_CURRENT_USER\\Software\\V", "S"), "text");
    EXPECT_EQ(m->Reg().GetDword("HKEY_CURRENT_USER\\Software\\V", "D"), 7u);
    // multi_sz ends each string with a zero and adds one more zero after the last: "a" and "b"
    // give a 0 b 0 0.
    EXPECT_EQ(m->Reg().GetValue("HKCU\\Software\\V", "M")->data,
              (std::vector<std::uint8_t>{'a', 0, 'b', 0, 0}));
    EXPECT_EQ(m->Reg().GetValue("HKCU\\Software\\V", "B")->type, win::REG_BINARY);
    // The service was described as "MTK" and is found as "mtk". Type "filesystem" becomes 2, the
    // Windows file system driver type.
    ASSERT_NE(m->Services().Find("mtk"), nullptr);
    EXPECT_EQ(m->Services().Find("mtk")->type, 2u);
    EXPECT_EQ(m->Services().Find("mtk")->startError, 1058u);
    // The description said "kernel32.dll" and the query says "KERNEL32", so the export match
    // ignores case and the .dll suffix.
    EXPECT_TRUE(m->Libraries().ExportMissing("KERNEL32", "GetTickCount"));
    // The module is defined only after the machine was built, yet modules.missing still makes its
    // load fail with a null handle.
    m->Libraries().Define("WNASPI32.DLL", {});
    win::DWORD error = 0;
    EXPECT_EQ(m->Libraries().Load("wnaspi32.dll", error), nullptr)
        << "missing holds for modules defined later";
}

// Each message is compared in full. It has the source name, then a path to the field: dots for
// fixed keys, [n] for array entries, and quoted ["key"] for names the description chooses. A
// control character in a key is written as \x0a, and a closed set of values is listed in the
// message.
TEST(MachineConfig, BadDescriptionsNameTheField) {
    const struct {
        const char* description;
        const char* message;
    } cases[] = {
        {R"([])", "machines/x.json: expected an object"},
        {R"({"hostname": "x"})", "machines/x.json: hostname: unknown field"},
        {R"({"user": {"admin": true}})", "machines/x.json: user.admin: unknown field"},
        {R"({"user": {"administrator": "yes"}})",
         "machines/x.json: user.administrator: expected true or false"},
        {R"({"user": {"missingAdvapi32Exports": ["EqualSid"]}})",
         "machines/x.json: user.missingAdvapi32Exports[0]: not one of OpenProcessToken, GetTokenInformation, "
         "AllocateAndInitializeSid, CheckTokenMembership, FreeSid"},
        {R"({"os": {"family": "nt4"}})", "machines/x.json: os.family: expected one of \"nt\", \"9x\""},
        {R"({"os": {"codePage": 936}})",
         "machines/x.json: os.codePage: expected one of \"1252\", \"932\", \"950\""},
        {R"({"os": {"version": "5"}})",
         "machines/x.json: os.version: expected \"major.minor\", such as \"5.1\""},
        {R"({"os": {"build": -1}})", "machines/x.json: os.build: out of range 0..65535"},
        {R"({"os": 3})", "machines/x.json: os: expected an object"},
        {R"({"power": {"percent": 101}})",
         "machines/x.json: power.percent: expected 0..100, or 255 for unknown"},
        {R"({"power": {"batteryFlag": ["low", "empty"]}})",
         "machines/x.json: power.batteryFlag[1]: expected one of \"high\", \"low\", \"critical\", "
         "\"charging\", "
         "\"none\", \"unknown\""},
        {R"({"clock": {"counterFrequency": 0}})",
         "machines/x.json: clock.counterFrequency: out of range 1..10000000000"},
        {R"({"clock": {"counterFrequency": 18446744073709551615}})",
         "machines/x.json: clock.counterFrequency: out of range 1..10000000000"},
        {R"({"clock": {"threadLimit": -1}})", "machines/x.json: clock.threadLimit: out of range 0..1024"},
        {R"({"clock": {"threadStackKiB": 8}})",
         "machines/x.json: clock.threadStackKiB: out of range 16..65536"},
        {R"({"directories": {"temp": "TEMP"}})",
         "machines/x.json: directories.temp: expected a full path such as \"C:\\\\WINDOWS\""},
        {R"({"driveLetters": {"CD": "cdrom"}})",
         "machines/x.json: driveLetters[\"CD\"]: expected a drive letter such as \"D\""},
        {R"({"driveLetters": {"D": "dvd"}})", "machines/x.json: driveLetters[\"D\"]: expected one of "
                                              "\"fixed\", \"cdrom\", \"removable\", \"remote\", "
                                              "\"ramdisk\", \"none\""},
        {R"({"files": {"C:\\a.bin": {"text": "x", "size": 3}}})",
         "machines/x.json: files[\"C:\\a.bin\"]: give exactly one of text, hex or size"},
        {R"({"files": {"C:\\a.bin": {"hex": "0g"}}})",
         "machines/x.json: files[\"C:\\a.bin\"].hex: expected hex digits"},
        {R"({"files": {"C:\\a.bin": {"size": 99999999999}}})",
         "machines/x.json: files[\"C:\\a.bin\"].size: out of range 0..67108864"},
        {R"({"files": {"C:\\a.bin": {"text": "x", "atributes": []}}})",
         "machines/x.json: files[\"C:\\a.bin\"].atributes: unknown field"},
        {R"({"files": {"a|b": {"text": "x"}}})", "machines/x.json: files[\"a|b\"]: not a valid file name"},
        {R"({"registry": {"HKXX\\Software": {}}})",
         "machines/x.json: registry[\"HKXX\\Software\"]: expected a key under HKEY_LOCAL_MACHINE, "
         "HKEY_CURRENT_USER, "
         "HKEY_CLASSES_ROOT or HKEY_USERS (or HKLM, HKCU, HKCR, HKU)"},
        {R"({"registry": {"HKLM\\S": {"V": {"type": "dword", "data": "1"}}}})",
         "machines/x.json: registry[\"HKLM\\S\"][\"V\"].data: expected an integer"},
        {R"({"registry": {"HKLM\\S": {"V": true}}})",
         "machines/x.json: registry[\"HKLM\\S\"][\"V\"]: expected an object"},
        {R"({"services": {"MTK": {"type": "kernel"}}})",
         "machines/x.json: services[\"MTK\"].binaryPath: missing"},
        {R"({"services": {"MTK": {"binaryPath": "x.sys", "start": "manual"}}})",
         "machines/x.json: services[\"MTK\"].start: expected one of \"boot\", \"system\", \"auto\", "
         "\"demand\", "
         "\"disabled\" or a number"},
        {R"({"os": {"wow64": true}, "services": {"MTK": {"binaryPath": "x.sys", "running": true}}})",
         "machines/x.json: services[\"MTK\"].running: a 32-bit driver does not run on 64-bit Windows"},
        {R"({"modules": {"missing": ["KERNEL32"]}})",
         "machines/x.json: modules.missing: kernel32 is always loaded"},
        {R"({"modules": {"missingExports": {"advapi32": "FreeSid"}}})",
         "machines/x.json: modules.missingExports[\"advapi32\"]: expected an array of strings"},
        {R"({"user": {"bad\nkey": 1}})", "machines/x.json: user.bad\\x0akey: unknown field"},
        {R"({"drives": [{"bad\nkey": 1}]})", "machines/x.json: drives[0].bad\\x0akey: unknown field"},
        {R"({"drives": [{"letter": "D", "flash": {"bad\nkey": 1}}]})",
         "machines/x.json: drives[0].flash.bad\\x0akey: unknown field"},
    };
    // SCOPED_TRACE shows which description failed, since all cases share one loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(ErrorOf(json::parse(c.description)), c.message);
    }
}

TEST(MachineConfig, FileErrorsNameTheFile) {
    // The process id keeps the folder apart from other runs of this test at the same time.
    const fs::path dir = fs::temp_directory_path() / ("ostrel-config-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path bad = dir / "bad.json";
    std::ofstream(bad) << "{\n  \"os\": {\n    \"family\": nt\n  }\n}\n";
    try {
        sim::Machine::FromFile(bad);
        ADD_FAILURE() << "no error";
    } catch (const sim::ConfigError& error) {
        // The position of the first character that cannot continue the text: the "t" of "nt".
        EXPECT_EQ(std::string(error.what()), bad.string() + ": line 3, column 16: not valid JSON");
    }
    // trunc replaces the first text. 3E2112 is beyond a double, and the error must name
    // drives[0].flash.sizeKiB together with the file's path.
    std::ofstream(bad, std::ios::trunc) << R"({"drives": [{"flash": {"sizeKiB": 3E2112}}]})";
    try {
        sim::Machine::FromFile(bad);
        ADD_FAILURE() << "no error";
    } catch (const sim::ConfigError& error) {
        EXPECT_EQ(std::string(error.what()), bad.string() + ": drives[0].flash.sizeKiB: number out of range");
    }
    try {
        // A file that cannot be opened gets its own message, still prefixed by its path.
        sim::Machine::FromFile(dir / "missing.json");
        ADD_FAILURE() << "no error";
    } catch (const sim::ConfigError& error) {
        EXPECT_EQ(std::string(error.what()), (dir / "missing.json").string() + ": cannot read the file");
    }
    // This removes the temporary folder and both files written into it.
    fs::remove_all(dir);
}

TEST(MachineConfig, NoInputCrashes) {
    // Truncations and byte flips of a full description: each either loads or fails with one line.
    const std::string text =
        R"({"os":{"family":"9x","version":"4.10"},"power":{"batteryFlag":["low"]},)"
        R"("files":{"C:\\a":{"size":3,"fill":1}},"registry":{"HKLM\\S":{"V":{"type":"binary",)"
        R"("data":"0a"}}},"services":{"S":{"binaryPath":"x","type":1}},"drives":[]})";
    // For each position i there are three variants: the text cut off at i, the byte at i replaced
    // by 0x01, and the byte at i replaced by '9'.
    for (std::size_t i = 0; i < text.size(); ++i) {
        for (const std::string& variant : {text.substr(0, i), text.substr(0, i) + "\x01" + text.substr(i + 1),
                                           text.substr(0, i) + "9" + text.substr(i + 1)}) {
            // With allow_exceptions false, invalid JSON becomes a discarded value instead of
            // throwing, so only texts that parse reach the machine reader.
            const json description = json::parse(variant, nullptr, false);
            if (description.is_discarded()) {
                continue;
            }
            // A ConfigError is allowed. Any other exception, or a crash, ends the test as a
            // failure.
            try {
                sim::Machine::FromJson(description, "f.json");
            } catch (const sim::ConfigError& error) {
                const std::string message = error.what();
                // rfind at position 0 tests for a prefix: every message must start with the source
                // name and stay on one line.
                EXPECT_EQ(message.rfind("f.json: ", 0), 0u) << message;
                EXPECT_EQ(message.find('\n'), std::string::npos) << message;
            }
        }
    }
}

} // namespace

// codePage 932 from the os section is passed on to the window manager rather than only kept in the
// machine facts.
TEST(MachineConfigCodePage, SetsTheWindowManagersAnsiCodePage) {
    auto machine = sim::Machine::FromJson(nlohmann::json::parse(R"({"os": {"codePage": 932}})"), "t");
    EXPECT_EQ(machine->Windows().AnsiCodePage(), 932);
}
