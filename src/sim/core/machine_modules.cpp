// Loadable modules of the simulated PC. The entry points handed out by GetProcAddress
// are real functions that forward to the active system, so the program calls them as
// it would call the system's own.
#include <algorithm>
#include <cstring>

#include "sim/core/machine.h"
#include "sim/os/files.h"
#include "sim/os/modules.h"

namespace sim {

namespace {

win::BOOL OSTREL_WINAPI IsWow64ProcessEntry(win::HANDLE process, win::BOOL* wow64) {
    return win::Active().IsWow64Process(process, wow64);
}

win::BOOL OSTREL_WINAPI OpenProcessTokenEntry(win::HANDLE process, win::DWORD access, win::HANDLE* token) {
    return win::Active().OpenProcessToken(process, access, token);
}

win::BOOL OSTREL_WINAPI GetTokenInformationEntry(win::HANDLE token, int infoClass, win::LPVOID info,
                                                 win::DWORD length, win::DWORD* returnLength) {
    return win::Active().GetTokenInformation(token, infoClass, info, length, returnLength);
}

win::BOOL OSTREL_WINAPI AllocateAndInitializeSidEntry(const win::SID_IDENTIFIER_AUTHORITY* authority,
                                                      win::BYTE count, win::DWORD s0, win::DWORD s1,
                                                      win::DWORD s2, win::DWORD s3, win::DWORD s4,
                                                      win::DWORD s5, win::DWORD s6, win::DWORD s7,
                                                      win::PSID* sid) {
    return win::Active().AllocateAndInitializeSid(authority, count, s0, s1, s2, s3, s4, s5, s6, s7, sid);
}

win::BOOL OSTREL_WINAPI CheckTokenMembershipEntry(win::HANDLE token, win::PSID sid, win::BOOL* isMember) {
    return win::Active().CheckTokenMembership(token, sid, isMember);
}

win::PSID OSTREL_WINAPI FreeSidEntry(win::PSID sid) {
    return win::Active().FreeSid(sid);
}

// user32's reasons for refusing the end of the session: reached only through GetProcAddress,
// as on the real system, where they exist from Windows Vista on.
win::BOOL OSTREL_WINAPI ShutdownBlockReasonCreateEntry(win::HWND window, win::LPCWSTR reason) {
    return dynamic_cast<Machine&>(win::Active()).ShutdownBlockReasonCreate(window, reason);
}

win::BOOL OSTREL_WINAPI ShutdownBlockReasonDestroyEntry(win::HWND window) {
    return dynamic_cast<Machine&>(win::Active()).ShutdownBlockReasonDestroy(window);
}

// Through the generic function pointer type, which converts to and from any other.
template <class F> win::FARPROC Entry(F function) {
    return reinterpret_cast<win::FARPROC>(reinterpret_cast<void (*)()>(function));
}

} // namespace

void DefineSystemModules(Modules& modules) {
    // kernel32, user32 and advapi32 are imported by the program, so they are loaded from the start.
    modules.Define("kernel32.dll", {{"IsWow64Process", Entry(&IsWow64ProcessEntry)}}, true);
    modules.Pin("kernel32.dll");
    modules.Define("user32.dll",
                   {{"ShutdownBlockReasonCreate", Entry(&ShutdownBlockReasonCreateEntry)},
                    {"ShutdownBlockReasonDestroy", Entry(&ShutdownBlockReasonDestroyEntry)}},
                   true);
    modules.Define("advapi32.dll",
                   {{"OpenProcessToken", Entry(&OpenProcessTokenEntry)},
                    {"GetTokenInformation", Entry(&GetTokenInformationEntry)},
                    {"AllocateAndInitializeSid", Entry(&AllocateAndInitializeSidEntry)},
                    {"CheckTokenMembership", Entry(&CheckTokenMembershipEntry)},
                    {"FreeSid", Entry(&FreeSidEntry)}},
                   true);
}

win::HMODULE Machine::LoadLibraryA(win::LPCSTR name) {
    if (name == nullptr || name[0] == '\0') {
        SetLastError(win::ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::string text = name;
    const bool hasPath = text.find_first_of("\\/") != std::string::npos;
    const Modules::Module* known = modules_->Find(text);
    win::DWORD error = 0;
    win::HMODULE module = nullptr;
    bool byFile = false;
    if (known != nullptr && known->content.empty()) {
        // One of the system's own modules: found by its name, wherever it is asked for.
        module = modules_->Load(text, error);
    } else {
        // A file: by its path, or by the search order (the system directory, then the Windows
        // directory). Our own modules are recognised by what the file holds.
        std::string fileName = text;
        const std::size_t slash = text.find_last_of("\\/");
        if (text.find('.', slash == std::string::npos ? 0 : slash) == std::string::npos) {
            fileName += ".dll"; // as the loader does for a name without extension
        }
        std::shared_ptr<FileSystem::Entry> file;
        if (hasPath) {
            file = files_->Find(Wow64Path(fileName));
        } else {
            for (const std::string& directory : {facts_.systemDirectory, facts_.windowsDirectory}) {
                if ((file = files_->Find(Wow64Path(directory + "\\" + fileName))) != nullptr) {
                    break;
                }
            }
        }
        byFile = hasPath || file != nullptr;
        if (file == nullptr || file->directory) {
            error = win::ERROR_MOD_NOT_FOUND;
        } else if (const Modules::Module* ours = modules_->ForContent(file->data)) {
            module = modules_->Load(ours->name, error);
        } else {
            module = modules_->Load(modules_->Unknown(fileName).name, error);
        }
    }
    EventLog::Fields fields{{"name", text}, {"loaded", module != nullptr}};
    if (module != nullptr && !modules_->Find(modules_->NameOf(module))->content.empty()) {
        fields["module"] = modules_->NameOf(module);
    }
    if (byFile) {
        log_.Add("load-library", fields);
    }
    if (module == nullptr) {
        SetLastError(error);
    }
    return module;
}

win::HMODULE Machine::GetModuleHandleA(win::LPCSTR name) {
    if (name == nullptr) {
        // The program's own image, at the usual base of an executable.
        return reinterpret_cast<win::HMODULE>(static_cast<std::uintptr_t>(0x00400000));
    }
    win::DWORD error = 0;
    win::HMODULE module = modules_->Handle(name, error);
    if (module == nullptr) {
        SetLastError(error);
    }
    return module;
}

win::DWORD Machine::GetModuleFileNameA(win::HMODULE module, win::LPSTR buffer, win::DWORD size) {
    std::string path;
    if (module == nullptr || module == GetModuleHandleA(nullptr)) {
        path = facts_.programPath;
    } else {
        const std::string name = modules_->NameOf(module);
        if (name.empty()) {
            SetLastError(win::ERROR_MOD_NOT_FOUND);
            return 0;
        }
        path = facts_.systemDirectory + "\\" + name;
    }
    if (buffer == nullptr || size == 0) {
        SetLastError(win::ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // A buffer too small gets the path cut short, ended, and the error (as Windows Vista on).
    const auto length = static_cast<win::DWORD>(path.size());
    const win::DWORD copied = std::min(length, size - 1);
    std::memcpy(buffer, path.data(), copied);
    buffer[copied] = '\0';
    if (copied < length) {
        SetLastError(win::ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    return length;
}

win::FARPROC Machine::GetProcAddress(win::HMODULE module, win::LPCSTR name) {
    // Look-ups by ordinal (a "name" below 0x10000) are not offered by any simulated module.
    if (name == nullptr || reinterpret_cast<std::uintptr_t>(name) < 0x10000) {
        SetLastError(win::ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    // kernel32 exports IsWow64Process only on systems that have it.
    if (!facts_.hasIsWow64Process && modules_->NameOf(module) == "KERNEL32.DLL" &&
        std::string_view(name) == "IsWow64Process") {
        SetLastError(win::ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    // user32 gives a reason for refusing the end of the session from Windows Vista (NT 6.0) on.
    if ((facts_.platformId != win::VER_PLATFORM_WIN32_NT || facts_.majorVersion < 6) &&
        modules_->NameOf(module) == "USER32.DLL" &&
        std::string_view(name).starts_with("ShutdownBlockReason")) {
        SetLastError(win::ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    win::DWORD error = 0;
    win::FARPROC entry = modules_->Export(module, name, error);
    if (entry == nullptr) {
        SetLastError(error);
    }
    return entry;
}

win::BOOL Machine::FreeLibrary(win::HMODULE module) {
    win::DWORD error = 0;
    if (!modules_->Unload(module, error)) {
        SetLastError(error);
        return win::FALSE;
    }
    return win::TRUE;
}

} // namespace sim
