// The registry functions of the simulated PC.
#include <cstring>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "sim/core/machine.h"
#include "sim/os/files.h"
#include "sim/os/registry.h"
#include "sim/os/security.h"
#include "win/api.h"

namespace {

using namespace win;

class MachineRegistryTest : public ::testing::Test {
protected:
    // Same powered-on machine per test. servicePath is the full root spelling that Reg() and the
    // log use.
    void SetUp() override { machine.PowerOn(); }
    sim::Machine machine;
    const std::string servicePath = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\zntport";
};

TEST_F(MachineRegistryTest, CreateSetQueryAndLog) {
    HKEY key = nullptr;
    EXPECT_EQ(
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\zntport", 0, KEY_READ, &key),
        ERROR_FILE_NOT_FOUND);
    DWORD disposition = 0;
    // The key did not exist, so the disposition reports a new key; KEY_ALL_ACCESS lets the handle
    // set values.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\zntport", 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    const DWORD type = 1;
    ASSERT_EQ(RegSetValueExA(key, "Type", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&type), 4),
              ERROR_SUCCESS);
    const char image[] = "\\??\\C:\\WINDOWS\\system32\\drivers\\zntport.sys";
    // sizeof(image) includes the terminating zero, so the stored value and the size reported later
    // count it.
    ASSERT_EQ(RegSetValueExA(key, "ImagePath", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(image),
                             sizeof(image)),
              ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // A second close of the same handle fails, so each handle is closed once.
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);

    // Reg() matches value names and key paths regardless of case, and accepts HKLM for
    // HKEY_LOCAL_MACHINE.
    EXPECT_EQ(machine.Reg().GetDword(servicePath, "type"), 1u);
    EXPECT_EQ(machine.Reg().GetString("HKLM\\system\\currentcontrolset\\services\\ZNTPORT", "ImagePath"),
              std::string(image));

    // Opening again finds the existing key; queries follow the size protocol.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\ZNTPORT", 0, nullptr,
                              0, KEY_READ, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    // The upper-case ZNTPORT finds the same key, so the disposition reports an existing key.
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    DWORD valueType = 0;
    DWORD size = 0;
    // With no data buffer the call reports the type and the needed size, here sizeof(image).
    EXPECT_EQ(RegQueryValueExA(key, "ImagePath", nullptr, &valueType, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(valueType, REG_EXPAND_SZ);
    EXPECT_EQ(size, sizeof(image));
    char small[8];
    size = sizeof(small);
    // An 8-byte buffer is too small: the call fails with ERROR_MORE_DATA and sets size to the full
    // length.
    EXPECT_EQ(RegQueryValueExA(key, "ImagePath", nullptr, nullptr, reinterpret_cast<BYTE*>(small), &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, sizeof(image));
    char buffer[128];
    size = sizeof(buffer);
    // Value names are matched regardless of case.
    EXPECT_EQ(RegQueryValueExA(key, "imagepath", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(buffer, image);
    EXPECT_EQ(RegQueryValueExA(key, "Missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    // A key opened for reading cannot be written.
    EXPECT_EQ(RegSetValueExA(key, "Start", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&type), 4),
              ERROR_ACCESS_DENIED);
    RegCloseKey(key);

    // Only the two successful sets are logged, and the refused write through the read-only key
    // adds none. The key is logged in full root form with the spelling used to create it, DWORD
    // data as a number and string data as text.
    const auto sets = machine.Log().OfKind("reg-set");
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0]["key"], "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\zntport");
    EXPECT_EQ(sets[0]["data"], 1);
    EXPECT_EQ(sets[1]["data"], image);
    // Reopening the existing key logs no creation.
    EXPECT_EQ(machine.Log().OfKind("reg-create-key").size(), 1u);
}

TEST_F(MachineRegistryTest, DeletingValuesAndKeys) {
    // Setting a value in the Enum subkey creates zntport and Enum as needed.
    machine.Reg().SetString(servicePath + "\\Enum", "0", "Root\\LEGACY");
    machine.Reg().SetDword(servicePath, "Start", 3);
    HKEY key = nullptr;
    ASSERT_EQ(
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services", 0, KEY_ALL_ACCESS, &key),
        ERROR_SUCCESS);
    // A key with subkeys cannot be deleted in one call.
    EXPECT_EQ(RegDeleteKeyA(key, "zntport"), ERROR_ACCESS_DENIED);
    // A relative path with a backslash reaches a grandchild key. The second delete of it finds
    // nothing.
    EXPECT_EQ(RegDeleteKeyA(key, "zntport\\Enum"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(key, "zntport\\Enum"), ERROR_FILE_NOT_FOUND);
    // With Enum gone, values alone do not block deleting zntport.
    EXPECT_EQ(RegDeleteKeyA(key, "zntport"), ERROR_SUCCESS);
    EXPECT_EQ(machine.Reg().Find(servicePath), nullptr);
    RegCloseKey(key);

    // HKCU is accepted as a short root name.
    machine.Reg().SetString("HKCU\\Software\\Vendor", "Last", "x");
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Vendor", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    // Value names are matched regardless of case when deleting.
    EXPECT_EQ(RegDeleteValueA(key, "LAST"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(key, "Last"), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
    // Only successful deletions are logged: two keys and one value.
    EXPECT_EQ(machine.Log().OfKind("reg-delete-key").size(), 2u);
    EXPECT_EQ(machine.Log().OfKind("reg-delete").size(), 1u);
}

// A handle that names no key, or a key deleted since it was opened, is refused before
// anything else; a key opened for reading refuses changes to its values.
TEST_F(MachineRegistryTest, RefusedKeyHandles) {
    machine.Reg().SetDword(servicePath + "\\Enum", "Count", 1);
    HKEY services = nullptr;
    HKEY gone = nullptr;
    HKEY readOnly = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services", 0, KEY_ALL_ACCESS,
                            &services),
              ERROR_SUCCESS);
    // gone is opened before its key is deleted below, so it becomes a handle to a key that no
    // longer exists.
    ASSERT_EQ(RegOpenKeyExA(services, "zntport\\Enum", 0, KEY_ALL_ACCESS, &gone), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyExA(services, "zntport", 0, KEY_READ, &readOnly), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKeyA(services, "zntport\\Enum"), ERROR_SUCCESS);
    // 0x7777 names no key at all.
    const HKEY nothing = reinterpret_cast<HKEY>(0x7777);
    const DWORD value = 1;
    const auto* data = reinterpret_cast<const BYTE*>(&value);
    DWORD size = sizeof(value);
    HKEY opened = nullptr;
    // Each handle runs through all five calls, including an open with an empty sub key, and each
    // call expects the same error for that handle.
    for (const auto& [key, error] :
         {std::pair{nothing, LONG{ERROR_INVALID_HANDLE}}, std::pair{gone, LONG{1018}}}) {
        EXPECT_EQ(RegOpenKeyExA(key, "", 0, KEY_READ, &opened), error);
        EXPECT_EQ(RegCreateKeyExA(key, "Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened, nullptr),
                  error);
        EXPECT_EQ(RegSetValueExA(key, "Count", 0, REG_DWORD, data, 4), error);
        EXPECT_EQ(RegQueryValueExA(key, "Count", nullptr, nullptr, nullptr, &size), error);
        EXPECT_EQ(RegDeleteValueA(key, "Count"), error);
    }
    EXPECT_EQ(RegSetValueExA(readOnly, "Start", 0, REG_DWORD, data, 4), ERROR_ACCESS_DENIED);
    // The value is set through Reg() so that the refused deletion has a real value to act on. Its
    // survival at 3 shows nothing was removed.
    machine.Reg().SetDword(servicePath, "Start", 3);
    EXPECT_EQ(RegDeleteValueA(readOnly, "Start"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(machine.Reg().GetDword(servicePath, "Start"), 3u);
    // gone is closed like the others even though its key was deleted.
    for (HKEY key : {services, gone, readOnly}) {
        RegCloseKey(key);
    }
}

TEST_F(MachineRegistryTest, WithoutAdministratorRightsTheMachineKeysAreReadOnly) {
    // Without administrator rights, HKEY_LOCAL_MACHINE refuses write access to an existing key and
    // refuses a new key even when only read access is asked. Opening for reading still works, and
    // HKEY_CURRENT_USER stays writable.
    machine.Users().administrator = false;
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce", 0,
                              nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\NewVendor", 0, nullptr, 0, KEY_READ, nullptr,
                              &key, nullptr),
              ERROR_ACCESS_DENIED);
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce", 0,
                            KEY_READ, &key),
              ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Vendor", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    // A leading backslash is not a relative key name.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "\\Software", 0, KEY_READ, &key), 161);
    // An unknown root handle is refused with ERROR_INVALID_HANDLE.
    EXPECT_EQ(RegOpenKeyExA(reinterpret_cast<HKEY>(0x1234), "Software", 0, KEY_READ, &key),
              ERROR_INVALID_HANDLE);
}

// On 64-bit Windows the program (a 32-bit one) reaches HKLM\SOFTWARE's 32-bit view under
// Wow6432Node unless it asks for the 64-bit view; HKLM\SYSTEM is one for both; a key opened
// in the 32-bit view keeps its subkeys there. A 32-bit system knows one view.
TEST_F(MachineRegistryTest, Wow64KeepsTheSoftwareKeysViewsApart) {
    // Expected keys use the full root form the registry stores.
    const std::string software = "HKEY_LOCAL_MACHINE\\SOFTWARE\\";
    const struct {
        bool wow64;
        const char* subKey;
        REGSAM view;
        std::string reached;
        bool apart; // the other view does not see the key
    } cases[] = {
        {true, "SOFTWARE\\Vendor", 0, software + "Wow6432Node\\Vendor", true},
        {true, "software\\Vendor", KEY_WOW64_32KEY, software + "Wow6432Node\\Vendor", true},
        {true, "SOFTWARE\\Vendor", KEY_WOW64_64KEY, software + "Vendor", true},
        {true, "SOFTWARE\\Wow6432Node\\Vendor", 0, software + "Wow6432Node\\Vendor", false},
        {true, "SYSTEM\\CurrentControlSet\\Services\\x", 0,
         "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\x", false},
        {true, "SOFTWAREX\\Vendor", 0, "HKEY_LOCAL_MACHINE\\SOFTWAREX\\Vendor", false},
        {false, "SOFTWARE\\Vendor", 0, software + "Vendor", false},
        {false, "SOFTWARE\\Vendor", KEY_WOW64_64KEY, software + "Vendor", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.subKey) + (c.wow64 ? " on 64-bit" : " on 32-bit") + " view " +
                     std::to_string(c.view));
        // Each case runs on a fresh machine, so a key left by an earlier case cannot make the
        // other view see it. The win calls are checked against pc's registry and log, and pc is
        // powered off before the fixture machine is used again below.
        sim::Machine pc;
        pc.PowerOn();
        pc.Facts().wow64 = c.wow64;
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, c.subKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS | c.view, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const BYTE one[] = {'1', 0};
        ASSERT_EQ(RegSetValueExA(key, "V", 0, REG_SZ, one, sizeof(one)), ERROR_SUCCESS);
        EXPECT_EQ(pc.Reg().GetString(c.reached, "V"), "1");
        // The logged key is compared in upper case because the caller's spelling, as in
        // "software\Vendor", may differ from the expected one.
        EXPECT_EQ(sim::UpperCase(pc.Log().OfKind("reg-set").back()["key"]), sim::UpperCase(c.reached));
        // What the other view sees of it: nothing, where the views are apart.
        HKEY other = nullptr;
        // The other view is the default one when the case asked for the 64-bit view, and the
        // 64-bit view otherwise. On WOW64, SOFTWARE\Vendor created in the default view lands under
        // Wow6432Node, so the 64-bit open fails. An explicit Wow6432Node path or a SYSTEM key is
        // reached from both views.
        const REGSAM otherView = c.view == KEY_WOW64_64KEY ? REGSAM{0} : KEY_WOW64_64KEY;
        EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, c.subKey, 0, KEY_READ | otherView, &other),
                  c.apart ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS);
        // Subkeys of a key opened in one view stay in that view.
        HKEY child = nullptr;
        ASSERT_EQ(RegCreateKeyExA(key, "Child", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                  &child, nullptr),
                  ERROR_SUCCESS);
        // The child lands under the parent's reached path, in the same view as its parent.
        EXPECT_TRUE(pc.Reg().Find(c.reached + "\\Child"));
        // other stays null when its open failed, so only handles actually opened are closed.
        for (HKEY k : {key, other, child}) {
            if (k != nullptr) {
                RegCloseKey(k);
            }
        }
        pc.PowerOff();
    }
    machine.Facts().wow64 = true;
    // Asking for both the 32-bit and the 64-bit view at once is refused with
    // ERROR_INVALID_PARAMETER.
    HKEY both = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor", 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS | KEY_WOW64_32KEY | KEY_WOW64_64KEY, nullptr, &both, nullptr),
              ERROR_INVALID_PARAMETER);
}

} // namespace
