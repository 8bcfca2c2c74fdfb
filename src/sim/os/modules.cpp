#include "sim/os/modules.h"

#include "sim/os/files.h"

namespace sim {

std::string Modules::CanonicalName(const std::string& name) {
    std::string base = name;
    const auto slash = base.find_last_of("\\/");
    if (slash != std::string::npos) {
        base = base.substr(slash + 1);
    }
    base = UpperCase(base);
    if (!base.empty() && base.back() == '.') {
        base.pop_back(); // a trailing dot means "no extension"
    } else if (base.find('.') == std::string::npos) {
        base += ".DLL";
    }
    return base;
}

void Modules::Define(const std::string& name, Exports exports, bool loaded) {
    const std::string canonical = CanonicalName(name);
    auto& module = modules_[canonical];
    module.name = canonical;
    module.exports = std::move(exports);
    if (module.handle == nullptr) {
        module.handle = reinterpret_cast<win::HMODULE>(nextBase_);
        nextBase_ += 0x100000;
    }
    if (loaded && module.loadCount == 0) {
        module.loadCount = 1;
    }
}

void Modules::DefineByContent(const std::string& name, std::vector<std::uint8_t> content, Exports exports) {
    Define(name, std::move(exports));
    modules_[CanonicalName(name)].content = std::move(content);
}

const Modules::Module* Modules::ForContent(const std::vector<std::uint8_t>& content) const {
    for (const auto& [name, module] : modules_) {
        if (!module.content.empty() && module.content == content) {
            return &module;
        }
    }
    return nullptr;
}

const Modules::Module& Modules::Unknown(const std::string& fileName) {
    // Named apart from every module of ours, so that its exports stay empty.
    const std::string name = "?" + CanonicalName(fileName);
    if (modules_.count(name) == 0) {
        auto& module = modules_[name];
        module.name = name;
        module.handle = reinterpret_cast<win::HMODULE>(nextBase_);
        nextBase_ += 0x100000;
    }
    return modules_[name];
}

void Modules::Pin(const std::string& name) {
    if (Module* module = FindMutable(name)) {
        module->pinned = true;
        if (module->loadCount == 0) {
            module->loadCount = 1;
        }
    }
}

void Modules::SetMissing(const std::string& name, bool missing) {
    if (missing) {
        missing_.insert(CanonicalName(name));
    } else {
        missing_.erase(CanonicalName(name));
    }
}

void Modules::RemoveExport(const std::string& module, const std::string& exportName) {
    missingExports_.insert({CanonicalName(module), exportName});
}

void Modules::RestoreExport(const std::string& module, const std::string& exportName) {
    missingExports_.erase({CanonicalName(module), exportName});
}

bool Modules::ExportMissing(const std::string& module, const std::string& exportName) const {
    return missingExports_.count({CanonicalName(module), exportName}) != 0;
}

Modules::Module* Modules::FindMutable(const std::string& name) {
    auto it = modules_.find(CanonicalName(name));
    return it == modules_.end() ? nullptr : &it->second;
}

const Modules::Module* Modules::Find(const std::string& name) const {
    auto it = modules_.find(CanonicalName(name));
    return it == modules_.end() ? nullptr : &it->second;
}

bool Modules::IsLoaded(const std::string& name) const {
    const Module* module = Find(name);
    return module != nullptr && module->loadCount > 0;
}

int Modules::LoadCount(const std::string& name) const {
    const Module* module = Find(name);
    return module == nullptr ? 0 : module->loadCount;
}

Modules::Module* Modules::ByHandle(win::HMODULE handle) {
    for (auto& [name, module] : modules_) {
        if (module.handle == handle && module.loadCount > 0) {
            return &module;
        }
    }
    return nullptr;
}

const Modules::Module* Modules::ByHandle(win::HMODULE handle) const {
    return const_cast<Modules*>(this)->ByHandle(handle);
}

win::HMODULE Modules::Load(const std::string& name, win::DWORD& error) {
    Module* module = FindMutable(name);
    if (module == nullptr || missing_.count(module->name) != 0) {
        error = win::ERROR_MOD_NOT_FOUND;
        return nullptr;
    }
    ++module->loadCount;
    error = 0;
    return module->handle;
}

win::HMODULE Modules::Handle(const std::string& name, win::DWORD& error) const {
    const Module* module = Find(name);
    if (module == nullptr || module->loadCount == 0) {
        error = win::ERROR_MOD_NOT_FOUND;
        return nullptr;
    }
    error = 0;
    return module->handle;
}

win::FARPROC Modules::Export(win::HMODULE handle, const std::string& exportName, win::DWORD& error) const {
    const Module* module = ByHandle(handle);
    if (module == nullptr) {
        error = win::ERROR_MOD_NOT_FOUND;
        return nullptr;
    }
    auto it = module->exports.find(exportName);
    if (it == module->exports.end() || it->second == nullptr || ExportMissing(module->name, exportName)) {
        error = win::ERROR_PROC_NOT_FOUND;
        return nullptr;
    }
    error = 0;
    return it->second;
}

bool Modules::Unload(win::HMODULE handle, win::DWORD& error) {
    Module* module = ByHandle(handle);
    if (module == nullptr) {
        error = win::ERROR_MOD_NOT_FOUND;
        return false;
    }
    if (!module->pinned || module->loadCount > 1) {
        --module->loadCount;
    }
    error = 0;
    return true;
}

std::string Modules::NameOf(win::HMODULE handle) const {
    const Module* module = ByHandle(handle);
    return module == nullptr ? std::string() : module->name;
}

} // namespace sim
