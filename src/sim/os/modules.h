// The simulated PC's loadable modules (DLLs): names compare case-insensitively and
// ".dll" is implied when a name has no extension, as LoadLibraryA does. Exports are
// plain function pointers, so what GetProcAddress returns can be called directly.
// kernel32 is always loaded. Other simulated parts add their modules with Define
// (the ASPI layer its "WNASPI32.DLL", the port-I/O library its "ntport.dll").
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "win/types.h"

namespace sim {

class Modules {
public:
    using Exports = std::map<std::string, win::FARPROC>; // export names are case-sensitive

    struct Module {
        std::string name; // canonical: upper case with extension ("ADVAPI32.DLL")
        Exports exports;
        // A module known by its file's content: loaded only from a file holding exactly these
        // bytes, never by its name alone. Empty for the system's own modules.
        std::vector<std::uint8_t> content;
        win::HMODULE handle = nullptr;
        int loadCount = 0;   // 0: not loaded
        bool pinned = false; // never unloaded (kernel32)
    };

    // "advapi32" -> "ADVAPI32.DLL"; "C:\x\WNASPI32.DLL" -> "WNASPI32.DLL"; "mtk." -> "MTK".
    static std::string CanonicalName(const std::string& name);

    // Adds (or replaces the exports of) a module that LoadLibraryA can load.
    // `loaded`: loaded when the process starts (imported by the program), count 1.
    void Define(const std::string& name, Exports exports, bool loaded = false);
    void Pin(const std::string& name);
    // A module that is a file of ours: LoadLibraryA of a file with exactly `content` gives it.
    void DefineByContent(const std::string& name, std::vector<std::uint8_t> content, Exports exports);
    // The module a file with `content` is, or null; a module for a file of other content
    // (no exports, named after the file) with `fileName` when `unknown` is asked for.
    const Module* ForContent(const std::vector<std::uint8_t>& content) const;
    const Module& Unknown(const std::string& fileName);
    // Configuration: a module that cannot be loaded, an export that is absent.
    // Both hold even for a module defined later.
    void SetMissing(const std::string& name, bool missing = true);
    void RemoveExport(const std::string& module, const std::string& exportName);
    void RestoreExport(const std::string& module, const std::string& exportName);
    bool ExportMissing(const std::string& module, const std::string& exportName) const;

    const Module* Find(const std::string& name) const;
    bool IsLoaded(const std::string& name) const;
    int LoadCount(const std::string& name) const;

    // Loader operations with Win32 errors (0 on success).
    win::HMODULE Load(const std::string& name, win::DWORD& error);
    win::HMODULE Handle(const std::string& name, win::DWORD& error) const;
    win::FARPROC Export(win::HMODULE module, const std::string& exportName, win::DWORD& error) const;
    bool Unload(win::HMODULE module, win::DWORD& error);
    // The canonical name of a loaded module's handle, or empty.
    std::string NameOf(win::HMODULE module) const;

private:
    Module* FindMutable(const std::string& name);
    Module* ByHandle(win::HMODULE module);
    const Module* ByHandle(win::HMODULE module) const;

    std::map<std::string, Module> modules_;
    std::set<std::string> missing_;
    std::set<std::pair<std::string, std::string>> missingExports_;
    std::uintptr_t nextBase_ = 0x10000000;
};

} // namespace sim
