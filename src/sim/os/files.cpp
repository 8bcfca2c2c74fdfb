/*
 * Resolves Windows-style paths and keeps the files and directories of FileSystem in one flat map
 * keyed by the upper-cased full path, so lookups are case-insensitive and a directory holds no
 * list of its children. Every method that takes a path runs FullPath first, which validates the
 * name and resolves it against current_; Key adds the upper-casing. The Add methods create missing
 * parents and replace what is there, while CreateDirectory, CreateEmptyFile and Remove check the
 * parent and answer with Win32 error codes.
 */
#include "sim/os/files.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace sim {

// Each byte goes through std::toupper separately, so only letters known to the current C locale
// change; this is the form used for map keys.
std::string UpperCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// A slash at index 2 or earlier, or no slash at all, means a root or a bare drive, and only the
// first three characters are kept, so "C:\" gives "C:\" again.
std::string ParentPath(const std::string& fullPath) {
    const auto slash = fullPath.find_last_of('\\');
    if (slash == std::string::npos || slash <= 2) {
        return fullPath.substr(0, 3);
    }
    return fullPath.substr(0, slash);
}

// The root of C: must exist because current_ starts there; other drive roots appear only once
// something under them is added.
FileSystem::FileSystem() {
    AddDirectory("C:\\");
}

std::optional<std::string> FileSystem::FullPath(const std::string& path) const {
    // Besides rejecting the empty name, this check makes text[0] below safe to read.
    if (path.empty()) {
        return std::nullopt;
    }
    std::string text = path;
    std::replace(text.begin(), text.end(), '/', '\\');
    // Control characters, the wildcard and redirect characters, and any colon other than the
    // drive's are rejected before anything is resolved.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 32 || std::string_view("<>\"|?*").find(static_cast<char>(c)) != std::string_view::npos ||
            (c == ':' && i != 1)) {
            return std::nullopt;
        }
    }
    std::string rest;
    std::string drive;
    if (text.size() >= 2 && text[1] == ':') {
        if (!std::isalpha(static_cast<unsigned char>(text[0]))) {
            return std::nullopt;
        }
        drive = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])))) + ":";
        rest = text.substr(2);
        // "D:name" is relative to the drive's current directory; each drive's is its root here.
    } else if (text.rfind("\\\\", 0) == 0) {
        return std::nullopt; // network and device names are not files of this machine
    } else if (text[0] == '\\') {
        drive = current_.substr(0, 2);
        rest = text;
    } else {
        drive = current_.substr(0, 2);
        rest = current_.substr(2) + "\\" + text;
    }
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Empty parts from doubled or trailing separators are skipped, and ".." at the root has
    // nothing to pop, so the path stays at the root.
    while (start <= rest.size()) {
        std::size_t end = rest.find('\\', start);
        if (end == std::string::npos) {
            end = rest.size();
        }
        std::string part = rest.substr(start, end - start);
        // Windows drops trailing dots and blanks of a name.
        while (!part.empty() && part != "." && part != ".." && (part.back() == '.' || part.back() == ' ')) {
            part.pop_back();
        }
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string full = drive + "\\";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        full += (i == 0 ? "" : "\\") + parts[i];
    }
    return full;
}

std::optional<std::string> FileSystem::Key(const std::string& path) const {
    auto full = FullPath(path);
    if (!full) {
        return std::nullopt;
    }
    return UpperCase(*full);
}

void FileSystem::SetCurrentDirectory(const std::string& path) {
    // An invalid path is ignored; a valid one becomes current even if no such directory exists.
    if (auto full = FullPath(path)) {
        current_ = *full;
    }
}

std::shared_ptr<FileSystem::Entry> FileSystem::Find(const std::string& path) const {
    auto key = Key(path);
    if (!key) {
        return nullptr;
    }
    auto it = entries_.find(*key);
    return it == entries_.end() ? nullptr : it->second;
}

bool FileSystem::ParentExists(const std::string& path) const {
    auto full = FullPath(path);
    if (!full) {
        return false;
    }
    // Any drive root counts as present, even for a drive that has no entries.
    if (full->size() == 3) {
        return true; // a root has no parent
    }
    auto parent = Find(ParentPath(*full));
    return parent != nullptr && parent->directory;
}

std::shared_ptr<FileSystem::Entry> FileSystem::AddDirectory(const std::string& path) {
    auto full = FullPath(path);
    if (!full) {
        return nullptr;
    }
    // The recursion runs up to the root, so every ancestor exists before this entry is made.
    if (full->size() > 3) {
        AddDirectory(ParentPath(*full));
    }
    auto& entry = entries_[UpperCase(*full)];
    // An existing directory is kept as it is; a file at the same path is replaced by a new
    // directory entry.
    if (!entry || !entry->directory) {
        entry = std::make_shared<Entry>();
        entry->path = *full;
        entry->directory = true;
    }
    return entry;
}

std::shared_ptr<FileSystem::Entry> FileSystem::AddFile(const std::string& path, Bytes data,
                                                       win::DWORD attributes) {
    auto full = FullPath(path);
    if (!full || full->size() <= 3) {
        return nullptr;
    }
    AddDirectory(ParentPath(*full));
    auto entry = std::make_shared<Entry>();
    entry->path = *full;
    // The directory bit is masked off, so a file's attributes never claim a directory.
    entry->attributes = attributes & ~win::FILE_ATTRIBUTE_DIRECTORY;
    entry->data = std::move(data);
    // Any entry already at the path is replaced; holders of the old shared_ptr keep the old entry.
    entries_[UpperCase(*full)] = entry;
    return entry;
}

std::optional<FileSystem::Bytes> FileSystem::Contents(const std::string& path) const {
    auto entry = Find(path);
    if (!entry || entry->directory) {
        return std::nullopt;
    }
    return entry->data;
}

std::optional<std::string> FileSystem::Text(const std::string& path) const {
    auto bytes = Contents(path);
    if (!bytes) {
        return std::nullopt;
    }
    return std::string(bytes->begin(), bytes->end());
}

win::DWORD FileSystem::MissingError(const std::string& path) const {
    if (!FullPath(path)) {
        return 123; // ERROR_INVALID_NAME
    }
    return ParentExists(path) ? win::ERROR_FILE_NOT_FOUND : win::ERROR_PATH_NOT_FOUND;
}

win::DWORD FileSystem::CreateDirectory(const std::string& path) {
    auto full = FullPath(path);
    if (!full) {
        return 123; // ERROR_INVALID_NAME
    }
    // A root or any existing entry, file or directory, gives ERROR_ALREADY_EXISTS.
    if (Exists(*full)) {
        return win::ERROR_ALREADY_EXISTS;
    }
    if (!ParentExists(*full)) {
        return win::ERROR_PATH_NOT_FOUND;
    }
    AddDirectory(*full);
    return 0;
}

win::DWORD FileSystem::CreateEmptyFile(const std::string& path, std::shared_ptr<Entry>* created) {
    auto full = FullPath(path);
    if (!full || full->size() <= 3) {
        return 123; // ERROR_INVALID_NAME
    }
    if (!ParentExists(*full)) {
        return win::ERROR_PATH_NOT_FOUND;
    }
    // Whatever was at the path is replaced by an empty archive file, and earlier Find results
    // still point to the old entry.
    auto entry = std::make_shared<Entry>();
    entry->path = *full;
    entry->attributes = win::FILE_ATTRIBUTE_ARCHIVE;
    entries_[UpperCase(*full)] = entry;
    if (created != nullptr) {
        *created = entry;
    }
    return 0;
}

win::DWORD FileSystem::Remove(const std::string& path) {
    auto key = Key(path);
    if (!key) {
        return 123; // ERROR_INVALID_NAME
    }
    auto it = entries_.find(*key);
    if (it == entries_.end()) {
        return MissingError(path);
    }
    // Directories are never removed, whether empty or not.
    if (it->second->directory) {
        return win::ERROR_ACCESS_DENIED;
    }
    entries_.erase(it);
    return 0;
}

} // namespace sim
