#include "sim/os/registry.h"

#include <cstring>

#include "sim/os/files.h"

namespace sim {

namespace {

const std::pair<win::HKEY, const char*> kRoots[] = {
    {win::HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT"},
    {win::HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
    {win::HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"},
    {win::HKEY_USERS, "HKEY_USERS"},
};

std::string LongRootName(const std::string& name) {
    const std::string upper = UpperCase(name);
    if (upper == "HKLM") {
        return "HKEY_LOCAL_MACHINE";
    }
    if (upper == "HKCU") {
        return "HKEY_CURRENT_USER";
    }
    if (upper == "HKCR") {
        return "HKEY_CLASSES_ROOT";
    }
    if (upper == "HKU") {
        return "HKEY_USERS";
    }
    return upper;
}

std::vector<std::string> SplitKeyPath(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('\\', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        if (end > start) {
            parts.push_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

} // namespace

Registry::Registry() {
    for (const auto& [handle, name] : kRoots) {
        auto key = std::make_shared<Key>();
        key->name = name;
        roots_[name] = key;
    }
}

std::string Registry::RootName(win::HKEY root) {
    for (const auto& [handle, name] : kRoots) {
        if (handle == root) {
            return name;
        }
    }
    return {};
}

std::shared_ptr<Registry::Key> Registry::Root(win::HKEY root) const {
    const std::string name = RootName(root);
    return name.empty() ? nullptr : roots_.at(name);
}

std::shared_ptr<Registry::Key> Registry::FindUnder(const std::shared_ptr<Key>& from,
                                                   const std::string& subKey) {
    auto key = from;
    for (const auto& part : SplitKeyPath(subKey)) {
        if (!key) {
            return nullptr;
        }
        auto it = key->subKeys.find(UpperCase(part));
        key = it == key->subKeys.end() ? nullptr : it->second;
    }
    return key;
}

std::shared_ptr<Registry::Key> Registry::CreateUnder(const std::shared_ptr<Key>& from,
                                                     const std::string& subKey, bool* created) {
    auto key = from;
    if (created != nullptr) {
        *created = false;
    }
    for (const auto& part : SplitKeyPath(subKey)) {
        auto& child = key->subKeys[UpperCase(part)];
        if (!child) {
            child = std::make_shared<Key>();
            child->name = part;
            if (created != nullptr) {
                *created = true;
            }
        }
        key = child;
    }
    return key;
}

std::shared_ptr<Registry::Key> Registry::Find(const std::string& path) const {
    const auto parts = SplitKeyPath(path);
    if (parts.empty()) {
        return nullptr;
    }
    auto root = roots_.find(LongRootName(parts[0]));
    if (root == roots_.end()) {
        return nullptr;
    }
    const auto slash = path.find('\\');
    return FindUnder(root->second, slash == std::string::npos ? "" : path.substr(slash + 1));
}

std::shared_ptr<Registry::Key> Registry::Create(const std::string& path) {
    const auto parts = SplitKeyPath(path);
    if (parts.empty()) {
        return nullptr;
    }
    auto root = roots_.find(LongRootName(parts[0]));
    if (root == roots_.end()) {
        return nullptr;
    }
    const auto slash = path.find('\\');
    return CreateUnder(root->second, slash == std::string::npos ? "" : path.substr(slash + 1), nullptr);
}

void Registry::SetValue(const std::string& path, const std::string& name, win::DWORD type,
                        std::vector<std::uint8_t> data) {
    auto key = Create(path);
    if (!key) {
        return;
    }
    key->values[UpperCase(name)] = Value{name, type, std::move(data)};
}

void Registry::SetString(const std::string& path, const std::string& name, const std::string& text,
                         win::DWORD type) {
    std::vector<std::uint8_t> data(text.begin(), text.end());
    data.push_back(0);
    SetValue(path, name, type, std::move(data));
}

void Registry::SetDword(const std::string& path, const std::string& name, win::DWORD value) {
    std::vector<std::uint8_t> data(4);
    std::memcpy(data.data(), &value, 4);
    SetValue(path, name, win::REG_DWORD, std::move(data));
}

const Registry::Value* Registry::GetValue(const std::string& path, const std::string& name) const {
    auto key = Find(path);
    if (!key) {
        return nullptr;
    }
    auto it = key->values.find(UpperCase(name));
    return it == key->values.end() ? nullptr : &it->second;
}

std::optional<std::string> Registry::GetString(const std::string& path, const std::string& name) const {
    const Value* value = GetValue(path, name);
    if (value == nullptr || (value->type != win::REG_SZ && value->type != win::REG_EXPAND_SZ)) {
        return std::nullopt;
    }
    std::string text(value->data.begin(), value->data.end());
    while (!text.empty() && text.back() == '\0') {
        text.pop_back();
    }
    return text;
}

std::optional<win::DWORD> Registry::GetDword(const std::string& path, const std::string& name) const {
    const Value* value = GetValue(path, name);
    if (value == nullptr || value->type != win::REG_DWORD || value->data.size() != 4) {
        return std::nullopt;
    }
    win::DWORD result = 0;
    std::memcpy(&result, value->data.data(), 4);
    return result;
}

} // namespace sim
