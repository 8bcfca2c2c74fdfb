// The registry functions of the simulated PC. Like Win32's they return the error code
// instead of setting the last error. Without administrator rights an NT machine's
// HKEY_LOCAL_MACHINE (and the other machine-wide roots) can be read but not changed. On a
// WOW64 machine the registry redirector gives the (32-bit) program HKLM\SOFTWARE's 32-bit
// view under Wow6432Node (Wow64KeyPath); the keys Windows shares between both views are not
// told apart here.
#include <cstring>

#include "sim/core/machine.h"
#include "sim/os/files.h"
#include "sim/os/registry.h"
#include "sim/os/security.h"

namespace sim {

namespace {

constexpr win::LONG kErrorBadPathname = 161;
constexpr win::LONG kErrorKeyDeleted = 1018;
constexpr win::REGSAM kWriteRights =
    win::KEY_SET_VALUE | win::KEY_CREATE_SUB_KEY | win::DELETE | 0x40000 | 0x80000;

class KeyObject : public KernelObject {
public:
    KeyObject(std::shared_ptr<Registry::Key> registryKey, std::string fullPath, win::REGSAM keyAccess)
        : key(std::move(registryKey)), path(std::move(fullPath)), access(keyAccess) {}
    std::shared_ptr<Registry::Key> key;
    std::string path;
    win::REGSAM access;
};

struct OpenKey {
    std::shared_ptr<Registry::Key> key;
    std::string path;
    win::REGSAM access = 0;
};

// A value as the event log shows it.
nlohmann::ordered_json Rendered(win::DWORD type, const std::vector<std::uint8_t>& data) {
    if (type == win::REG_SZ || type == win::REG_EXPAND_SZ) {
        std::string text(data.begin(), data.end());
        while (!text.empty() && text.back() == '\0') {
            text.pop_back();
        }
        return text;
    }
    if (type == win::REG_DWORD && data.size() == 4) {
        win::DWORD value = 0;
        std::memcpy(&value, data.data(), 4);
        return value;
    }
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (auto byte : data) {
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

std::string JoinKey(const std::string& parent, const std::string& subKey) {
    return subKey.empty() ? parent : parent + "\\" + subKey;
}

} // namespace

std::string Machine::Wow64KeyPath(const std::string& path, bool view64) const {
    static const std::string software = "HKEY_LOCAL_MACHINE\\SOFTWARE";
    const std::string upper = UpperCase(path);
    if (!facts_.wow64 || view64 || facts_.platformId != win::VER_PLATFORM_WIN32_NT ||
        upper.rfind(software, 0) != 0 || (upper.size() > software.size() && upper[software.size()] != '\\')) {
        return path;
    }
    const std::string rest = path.substr(software.size());
    // Already in the 32-bit node (a key opened in that view, or named by its node).
    if (UpperCase(rest).rfind("\\WOW6432NODE", 0) == 0) {
        return path;
    }
    return path.substr(0, software.size()) + "\\Wow6432Node" + rest;
}

// The key a handle names: a predefined root or a key this machine opened.
static bool Resolve(Machine& machine, win::HKEY handle, OpenKey& out) {
    if (auto root = machine.Reg().Root(handle)) {
        out = {root, Registry::RootName(handle), win::KEY_ALL_ACCESS};
        return true;
    }
    auto object = machine.Handles().Get<KeyObject>(reinterpret_cast<win::HANDLE>(handle));
    if (!object) {
        return false;
    }
    out = {object->key, object->path, object->access};
    return true;
}

// The key a handle names, for a call that works in it: ERROR_SUCCESS, or the error for
// a handle that names no key or a key deleted since it was opened.
static win::LONG ResolveLive(Machine& machine, win::HKEY handle, OpenKey& out) {
    if (!Resolve(machine, handle, out)) {
        return win::ERROR_INVALID_HANDLE;
    }
    return out.key->deleted ? kErrorKeyDeleted : win::ERROR_SUCCESS;
}

// Whether the user may change keys under `path`.
static bool MayChange(Machine& machine, const std::string& path) {
    if (machine.Facts().platformId != win::VER_PLATFORM_WIN32_NT || machine.Users().HasAdminRights()) {
        return true;
    }
    return path.rfind("HKEY_CURRENT_USER", 0) == 0;
}

// Whether values of the open key may be set or deleted: the handle's rights and the user's.
static bool MaySetValues(Machine& machine, const OpenKey& open) {
    return (open.access & win::KEY_SET_VALUE) != 0 && MayChange(machine, open.path);
}

static win::LONG OpenOrCreate(Machine& machine, win::HKEY parentHandle, win::LPCSTR subKey,
                              win::REGSAM access, bool create, win::HKEY* result, win::DWORD* disposition) {
    if (result == nullptr) {
        return win::ERROR_INVALID_PARAMETER;
    }
    OpenKey parent;
    if (const win::LONG error = ResolveLive(machine, parentHandle, parent); error != win::ERROR_SUCCESS) {
        return error;
    }
    const std::string sub = subKey != nullptr ? subKey : "";
    if (!sub.empty() && sub[0] == '\\') {
        return kErrorBadPathname;
    }
    const win::REGSAM views = access & (win::KEY_WOW64_64KEY | win::KEY_WOW64_32KEY);
    if (views == (win::KEY_WOW64_64KEY | win::KEY_WOW64_32KEY)) {
        return win::ERROR_INVALID_PARAMETER;
    }
    // A 32-bit program reaches HKEY_LOCAL_MACHINE\SOFTWARE's 32-bit view unless it asks for
    // the 64-bit one (or works under a key opened in it); the key is then looked up from its root.
    const bool view64 =
        views == win::KEY_WOW64_64KEY || (views == 0 && (parent.access & win::KEY_WOW64_64KEY) != 0);
    const std::string logical = JoinKey(parent.path, sub);
    std::string path = machine.Wow64KeyPath(logical, view64);
    const bool redirected = path != logical;
    auto key = redirected ? machine.Reg().Find(path) : Registry::FindUnder(parent.key, sub);
    bool created = false;
    if (!key) {
        if (!create) {
            return win::ERROR_FILE_NOT_FOUND;
        }
        if ((parent.access & win::KEY_CREATE_SUB_KEY) == 0 || !MayChange(machine, path)) {
            return win::ERROR_ACCESS_DENIED;
        }
        if (redirected) {
            created = true;
            key = machine.Reg().Create(path);
        } else {
            key = Registry::CreateUnder(parent.key, sub, &created);
        }
    }
    if ((access & kWriteRights) != 0 && !MayChange(machine, path)) {
        return win::ERROR_ACCESS_DENIED;
    }
    if (created) {
        machine.Log().Add("reg-create-key", {{"key", path}});
    }
    *result =
        reinterpret_cast<win::HKEY>(machine.Handles().Add(std::make_shared<KeyObject>(key, path, access)));
    if (disposition != nullptr) {
        *disposition = created ? win::REG_CREATED_NEW_KEY : win::REG_OPENED_EXISTING_KEY;
    }
    return win::ERROR_SUCCESS;
}

win::LONG Machine::RegCreateKeyExA(win::HKEY key, win::LPCSTR subKey, win::DWORD, win::LPSTR, win::DWORD,
                                   win::REGSAM access, win::SECURITY_ATTRIBUTES*, win::HKEY* result,
                                   win::DWORD* disposition) {
    return OpenOrCreate(*this, key, subKey, access, true, result, disposition);
}

win::LONG Machine::RegOpenKeyExA(win::HKEY key, win::LPCSTR subKey, win::DWORD, win::REGSAM access,
                                 win::HKEY* result) {
    return OpenOrCreate(*this, key, subKey, access, false, result, nullptr);
}

win::LONG Machine::RegCloseKey(win::HKEY key) {
    if (registry_->Root(key)) {
        return win::ERROR_SUCCESS;
    }
    if (!handles_.Get<KeyObject>(reinterpret_cast<win::HANDLE>(key))) {
        return win::ERROR_INVALID_HANDLE;
    }
    handles_.Close(reinterpret_cast<win::HANDLE>(key));
    return win::ERROR_SUCCESS;
}

win::LONG Machine::RegSetValueExA(win::HKEY key, win::LPCSTR name, win::DWORD, win::DWORD type,
                                  const win::BYTE* data, win::DWORD size) {
    OpenKey open;
    if (const win::LONG error = ResolveLive(*this, key, open); error != win::ERROR_SUCCESS) {
        return error;
    }
    if (!MaySetValues(*this, open)) {
        return win::ERROR_ACCESS_DENIED;
    }
    if (data == nullptr && size != 0) {
        return win::ERROR_INVALID_PARAMETER;
    }
    const std::string valueName = name != nullptr ? name : "";
    std::vector<std::uint8_t> bytes(data, data + size);
    log_.Add("reg-set",
             {{"key", open.path}, {"name", valueName}, {"type", type}, {"data", Rendered(type, bytes)}});
    open.key->values[UpperCase(valueName)] = Registry::Value{valueName, type, std::move(bytes)};
    return win::ERROR_SUCCESS;
}

win::LONG Machine::RegQueryValueExA(win::HKEY key, win::LPCSTR name, win::DWORD*, win::DWORD* type,
                                    win::BYTE* data, win::DWORD* size) {
    OpenKey open;
    if (const win::LONG error = ResolveLive(*this, key, open); error != win::ERROR_SUCCESS) {
        return error;
    }
    if ((open.access & win::KEY_QUERY_VALUE) == 0) {
        return win::ERROR_ACCESS_DENIED;
    }
    if (data != nullptr && size == nullptr) {
        return win::ERROR_INVALID_PARAMETER;
    }
    auto it = open.key->values.find(UpperCase(name != nullptr ? name : ""));
    if (it == open.key->values.end()) {
        return win::ERROR_FILE_NOT_FOUND;
    }
    const auto& value = it->second;
    if (type != nullptr) {
        *type = value.type;
    }
    const auto needed = static_cast<win::DWORD>(value.data.size());
    if (data == nullptr) {
        if (size != nullptr) {
            *size = needed;
        }
        return win::ERROR_SUCCESS;
    }
    if (*size < needed) {
        *size = needed;
        return win::ERROR_MORE_DATA;
    }
    if (needed != 0) {
        std::memcpy(data, value.data.data(), needed);
    }
    *size = needed;
    return win::ERROR_SUCCESS;
}

win::LONG Machine::RegDeleteValueA(win::HKEY key, win::LPCSTR name) {
    OpenKey open;
    if (const win::LONG error = ResolveLive(*this, key, open); error != win::ERROR_SUCCESS) {
        return error;
    }
    if (!MaySetValues(*this, open)) {
        return win::ERROR_ACCESS_DENIED;
    }
    auto it = open.key->values.find(UpperCase(name != nullptr ? name : ""));
    if (it == open.key->values.end()) {
        return win::ERROR_FILE_NOT_FOUND;
    }
    log_.Add("reg-delete", {{"key", open.path}, {"name", it->second.name}});
    open.key->values.erase(it);
    return win::ERROR_SUCCESS;
}

win::LONG Machine::RegDeleteKeyA(win::HKEY key, win::LPCSTR subKey) {
    OpenKey open;
    if (!Resolve(*this, key, open)) {
        return win::ERROR_INVALID_HANDLE;
    }
    if (subKey == nullptr || subKey[0] == '\0') {
        return win::ERROR_INVALID_PARAMETER;
    }
    if (subKey[0] == '\\') {
        return kErrorBadPathname;
    }
    const std::string sub = subKey;
    auto target = Registry::FindUnder(open.key, sub);
    if (!target) {
        return win::ERROR_FILE_NOT_FOUND;
    }
    const std::string path = JoinKey(open.path, sub);
    // A key with subkeys cannot be deleted in one call.
    if (!target->subKeys.empty() || !MayChange(*this, path)) {
        return win::ERROR_ACCESS_DENIED;
    }
    std::string trimmed = sub;
    while (!trimmed.empty() && trimmed.back() == '\\') {
        trimmed.pop_back();
    }
    const auto slash = trimmed.find_last_of('\\');
    auto parent =
        slash == std::string::npos ? open.key : Registry::FindUnder(open.key, trimmed.substr(0, slash));
    parent->subKeys.erase(UpperCase(slash == std::string::npos ? trimmed : trimmed.substr(slash + 1)));
    target->deleted = true;
    log_.Add("reg-delete-key", {{"key", path}});
    return win::ERROR_SUCCESS;
}

} // namespace sim
