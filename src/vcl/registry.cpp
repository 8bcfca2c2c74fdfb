#include "vcl/registry.h"

#include <vector>

#include "win/api.h"

namespace vcl {

TRegistry::TRegistry() = default;

TRegistry::~TRegistry() {
    CloseKey();
}

bool TRegistry::OpenKey(const String& key, bool canCreate) {
    CloseKey();
    const String relative = !key.empty() && key[0] == '\\' ? key.substr(1) : key;
    win::HKEY opened = nullptr;
    win::LONG result = 0;
    if (canCreate) {
        win::DWORD disposition = 0;
        result = win::RegCreateKeyExA(RootKey, relative.c_str(), 0, nullptr, win::REG_OPTION_NON_VOLATILE,
                                      Access, nullptr, &opened, &disposition);
    } else {
        result = win::RegOpenKeyExA(RootKey, relative.c_str(), 0, Access, &opened);
    }
    if (result != static_cast<win::LONG>(win::ERROR_SUCCESS)) {
        return false;
    }
    current_ = opened;
    return true;
}

void TRegistry::CloseKey() {
    if (current_ != nullptr) {
        win::RegCloseKey(current_);
        current_ = nullptr;
    }
}

bool TRegistry::ValueExists(const String& name) {
    win::DWORD type = 0;
    win::DWORD size = 0;
    return current_ != nullptr && win::RegQueryValueExA(current_, name.c_str(), nullptr, &type, nullptr,
                                                        &size) == static_cast<win::LONG>(win::ERROR_SUCCESS);
}

void TRegistry::WriteString(const String& name, const String& value) {
    if (current_ == nullptr || win::RegSetValueExA(current_, name.c_str(), 0, win::REG_SZ,
                                                   reinterpret_cast<const win::BYTE*>(value.c_str()),
                                                   static_cast<win::DWORD>(value.size() + 1)) !=
                                   static_cast<win::LONG>(win::ERROR_SUCCESS)) {
        throw ERegistryException("Failed to set data for '" + name + "'");
    }
}

String TRegistry::ReadString(const String& name) {
    if (current_ == nullptr) {
        return {};
    }
    win::DWORD type = 0;
    win::DWORD size = 0;
    if (win::RegQueryValueExA(current_, name.c_str(), nullptr, &type, nullptr, &size) !=
        static_cast<win::LONG>(win::ERROR_SUCCESS)) {
        return {};
    }
    if (type != win::REG_SZ && type != win::REG_EXPAND_SZ) {
        throw ERegistryException("Invalid data type for '" + name + "'");
    }
    std::vector<char> data(size + 1, '\0');
    if (win::RegQueryValueExA(current_, name.c_str(), nullptr, &type,
                              reinterpret_cast<win::BYTE*>(data.data()),
                              &size) != static_cast<win::LONG>(win::ERROR_SUCCESS)) {
        return {};
    }
    return String(data.data());
}

bool TRegistry::DeleteValue(const String& name) {
    return current_ != nullptr &&
           win::RegDeleteValueA(current_, name.c_str()) == static_cast<win::LONG>(win::ERROR_SUCCESS);
}

} // namespace vcl
