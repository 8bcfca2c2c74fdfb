// The simulated PC's file system: in-memory files and directories under drive-letter
// roots, with Windows path rules (case-insensitive, '\' or '/' separators, "." and "..").
// This is the component's own API, for the machine's file functions, other simulated
// parts and tests; it logs nothing and checks no rights.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "win/types.h"

namespace sim {

class FileSystem {
public:
    using Bytes = std::vector<std::uint8_t>;

    struct Entry {
        std::string path; // as first created, in full ("C:\WINDOWS\system32")
        bool directory = false;
        win::DWORD attributes = 0; // FILE_ATTRIBUTE_* without the directory bit
        Bytes data;
        // Open handles on this file and what they allow others (for sharing checks).
        struct Open {
            win::DWORD access;
            win::DWORD share;
        };
        std::vector<const Open*> opens;
    };

    FileSystem();

    // The full path of `path` with "." and ".." resolved and relative paths taken from
    // the current directory; nullopt when it is not a valid Windows file name.
    std::optional<std::string> FullPath(const std::string& path) const;
    void SetCurrentDirectory(const std::string& path);
    const std::string& CurrentDirectory() const { return current_; }

    std::shared_ptr<Entry> Find(const std::string& path) const;
    bool Exists(const std::string& path) const { return Find(path) != nullptr; }
    // The directory a path would live in exists.
    bool ParentExists(const std::string& path) const;

    // Set-up for descriptions and tests: create missing parents as needed, replace what is there.
    std::shared_ptr<Entry> AddDirectory(const std::string& path);
    std::shared_ptr<Entry> AddFile(const std::string& path, Bytes data,
                                   win::DWORD attributes = win::FILE_ATTRIBUTE_ARCHIVE);
    std::optional<Bytes> Contents(const std::string& path) const;
    std::optional<std::string> Text(const std::string& path) const;

    // Operations with Win32 results (0 or an error code); the parent must exist.
    win::DWORD CreateDirectory(const std::string& path);
    win::DWORD CreateEmptyFile(const std::string& path, std::shared_ptr<Entry>* created);
    win::DWORD Remove(const std::string& path);
    // Why `path` cannot be reached: ERROR_PATH_NOT_FOUND without its parent, else FILE_NOT_FOUND.
    win::DWORD MissingError(const std::string& path) const;

    // Every entry, in path order (keys are the upper-cased full paths).
    const std::map<std::string, std::shared_ptr<Entry>>& Entries() const { return entries_; }

private:
    std::optional<std::string> Key(const std::string& path) const;
    std::map<std::string, std::shared_ptr<Entry>> entries_;
    std::string current_ = "C:\\";
};

// The directory part of a full path ("C:\A\B" -> "C:\A", "C:\A" -> "C:\").
std::string ParentPath(const std::string& fullPath);
std::string UpperCase(std::string text);

} // namespace sim
