// Reading a machine description (JSON; docs/machine.md). Reading is strict: an unknown
// field or a value of the wrong kind stops with one line naming the source and the
// field's path, so a typing error in a description never passes unnoticed.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "sim/bus/pci_space.h"
#include "sim/bus/port_bus.h"
#include "sim/core/json_text.h"
#include "sim/core/machine.h"
#include "sim/devices/device_tree.h"
#include "sim/drive/drives.h"
#include "sim/kernel/mtk_kernel_driver.h"
#include "sim/os/files.h"
#include "sim/os/modules.h"
#include "sim/os/registry.h"
#include "sim/os/security.h"
#include "sim/os/services.h"
#include "sim/ui/window_manager.h"

namespace sim {

namespace {

using Json = nlohmann::json;

// Files a description may create: large enough for any driver or image, small enough
// that a mistyped size cannot exhaust memory.
constexpr std::int64_t kMaxFileSize = 64 * 1024 * 1024;

// The only export names that user.missingAdvapi32Exports accepts; the failure text in ReadUser
// spells the same five names out, so a change here needs the same change there.
const char* const kAdvapiTokenExports[] = {"OpenProcessToken", "GetTokenInformation",
                                           "AllocateAndInitializeSid", "CheckTokenMembership", "FreeSid"};

// Checks one JSON value at a time against the kind a field needs and returns it converted; every
// mismatch goes through Fail, so a caller never sees a partly checked value. The section readers
// below share one Reader so every message carries the same source name.
class Reader {
public:
    // The source is usually the description's file path, handed down from FromFile, and it opens
    // every message.
    explicit Reader(std::string source) : source_(std::move(source)) {}

    // Throws rather than returns, so one bad field ends the whole read. FromJson's unique_ptr is
    // then destroyed and no half-built machine escapes. Example: source "m.json", path "os.build",
    // message "expected an integer" gives "m.json: os.build: expected an integer"; with an empty
    // path the middle part is dropped.
    [[noreturn]] void Fail(const std::string& path, const std::string& message) const {
        throw ConfigError(source_ + ": " + (path.empty() ? "" : path + ": ") + message);
    }

    // Builds dotted paths for fixed field names: ("", "os") gives "os", and ("os", "build") gives
    // "os.build".
    static std::string Field(const std::string& path, const std::string& key) {
        return path.empty() ? PrintableKey(key) : path + "." + PrintableKey(key);
    }
    // Keys that are names (paths, value names) rather than fields.
    static std::string Entry(const std::string& path, const std::string& key) {
        // Bracketed form for keys chosen by the description, such as file names or registry keys,
        // which may hold dots or backslashes that a dotted path would make ambiguous.
        return path + "[\"" + PrintableKey(key) + "\"]";
    }

    // Rejects only keys outside `known`; it never requires any of them. Each caller checks for its
    // own mandatory fields, as ReadServices does for binaryPath.
    void Object(const Json& value, const std::string& path, std::initializer_list<const char*> known) const {
        if (!value.is_object()) {
            Fail(path, "expected an object");
        }
        // Each key is compared with every known name in turn, which is a linear scan; the lists
        // are a handful of names long.
        for (const auto& [key, item] : value.items()) {
            bool found = false;
            for (const char* name : known) {
                found = found || key == name;
            }
            if (!found) {
                Fail(Field(path, key), "unknown field");
            }
        }
    }

    bool Bool(const Json& value, const std::string& path) const {
        if (!value.is_boolean()) {
            Fail(path, "expected true or false");
        }
        return value.get<bool>();
    }

    std::string String(const Json& value, const std::string& path) const {
        if (!value.is_string()) {
            Fail(path, "expected a string");
        }
        return value.get<std::string>();
    }

    std::int64_t Integer(const Json& value, const std::string& path, std::int64_t min,
                         std::int64_t max) const {
        if (!value.is_number_integer()) {
            Fail(path, "expected an integer");
        }
        // Unsigned JSON integers above INT64_MAX would wrap when read as int64_t below, so they
        // are compared as uint64_t first. Example: 18446744073709551615 with max 0xFFFF fails here
        // instead of turning into -1.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(max)) {
            Fail(path, "out of range " + std::to_string(min) + ".." + std::to_string(max));
        }
        const auto number = value.get<std::int64_t>();
        if (number < min || number > max) {
            Fail(path, "out of range " + std::to_string(min) + ".." + std::to_string(max));
        }
        return number;
    }

    // One of `names` (its index), or an integer in range when `numbers` allows it.
    template <std::size_t N>
    win::DWORD Choice(const Json& value, const std::string& path,
                      const std::pair<const char*, win::DWORD> (&names)[N], bool numbers = false) const {
        // With `numbers`, any integer is passed through unchecked against `names` and limited only
        // to the 32-bit range. This lets a service give a raw type or start value that has no
        // name.
        if (numbers && value.is_number_integer()) {
            return static_cast<win::DWORD>(Integer(value, path, 0, 0xFFFFFFFF));
        }
        std::string list;
        // Only a string can match a name; an integer that arrives while `numbers` is false falls
        // through to the failure below.
        if (value.is_string()) {
            for (const auto& [name, number] : names) {
                if (value.get<std::string>() == name) {
                    return number;
                }
            }
        }
        // Failure lists every accepted name in order, such as: expected one of "nt", "9x". No
        // return is needed after it, because Fail is [[noreturn]].
        for (const auto& [name, number] : names) {
            list += std::string(list.empty() ? "" : ", ") + "\"" + name + "\"";
        }
        Fail(path, std::string("expected one of ") + list + (numbers ? " or a number" : ""));
    }

    std::vector<std::string> Strings(const Json& value, const std::string& path) const {
        if (!value.is_array()) {
            Fail(path, "expected an array of strings");
        }
        std::vector<std::string> result;
        for (std::size_t i = 0; i < value.size(); ++i) {
            // Each element gets its own indexed path, so a number at position 1 is reported as,
            // for example, modules.missing[1].
            result.push_back(String(value[i], path + "[" + std::to_string(i) + "]"));
        }
        return result;
    }

    std::vector<std::uint8_t> Hex(const Json& value, const std::string& path) const {
        const std::string text = String(value, path);
        // Two digits make one byte, so an odd length is refused before any digit is read. Example:
        // "0aFF" gives {0x0A, 0xFF}, and "abc" fails here.
        if (text.size() % 2 != 0) {
            Fail(path, "expected an even number of hex digits");
        }
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = 0; i < text.size(); i += 2) {
            int high = HexDigit(text[i]);
            int low = HexDigit(text[i + 1]);
            if (high < 0 || low < 0) {
                Fail(path, "expected hex digits");
            }
            bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
        }
        return bytes;
    }

private:
    // Accepts upper and lower case alike and returns -1 for anything else, which Hex turns into a
    // failure.
    static int HexDigit(char c) {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    }

    std::string source_;
};

// Shared by the three forms that power.batteryFlag may take: a single name, or each element of an
// array.
const std::pair<const char*, win::DWORD> kBatteryFlags[] = {
    {"high", win::BATTERY_FLAG_HIGH},         {"low", win::BATTERY_FLAG_LOW},
    {"critical", win::BATTERY_FLAG_CRITICAL}, {"charging", win::BATTERY_FLAG_CHARGING},
    {"none", win::BATTERY_FLAG_NO_BATTERY},   {"unknown", win::BATTERY_FLAG_UNKNOWN},
};

// Every field in "os" is optional; an absent field leaves the MachineFacts value the Machine was
// built with.
void ReadOs(const Reader& r, const Json& os, Machine& m) {
    r.Object(os, "os",
             {"family", "version", "build", "servicePack", "wow64", "hasIsWow64Process", "codePage"});
    MachineFacts& facts = m.Facts();
    if (os.contains("family")) {
        static const std::pair<const char*, win::DWORD> families[] = {
            {"nt", win::VER_PLATFORM_WIN32_NT}, {"9x", win::VER_PLATFORM_WIN32_WINDOWS}};
        facts.platformId = r.Choice(os["family"], "os.family", families);
        // These defaults are set before version, build and servicePack are read, so any of those
        // fields given in the same object still override them. The directory is also overwritten
        // later if "directories" names one, because FromJson calls ReadDirectories after ReadOs.
        if (facts.platformId == win::VER_PLATFORM_WIN32_WINDOWS) {
            // Windows 98 Second Edition and its directories, unless the description says otherwise.
            facts.majorVersion = 4;
            facts.minorVersion = 10;
            facts.buildNumber = 2222;
            facts.servicePack = " A ";
            facts.systemDirectory = "C:\\WINDOWS\\SYSTEM";
            facts.tempDirectory = "C:\\WINDOWS\\TEMP\\";
        }
    }
    if (os.contains("version")) {
        const std::string text = r.String(os["version"], "os.version");
        unsigned major = 0;
        unsigned minor = 0;
        char dot = 0;
        std::istringstream in(text);
        // Requires exactly "major.minor" with nothing after it: "5.1" passes, "5" fails on the
        // missing dot, and "5.1.2" fails because the stream is not at its end.
        if (!(in >> major >> dot >> minor) || dot != '.' || !in.eof() || major > 255 || minor > 255) {
            r.Fail("os.version", "expected \"major.minor\", such as \"5.1\"");
        }
        facts.majorVersion = major;
        facts.minorVersion = minor;
    }
    if (os.contains("build")) {
        // Limited to 16 bits, so 65536 or more is refused.
        facts.buildNumber = static_cast<win::DWORD>(r.Integer(os["build"], "os.build", 0, 0xFFFF));
    }
    if (os.contains("servicePack")) {
        facts.servicePack = r.String(os["servicePack"], "os.servicePack");
        // Longer service pack strings are refused here rather than cut short.
        if (facts.servicePack.size() > 127) {
            r.Fail("os.servicePack", "longer than 127 characters");
        }
    }
    if (os.contains("wow64")) {
        facts.wow64 = r.Bool(os["wow64"], "os.wow64");
    }
    if (os.contains("hasIsWow64Process")) {
        facts.hasIsWow64Process = r.Bool(os["hasIsWow64Process"], "os.hasIsWow64Process");
    }
    if (os.contains("codePage")) {
        static const std::pair<const char*, win::DWORD> pages[] = {
            {"1252", 1252}, {"932", 932}, {"950", 950}};
        // An integer code page such as 932 is turned into the text "932" so that Choice can match
        // it against the names. An integer outside the list, such as 437, fails with the same
        // message as an unknown string.
        const Json page = os["codePage"].is_number_integer()
                              ? Json(std::to_string(os["codePage"].get<long long>()))
                              : os["codePage"];
        m.Windows().SetAnsiCodePage(static_cast<int>(r.Choice(page, "os.codePage", pages)));
    }
}

void ReadPower(const Reader& r, const Json& power, Machine& m) {
    r.Object(power, "power", {"acLine", "batteryFlag", "percent"});
    win::SYSTEM_POWER_STATUS& status = m.Facts().power;
    if (power.contains("acLine")) {
        static const std::pair<const char*, win::DWORD> lines[] = {{"online", win::AC_LINE_ONLINE},
                                                                   {"offline", win::AC_LINE_OFFLINE},
                                                                   {"unknown", win::AC_LINE_UNKNOWN}};
        // Cast to BYTE, which matches the ACLineStatus field of SYSTEM_POWER_STATUS.
        status.ACLineStatus = static_cast<win::BYTE>(r.Choice(power["acLine"], "power.acLine", lines));
    }
    if (power.contains("batteryFlag")) {
        const Json& flag = power["batteryFlag"];
        if (flag.is_array()) {
            // Several flags combine: ["low", "charging"] is 2 + 8.
            win::DWORD value = 0;
            // Flags are combined with OR, so a repeated name counts once. An empty array sets
            // BatteryFlag to 0.
            for (std::size_t i = 0; i < flag.size(); ++i) {
                value |= r.Choice(flag[i], "power.batteryFlag[" + std::to_string(i) + "]", kBatteryFlags);
            }
            status.BatteryFlag = static_cast<win::BYTE>(value);
        } else if (flag.is_number_integer()) {
            // A raw integer is taken as the whole flag byte, with no check that it is made of the
            // named flags.
            status.BatteryFlag = static_cast<win::BYTE>(r.Integer(flag, "power.batteryFlag", 0, 255));
        } else {
            status.BatteryFlag = static_cast<win::BYTE>(r.Choice(flag, "power.batteryFlag", kBatteryFlags));
        }
    }
    if (power.contains("percent")) {
        const auto percent = r.Integer(power["percent"], "power.percent", 0, 255);
        // Values from 101 to 254 are refused; 255 is the single out-of-percent value allowed.
        if (percent > 100 && percent != 255) {
            r.Fail("power.percent", "expected 0..100, or 255 for unknown");
        }
        status.BatteryLifePercent = static_cast<win::BYTE>(percent);
    }
}

void ReadClock(const Reader& r, const Json& clock, Machine& m) {
    r.Object(clock, "clock",
             {"counterFrequency", "counterReadCostNs", "hasPerformanceCounter", "threadStackKiB",
              "threadLimit", "portAccessNs"});
    MachineFacts& facts = m.Facts();
    if (clock.contains("counterFrequency")) {
        // The lower bound of 1 keeps the counter frequency non-zero.
        facts.counterFrequency =
            r.Integer(clock["counterFrequency"], "clock.counterFrequency", 1, 10'000'000'000);
    }
    if (clock.contains("counterReadCostNs")) {
        facts.counterReadCost = r.Integer(clock["counterReadCostNs"], "clock.counterReadCostNs", 0, kSecond);
    }
    if (clock.contains("hasPerformanceCounter")) {
        facts.hasPerformanceCounter = r.Bool(clock["hasPerformanceCounter"], "clock.hasPerformanceCounter");
    }
    if (clock.contains("portAccessNs")) {
        // Ports(m) returns the port bus that FromJson set up before any section was read, so the
        // cost lands on the bus the machine actually uses.
        Ports(m).SetAccessCost(r.Integer(clock["portAccessNs"], "clock.portAccessNs", 0, kMillisecond));
    }
    if (clock.contains("threadStackKiB")) {
        // Given in KiB and stored in bytes: 64 gives 65536, and the accepted range 16..65536 KiB
        // runs from 16 KiB to 64 MiB.
        m.Clock().SetStackSize(
            static_cast<std::size_t>(r.Integer(clock["threadStackKiB"], "clock.threadStackKiB", 16, 65536)) *
            1024);
    }
    if (clock.contains("threadLimit")) {
        facts.threadLimit = static_cast<int>(r.Integer(clock["threadLimit"], "clock.threadLimit", 0, 1024));
    }
}

// Sets the simulated user's rights on Security. It can also take token-related exports out of
// advapi32.dll.
void ReadUser(const Reader& r, const Json& user, Machine& m) {
    r.Object(user, "user",
             {"administrator", "denyOnlyAdministrators", "shutdownPrivilege", "restartRefused",
              "missingAdvapi32Exports"});
    Security& security = m.Users();
    if (user.contains("administrator")) {
        security.administrator = r.Bool(user["administrator"], "user.administrator");
    }
    if (user.contains("denyOnlyAdministrators")) {
        security.denyOnlyAdministrators =
            r.Bool(user["denyOnlyAdministrators"], "user.denyOnlyAdministrators");
    }
    if (user.contains("shutdownPrivilege")) {
        security.shutdownPrivilege = r.Bool(user["shutdownPrivilege"], "user.shutdownPrivilege");
    }
    if (user.contains("restartRefused")) {
        security.restartRefused = r.Bool(user["restartRefused"], "user.restartRefused");
    }
    if (user.contains("missingAdvapi32Exports")) {
        const auto names = r.Strings(user["missingAdvapi32Exports"], "user.missingAdvapi32Exports");
        // Each name is removed as soon as it is checked, so an unknown name at index 2 fails after
        // indexes 0 and 1 have been removed. The throw then discards the whole machine.
        for (std::size_t i = 0; i < names.size(); ++i) {
            bool known = false;
            for (const char* name : kAdvapiTokenExports) {
                known = known || names[i] == name;
            }
            if (!known) {
                r.Fail("user.missingAdvapi32Exports[" + std::to_string(i) + "]",
                       "not one of OpenProcessToken, GetTokenInformation, AllocateAndInitializeSid, "
                       "CheckTokenMembership, FreeSid");
            }
            m.Libraries().RemoveExport("advapi32.dll", names[i]);
        }
    }
}

// Both the resolved path and the text as written are checked. A relative "WINDOWS" is refused even
// if FullPath could resolve it, because the text itself must start with a letter, a colon and a
// slash or backslash. The resolved form is what gets stored.
std::string FullDirectory(const Reader& r, Machine& m, const Json& value, const std::string& path) {
    const std::string text = r.String(value, path);
    auto full = m.Files().FullPath(text);
    if (!full || text.size() < 3 || text[1] != ':' || (text[2] != '\\' && text[2] != '/')) {
        r.Fail(path, "expected a full path such as \"C:\\\\WINDOWS\"");
    }
    return *full;
}

void ReadDirectories(const Reader& r, const Json& directories, Machine& m) {
    r.Object(directories, "directories", {"windows", "system", "temp", "program"});
    MachineFacts& facts = m.Facts();
    if (directories.contains("windows")) {
        facts.windowsDirectory = FullDirectory(r, m, directories["windows"], "directories.windows");
    }
    if (directories.contains("system")) {
        facts.systemDirectory = FullDirectory(r, m, directories["system"], "directories.system");
    }
    if (directories.contains("temp")) {
        // The temporary path is kept with its trailing backslash, as GetTempPathA reports it.
        facts.tempDirectory = FullDirectory(r, m, directories["temp"], "directories.temp");
        if (facts.tempDirectory.back() != '\\') {
            facts.tempDirectory += '\\';
        }
    }
    if (directories.contains("program")) {
        const std::string text = r.String(directories["program"], "directories.program");
        const auto full = m.Files().FullPath(text);
        // The path must be longer than a bare drive root: "C:\" is refused and "C:\a" is accepted,
        // so the program path always names something below a root.
        if (!full || full->size() < 4 || full->substr(1, 2) != ":\\") {
            r.Fail("directories.program", "expected a full file path");
        }
        m.SetProgramPath(*full);
    }
}

// Each key is one drive letter, written with or without a colon, and each value is the drive type
// from `types`. Letters the description does not mention keep whatever the Machine started with.
void ReadDriveLetters(const Reader& r, const Json& letters, Machine& m) {
    if (!letters.is_object()) {
        r.Fail("driveLetters", "expected an object");
    }
    static const std::pair<const char*, win::DWORD> types[] = {
        {"fixed", win::DRIVE_FIXED},   {"cdrom", win::DRIVE_CDROM},     {"removable", win::DRIVE_REMOVABLE},
        {"remote", win::DRIVE_REMOTE}, {"ramdisk", win::DRIVE_RAMDISK}, {"none", win::DRIVE_NO_ROOT_DIR}};
    for (const auto& [key, value] : letters.items()) {
        const std::string path = Reader::Entry("driveLetters", key);
        // Accepts "D" or "d:" and nothing longer; the first character must be a letter.
        const bool letter = (key.size() == 1 || (key.size() == 2 && key[1] == ':')) &&
                            std::isalpha(static_cast<unsigned char>(key[0]));
        if (!letter) {
            r.Fail(path, "expected a drive letter such as \"D\"");
        }
        // The key's first character is passed on in the case it was written, and the colon is
        // dropped.
        m.SetDriveLetter(key[0], r.Choice(value, path, types));
    }
}

// Each entry creates one file or directory. Entries are processed in the order nlohmann's object
// iteration gives them, and any error stops the whole description.
void ReadFiles(const Reader& r, const Json& files, Machine& m) {
    if (!files.is_object()) {
        r.Fail("files", "expected an object");
    }
    for (const auto& [name, described] : files.items()) {
        const std::string path = Reader::Entry("files", name);
        // A name must resolve to a full path longer than three characters, so a bare root such as
        // "C:\" cannot be made a file.
        if (!m.Files().FullPath(name) || m.Files().FullPath(name)->size() <= 3) {
            r.Fail(path, "not a valid file name");
        }
        r.Object(described, path, {"text", "hex", "size", "fill", "attributes", "directory"});
        // Counts the content forms that are given: a directory must have none, and a file exactly
        // one. Example: {"text": "a", "size": 4} has two forms and fails.
        const int forms = static_cast<int>(described.contains("text")) +
                          static_cast<int>(described.contains("hex")) +
                          static_cast<int>(described.contains("size"));
        const bool directory =
            described.contains("directory") && r.Bool(described["directory"], path + ".directory");
        if (directory ? forms != 0 : forms != 1) {
            r.Fail(path, directory ? "a directory has no contents" : "give exactly one of text, hex or size");
        }
        // "fill" is refused on its own, and so are "fill" with "text" and "fill" with "hex", since
        // it only describes the bytes of a sized file.
        if (described.contains("fill") && !described.contains("size")) {
            r.Fail(path + ".fill", "only with size");
        }
        win::DWORD attributes = 0;
        if (described.contains("attributes")) {
            static const std::pair<const char*, win::DWORD> names[] = {
                {"readonly", win::FILE_ATTRIBUTE_READONLY},
                {"hidden", win::FILE_ATTRIBUTE_HIDDEN},
                {"system", win::FILE_ATTRIBUTE_SYSTEM},
                {"archive", win::FILE_ATTRIBUTE_ARCHIVE}};
            const Json& list = described["attributes"];
            if (!list.is_array()) {
                r.Fail(path + ".attributes", "expected an array such as [\"readonly\"]");
            }
            // The attribute names are ORed together, so ["readonly", "hidden"] sets both bits. An
            // empty array gives 0.
            for (std::size_t i = 0; i < list.size(); ++i) {
                attributes |= r.Choice(list[i], path + ".attributes[" + std::to_string(i) + "]", names);
            }
        }
        if (directory) {
            // A directory gets 0 attributes unless the description lists some, unlike a file,
            // which defaults to archive.
            m.Files().AddDirectory(name)->attributes = attributes;
            continue;
        }
        std::vector<std::uint8_t> data;
        if (described.contains("text")) {
            const std::string text = r.String(described["text"], path + ".text");
            data.assign(text.begin(), text.end());
        } else if (described.contains("hex")) {
            data = r.Hex(described["hex"], path + ".hex");
        } else {
            const auto size = r.Integer(described["size"], path + ".size", 0, kMaxFileSize);
            const auto fill =
                described.contains("fill") ? r.Integer(described["fill"], path + ".fill", 0, 255) : 0;
            // Example: {"size": 4, "fill": 255} gives four 0xFF bytes; without "fill" the bytes
            // are zero.
            data.assign(static_cast<std::size_t>(size), static_cast<std::uint8_t>(fill));
        }
        // This check runs after the contents are built, and it catches a file entry whose name is
        // already a directory, whether made by an earlier entry or by FromJson's system folders.
        if (m.Files().Find(name) && m.Files().Find(name)->directory) {
            r.Fail(path, "names a directory");
        }
        // Only an absent "attributes" field gives the archive attribute; an explicit empty list
        // gives the file no attributes at all.
        m.Files().AddFile(name, std::move(data),
                          described.contains("attributes") ? attributes : win::FILE_ATTRIBUTE_ARCHIVE);
    }
}

// Each key names a registry key and maps value names to values. A key is created even when its
// object is empty.
void ReadRegistry(const Reader& r, const Json& registry, Machine& m) {
    if (!registry.is_object()) {
        r.Fail("registry", "expected an object");
    }
    static const std::pair<const char*, win::DWORD> types[] = {{"sz", win::REG_SZ},
                                                               {"expand_sz", win::REG_EXPAND_SZ},
                                                               {"dword", win::REG_DWORD},
                                                               {"binary", win::REG_BINARY},
                                                               {"multi_sz", win::REG_MULTI_SZ}};
    for (const auto& [keyPath, values] : registry.items()) {
        const std::string path = Reader::Entry("registry", keyPath);
        if (!values.is_object()) {
            r.Fail(path, "expected an object of values");
        }
        // Create refuses a path that does not start with one of the four roots listed in the
        // message, so an unknown root fails before any value is written.
        if (!m.Reg().Create(keyPath)) {
            r.Fail(path, "expected a key under HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_CLASSES_ROOT or "
                         "HKEY_USERS (or HKLM, HKCU, HKCR, HKU)");
        }
        for (const auto& [name, value] : values.items()) {
            const std::string valuePath = Reader::Entry(path, name);
            // Short forms: a string is REG_SZ, a number REG_DWORD.
            if (value.is_string()) {
                m.Reg().SetString(keyPath, name, value.get<std::string>());
                continue;
            }
            // is_number also admits floating-point values, which then fail in Integer with
            // "expected an integer", as do negative numbers.
            if (value.is_number()) {
                m.Reg().SetDword(keyPath, name,
                                 static_cast<win::DWORD>(r.Integer(value, valuePath, 0, 0xFFFFFFFF)));
                continue;
            }
            // The long form needs both "type" and "data"; Object only rules out other fields, so
            // the presence check follows it.
            r.Object(value, valuePath, {"type", "data"});
            if (!value.contains("type") || !value.contains("data")) {
                r.Fail(valuePath, "expected type and data");
            }
            const win::DWORD type = r.Choice(value["type"], valuePath + ".type", types);
            const Json& data = value["data"];
            const std::string dataPath = valuePath + ".data";
            if (type == win::REG_SZ || type == win::REG_EXPAND_SZ) {
                m.Reg().SetString(keyPath, name, r.String(data, dataPath), type);
            } else if (type == win::REG_DWORD) {
                m.Reg().SetDword(keyPath, name,
                                 static_cast<win::DWORD>(r.Integer(data, dataPath, 0, 0xFFFFFFFF)));
            } else if (type == win::REG_BINARY) {
                m.Reg().SetValue(keyPath, name, type, r.Hex(data, dataPath));
            } else {
                // REG_MULTI_SZ: each string is followed by a NUL, and one more NUL closes the
                // list. Example: ["a", "bc"] gives 'a', 0, 'b', 'c', 0, 0, six bytes in all; an
                // empty array gives a single 0.
                std::vector<std::uint8_t> bytes;
                for (const auto& text : r.Strings(data, dataPath)) {
                    bytes.insert(bytes.end(), text.begin(), text.end());
                    bytes.push_back(0);
                }
                bytes.push_back(0);
                m.Reg().SetValue(keyPath, name, type, std::move(bytes));
            }
        }
    }
}

// Each key is a service name and the object describes it. Type, start and error control each
// accept a name or a raw number, because Choice is called with numbers set to true.
void ReadServices(const Reader& r, const Json& services, Machine& m) {
    if (!services.is_object()) {
        r.Fail("services", "expected an object");
    }
    static const std::pair<const char*, win::DWORD> types[] = {
        {"kernel", win::SERVICE_KERNEL_DRIVER},
        {"filesystem", 2},
        {"ownProcess", win::SERVICE_WIN32_OWN_PROCESS}};
    static const std::pair<const char*, win::DWORD> starts[] = {{"boot", win::SERVICE_BOOT_START},
                                                                {"system", win::SERVICE_SYSTEM_START},
                                                                {"auto", win::SERVICE_AUTO_START},
                                                                {"demand", win::SERVICE_DEMAND_START},
                                                                {"disabled", win::SERVICE_DISABLED}};
    static const std::pair<const char*, win::DWORD> errors[] = {{"ignore", win::SERVICE_ERROR_IGNORE},
                                                                {"normal", win::SERVICE_ERROR_NORMAL},
                                                                {"severe", 2},
                                                                {"critical", 3}};
    for (const auto& [name, described] : services.items()) {
        const std::string path = Reader::Entry("services", name);
        // The empty key "" is a valid JSON key, so it is refused here explicitly.
        if (name.empty()) {
            r.Fail(path, "a service needs a name");
        }
        r.Object(described, path,
                 {"displayName", "type", "start", "errorControl", "binaryPath", "running", "startError"});
        Service service;
        service.name = name;
        // Without a display name, the service shows its own name.
        service.displayName = described.contains("displayName")
                                  ? r.String(described["displayName"], path + ".displayName")
                                  : name;
        if (!described.contains("binaryPath")) {
            r.Fail(path + ".binaryPath", "missing");
        }
        service.binaryPath = r.String(described["binaryPath"], path + ".binaryPath");
        if (described.contains("type")) {
            service.type = r.Choice(described["type"], path + ".type", types, true);
        }
        if (described.contains("start")) {
            service.startType = r.Choice(described["start"], path + ".start", starts, true);
        }
        if (described.contains("errorControl")) {
            service.errorControl = r.Choice(described["errorControl"], path + ".errorControl", errors, true);
        }
        if (described.contains("running") && r.Bool(described["running"], path + ".running")) {
            // This depends on facts.wow64, which ReadOs has already set because FromJson reads
            // "os" before "services". A running driver-type service is refused when wow64 is set.
            if (m.Facts().wow64 && (service.type == win::SERVICE_KERNEL_DRIVER || service.type == 2)) {
                r.Fail(path + ".running", "a 32-bit driver does not run on 64-bit Windows");
            }
            service.state = win::SERVICE_RUNNING;
        }
        // A service that is not marked running stays in whatever state the Service was built with.
        if (described.contains("startError")) {
            service.startError =
                static_cast<win::DWORD>(r.Integer(described["startError"], path + ".startError", 0, 0xFFFF));
        }
        m.Services().Add(std::move(service));
    }
}

void ReadModules(const Reader& r, const Json& modules, Machine& m) {
    r.Object(modules, "modules", {"missing", "missingExports"});
    if (modules.contains("missing")) {
        for (const auto& name : r.Strings(modules["missing"], "modules.missing")) {
            // The check compares canonical names, so any spelling that CanonicalName maps to
            // KERNEL32.DLL is refused.
            if (Modules::CanonicalName(name) == "KERNEL32.DLL") {
                r.Fail("modules.missing", "kernel32 is always loaded");
            }
            m.Libraries().SetMissing(name);
        }
    }
    if (modules.contains("missingExports")) {
        const Json& map = modules["missingExports"];
        if (!map.is_object()) {
            r.Fail("modules.missingExports", "expected an object: module name -> export names");
        }
        // Unlike user.missingAdvapi32Exports, module and export names here are not checked against
        // any list; each is passed straight to RemoveExport.
        for (const auto& [module, names] : map.items()) {
            for (const auto& name : r.Strings(names, Reader::Entry("modules.missingExports", module))) {
                m.Libraries().RemoveExport(module, name);
            }
        }
    }
}

// Other programs' top-level windows on the desktop, bottom first (each later one above).
// "pci": the host bridge's vendor and device, and a SiS 5513 IDE function with its timings.
void ReadPci(const Reader& r, const Json& pci, Machine& m) {
    r.Object(pci, "pci", {"hostVendor", "hostDevice", "sisIde"});
    PciSetup setup;
    // Accepts an integer, or text of "0x" followed by hex digits. Example: "0x1039" gives 4153.
    // sscanf returns 1 only when %c finds nothing after the digits, so "0x1039 " or "0x1039z"
    // fails. The literal x in the format matches lower case only.
    const auto word = [&](const Json& value, const std::string& path, std::uint32_t max) {
        if (value.is_string()) {
            unsigned long number = 0;
            char end = 0;
            if (std::sscanf(value.get<std::string>().c_str(), "0x%lx%c", &number, &end) == 1 &&
                number <= max) {
                return static_cast<std::uint32_t>(number);
            }
            // Fail does not return, so the lambda's only results are the two casts to uint32_t.
            r.Fail(path, "expected a number or hexadecimal text (\"0x1039\")");
        }
        return static_cast<std::uint32_t>(r.Integer(value, path, 0, max));
    };
    if (pci.contains("hostVendor")) {
        setup.hostVendor = static_cast<std::uint16_t>(word(pci["hostVendor"], "pci.hostVendor", 0xFFFF));
    }
    if (pci.contains("hostDevice")) {
        setup.hostDevice = static_cast<std::uint16_t>(word(pci["hostDevice"], "pci.hostDevice", 0xFFFF));
    }
    if (pci.contains("sisIde")) {
        const Json& sis = pci["sisIde"];
        r.Object(sis, "pci.sisIde", {"device", "timing40", "timing44"});
        // The device number is the one mandatory field once "sisIde" is present; the timings are
        // optional.
        if (!sis.contains("device")) {
            r.Fail("pci.sisIde.device", "missing");
        }
        // Device numbers 1..31 are accepted; 0 is refused.
        setup.sisDevice = static_cast<int>(r.Integer(sis["device"], "pci.sisIde.device", 1, 31));
        if (sis.contains("timing40")) {
            setup.timing40 = word(sis["timing40"], "pci.sisIde.timing40", 0xFFFFFFFF);
        }
        if (sis.contains("timing44")) {
            setup.timing44 = word(sis["timing44"], "pci.sisIde.timing44", 0xFFFFFFFF);
        }
    }
    // ConfigurePci is called even when "pci" gives no fields, and it then applies the defaults
    // PciSetup was constructed with.
    ConfigurePci(m, setup);
}

// Windows are added in array order, and the caption is the only field each one must give.
void ReadDesktop(const Reader& r, const Json& desktop, Machine& m) {
    if (!desktop.is_array()) {
        r.Fail("desktop", "expected an array of windows");
    }
    for (std::size_t i = 0; i < desktop.size(); ++i) {
        const std::string path = "desktop[" + std::to_string(i) + "]";
        const Json& w = desktop[i];
        r.Object(w, path,
                 {"caption", "class", "left", "top", "width", "height", "topmost", "visible", "process"});
        OtherWindow other;
        if (!w.contains("caption")) {
            r.Fail(path + ".caption", "missing");
        }
        other.caption = r.String(w["caption"], path + ".caption");
        if (w.contains("class")) {
            other.className = r.String(w["class"], path + ".class");
        }
        // Positions may lie up to this far off screen on either side; sizes range from 0 to the
        // same limit.
        constexpr int kFar = 100000;
        if (w.contains("left")) {
            other.x = static_cast<int>(r.Integer(w["left"], path + ".left", -kFar, kFar));
        }
        if (w.contains("top")) {
            other.y = static_cast<int>(r.Integer(w["top"], path + ".top", -kFar, kFar));
        }
        if (w.contains("width")) {
            other.width = static_cast<int>(r.Integer(w["width"], path + ".width", 0, kFar));
        }
        if (w.contains("height")) {
            other.height = static_cast<int>(r.Integer(w["height"], path + ".height", 0, kFar));
        }
        if (w.contains("topmost")) {
            other.topmost = r.Bool(w["topmost"], path + ".topmost");
        }
        if (w.contains("visible")) {
            other.visible = r.Bool(w["visible"], path + ".visible");
        }
        // The default process id depends on the window's place in the array: window 0 gets 0x1000
        // and window 2 gets 0x1008. Only an id given explicitly is compared with the program's
        // own.
        other.process = static_cast<win::DWORD>(0x1000 + 4 * i);
        if (w.contains("process")) {
            other.process =
                static_cast<win::DWORD>(r.Integer(w["process"], path + ".process", 1, 0xFFFFFFFF));
            if (other.process == kProgramProcessId) {
                r.Fail(path + ".process", "is the program's own process id");
            }
        }
        m.Windows().AddOtherWindow(other);
    }
}

// "mtkDriver": faults of the MediaTek driver (both families' drivers), each a list of
// {"position": 0..7, "times": a count or -1 for every time}.
void ReadMtkDriver(const Reader& r, const Json& driver, Machine& m) {
    // Both lists share one format, so one loop handles them. The field name picks which call each
    // fault goes to.
    r.Object(driver, "mtkDriver", {"refusedSelections", "failingStatusReads"});
    for (const char* field : {"refusedSelections", "failingStatusReads"}) {
        if (!driver.contains(field)) {
            continue;
        }
        const std::string path = std::string("mtkDriver.") + field;
        if (!driver[field].is_array()) {
            r.Fail(path, "expected an array of {\"position\", \"times\"}");
        }
        for (const Json& fault : driver[field]) {
            // Errors inside a fault are reported at the list's path without an index, so the
            // message does not say which element failed.
            r.Object(fault, path, {"position", "times"});
            if (!fault.contains("position") || !fault.contains("times")) {
                r.Fail(path, "expected {\"position\": 0..7, \"times\": -1 or a count}");
            }
            const auto position = static_cast<int>(r.Integer(fault["position"], path + ".position", 0, 7));
            const auto times = static_cast<int>(r.Integer(fault["times"], path + ".times", -1, 1000000));
            // Each fault is applied to both named devices. A device that FindDevice does not
            // return, or that is not an MtkKernelDriver, is skipped without any error.
            for (const char* device : {ostrel::mtk::kNtDevice, ostrel::mtk::kVxdDevice}) {
                if (auto* mtk = dynamic_cast<MtkKernelDriver*>(m.FindDevice(device).get())) {
                    if (std::string(field) == "refusedSelections") {
                        mtk->RefuseSelections(position, times);
                    } else {
                        mtk->FailStatusReads(position, times);
                    }
                }
            }
        }
    }
}

} // namespace

// Builds a Machine from a parsed description, section by section, in a fixed order that matters.
// "os" comes before "directories" and "services", because 9x defaults and wow64 affect them. The
// system folders are created before "files", so a file entry cannot take over a folder's name.
// Drive letters, drives and devices all come before the check on the system drive, and "mtkDriver"
// comes last so that the devices it configures already exist.
std::unique_ptr<Machine> Machine::FromJson(const nlohmann::json& description, const std::string& source) {
    const Reader r(source);
    // The top level uses an empty path, so an unknown top-level key is reported under its bare
    // name.
    r.Object(description, "",
             {"description", "os", "power", "clock", "user", "directories", "driveLetters", "files",
              "registry", "services", "modules", "drives", "devices", "pci", "desktop", "mtkDriver"});
    auto machine = std::make_unique<Machine>();
    Machine& m = *machine;
    Ports(m);   // the port bus, and the port library the machine recognises
    Devices(m); // the device manager and its modules
    // The driver is defined before any section is read; ReadMtkDriver later finds it through
    // FindDevice.
    DefineMtkDriver(m);
    if (description.contains("description")) {
        // The description text is checked to be a string and is otherwise unused.
        r.String(description["description"], "description");
    }
    if (description.contains("os")) {
        ReadOs(r, description["os"], m);
    }
    if (description.contains("power")) {
        ReadPower(r, description["power"], m);
    }
    if (description.contains("clock")) {
        ReadClock(r, description["clock"], m);
    }
    if (description.contains("user")) {
        ReadUser(r, description["user"], m);
    }
    if (description.contains("directories")) {
        ReadDirectories(r, description["directories"], m);
    }
    // The system directories exist on every machine, whatever they are called.
    m.Files().AddDirectory(m.Facts().windowsDirectory);
    m.Files().AddDirectory(m.Facts().systemDirectory);
    if (m.Facts().platformId == win::VER_PLATFORM_WIN32_NT) {
        m.Files().AddDirectory(m.Facts().systemDirectory + "\\drivers");
        // The WOW64 folders and registry keys are added only for the NT family, since this test
        // sits inside the NT branch.
        if (m.Facts().wow64) {
            // 64-bit Windows: the 32-bit programs' system folder and registry view.
            m.Files().AddDirectory(m.Facts().windowsDirectory + "\\SysWOW64\\drivers");
            for (const char* key : {"Run", "RunOnce"}) {
                m.Reg().Create(std::string("HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\"
                                           "CurrentVersion\\") +
                               key);
            }
        }
    }
    // The temp directory is created after the WOW64 entries but still before "files", like the
    // other system folders.
    m.Files().AddDirectory(m.Facts().tempDirectory);
    if (description.contains("driveLetters")) {
        ReadDriveLetters(r, description["driveLetters"], m);
    }
    if (description.contains("files")) {
        ReadFiles(r, description["files"], m);
    }
    if (description.contains("registry")) {
        ReadRegistry(r, description["registry"], m);
    }
    if (description.contains("services")) {
        ReadServices(r, description["services"], m);
    }
    if (description.contains("modules")) {
        ReadModules(r, description["modules"], m);
    }
    if (description.contains("drives")) {
        ConfigureDrives(m, description["drives"], source);
    }
    if (description.contains("devices")) {
        ConfigureDevices(m, description["devices"], source);
    }
    // The drive of the Windows folder is the system's fixed disk: a drive letter, a drive or a
    // device that puts anything else there makes no PC.
    const std::string& windows = m.Facts().windowsDirectory;
    // The system drive is the Windows folder's first character in upper case: "D:\WIN" gives 'D'.
    // An empty folder name falls back to 'C'.
    const char system =
        windows.empty() ? 'C' : static_cast<char>(std::toupper(static_cast<unsigned char>(windows[0])));
    const auto systemDrive = m.DriveLetters().find(system);
    // This check runs after every section that can change drive letters, including drives and
    // devices, so none of them can leave the system drive missing or of another type.
    if (systemDrive == m.DriveLetters().end() || systemDrive->second != win::DRIVE_FIXED) {
        r.Fail("", std::string(1, system) + ": holds the Windows folder and must stay a fixed disk");
    }
    if (description.contains("pci")) {
        ReadPci(r, description["pci"], m);
    }
    if (description.contains("desktop")) {
        ReadDesktop(r, description["desktop"], m);
    }
    if (description.contains("mtkDriver")) {
        ReadMtkDriver(r, description["mtkDriver"], m);
    }
    return machine;
}

// Reads the whole file as bytes, parses it, and passes the text's path on as the source for every
// message. Read and parse failures become ConfigError as well, so a caller handles one exception
// type.
std::unique_ptr<Machine> Machine::FromFile(const std::filesystem::path& path) {
    const std::string source = path.string();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // A file that cannot be opened gets its own message, separate from a parse failure.
        throw ConfigError(source + ": cannot read the file");
    }
    std::ostringstream text;
    text << in.rdbuf();
    const std::string content = text.str();
    Json description;
    try {
        description = ParseJsonText(content);
    } catch (const JsonNumberError& error) {
        // A number error from ParseJsonText keeps its own text, with the source put in front of
        // it.
        throw ConfigError(source + ": " + error.what());
    } catch (const Json::parse_error& error) {
        // Report where the text stops being JSON, as line and column.
        std::size_t line = 1;
        std::size_t column = 1;
        const std::size_t end = std::min<std::size_t>(error.byte > 0 ? error.byte - 1 : 0, content.size());
        for (std::size_t i = 0; i < end; ++i) {
            if (content[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        throw ConfigError(source + ": line " + std::to_string(line) + ", column " + std::to_string(column) +
                          ": not valid JSON");
    }
    // Parsing and checking are kept apart: FromJson only ever sees well-formed JSON.
    return FromJson(description, source);
}

} // namespace sim
