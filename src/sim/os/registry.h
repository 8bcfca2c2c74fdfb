// The simulated PC's registry: keys under the predefined roots, named values with
// their types. Names compare case-insensitively and keep the case they were created
// with. This is the component's own API (paths such as
// "HKEY_LOCAL_MACHINE\SOFTWARE\Vendor"; "HKLM", "HKCU", "HKCR", "HKU" are accepted);
// the machine's Reg* functions log and check rights.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "win/types.h"

namespace sim {

class Registry {
public:
    struct Value {
        std::string name;
        win::DWORD type = win::REG_NONE;
        std::vector<std::uint8_t> data;
    };
    struct Key {
        std::string name;
        std::map<std::string, std::shared_ptr<Key>> subKeys; // by upper-cased name
        std::map<std::string, Value> values;                 // by upper-cased name
        bool deleted = false;
    };

    Registry();

    // The root for a predefined HKEY, or null.
    std::shared_ptr<Key> Root(win::HKEY root) const;
    // The key at a full path ("HKEY_LOCAL_MACHINE\SYSTEM\...") or under `from`.
    std::shared_ptr<Key> Find(const std::string& path) const;
    static std::shared_ptr<Key> FindUnder(const std::shared_ptr<Key>& from, const std::string& subKey);
    // Creates the key and its missing parents; null when the root is unknown.
    std::shared_ptr<Key> Create(const std::string& path);
    static std::shared_ptr<Key> CreateUnder(const std::shared_ptr<Key>& from, const std::string& subKey,
                                            bool* created);

    void SetValue(const std::string& path, const std::string& name, win::DWORD type,
                  std::vector<std::uint8_t> data);
    void SetString(const std::string& path, const std::string& name, const std::string& text,
                   win::DWORD type = win::REG_SZ);
    void SetDword(const std::string& path, const std::string& name, win::DWORD value);
    const Value* GetValue(const std::string& path, const std::string& name) const;
    // A string value without its terminating zero; nullopt when missing or not a string.
    std::optional<std::string> GetString(const std::string& path, const std::string& name) const;
    std::optional<win::DWORD> GetDword(const std::string& path, const std::string& name) const;

    // The full name of a root ("HKEY_LOCAL_MACHINE") for the event log; empty when unknown.
    static std::string RootName(win::HKEY root);

private:
    std::map<std::string, std::shared_ptr<Key>> roots_; // by full root name
};

} // namespace sim
