// Files and devices of the simulated PC: CreateFileA opens files of the in-memory file
// system or, for "\\.\" names, the machine's devices; drive letters answer the
// logical-drive functions. Every change to a file is logged. The program is a 32-bit one:
// on a WOW64 machine its names pass the file system redirector (Wow64Path).
#include <algorithm>
#include <cstring>

#include "sim/core/machine.h"
#include "sim/os/files.h"
#include "sim/os/security.h"

namespace sim {

namespace {

// Set when FullPath cannot turn a name (after WOW64 redirection) into a full path, as in
// CreateFileA and CopyFileA.
constexpr win::DWORD kErrorInvalidName = 123;
// Set by SetFilePointer when the computed target lies before offset zero; the position is then
// left unchanged.
constexpr win::DWORD kErrorNegativeSeek = 131;
// Only these four bits are stored. CreateFileA takes them from its flags, and SetFileAttributesA
// keeps only them, so FILE_ATTRIBUTE_NORMAL passed alone is stored as 0.
constexpr win::DWORD kAttributeMask = win::FILE_ATTRIBUTE_READONLY | win::FILE_ATTRIBUTE_HIDDEN |
                                      win::FILE_ATTRIBUTE_SYSTEM | win::FILE_ATTRIBUTE_ARCHIVE;

// Handle object of an opened file. While it lives, its Open record sits in entry->opens, which
// SharingAllows, CopyFileA and DeleteFileA consult.
class FileObject : public KernelObject {
public:
    FileObject(std::shared_ptr<FileSystem::Entry> file, win::DWORD access, win::DWORD share)
        : entry(std::move(file)), open{access, share} {
        // The list holds the address of the member `open`, so that address must stay fixed for the
        // object's lifetime; copying is deleted for that reason.
        entry->opens.push_back(&open);
    }
    // Unregisters this open so later sharing, copy and delete checks no longer see it.
    ~FileObject() override { std::erase(entry->opens, &open); }
    // A copy would carry an `open` whose address was never pushed into entry->opens.
    FileObject(const FileObject&) = delete;
    FileObject& operator=(const FileObject&) = delete;

    // Shared with the file system, so the entry outlives the lookup that found it for as long as
    // the handle is open.
    std::shared_ptr<FileSystem::Entry> entry;
    FileSystem::Entry::Open open;
    // Byte offset of this handle alone. It may lie past the end of the data: ReadFile then returns
    // 0 bytes and WriteFile zero-fills the gap.
    std::uint64_t position = 0;
};

// Handle object for a "\\.\" name: keeps the name as passed and the node that answers
// DeviceIoControl.
class DeviceObject : public KernelObject {
public:
    DeviceObject(std::string deviceName, std::shared_ptr<DeviceNode> deviceNode)
        : name(std::move(deviceName)), node(std::move(deviceNode)) {}
    std::string name;
    std::shared_ptr<DeviceNode> node;
};

// Whether an open with `access` and `share` can coexist with the file's other opens.
bool SharingAllows(const FileSystem::Entry& entry, win::DWORD access, win::DWORD share) {
    // A conflict is checked both ways. Example: another open has GENERIC_READ and FILE_SHARE_READ;
    // a new GENERIC_WRITE open fails because the other does not share writing. A new GENERIC_READ
    // open with share 0 fails because the other reads. With no other opens the result is true.
    const auto reads = [](win::DWORD a) { return (a & win::GENERIC_READ) != 0; };
    const auto writes = [](win::DWORD a) { return (a & win::GENERIC_WRITE) != 0; };
    for (const auto* other : entry.opens) {
        if ((reads(access) && (other->share & win::FILE_SHARE_READ) == 0) ||
            (writes(access) && (other->share & win::FILE_SHARE_WRITE) == 0) ||
            (reads(other->access) && (share & win::FILE_SHARE_READ) == 0) ||
            (writes(other->access) && (share & win::FILE_SHARE_WRITE) == 0)) {
            return false;
        }
    }
    return true;
}

// Only the literal four-character prefix counts; strncmp stops at a shorter name's terminator, so
// short names simply do not match.
bool IsDeviceName(const char* name) {
    return std::strncmp(name, "\\\\.\\", 4) == 0;
}

// The object of kind `Wanted` that `handle` names; null with the last error set
// otherwise: a handle of kind `Other` is the wrong function for its object, anything
// else is no handle at all.
template <typename Wanted, typename Other>
std::shared_ptr<Wanted> HandleOf(Machine& machine, win::HANDLE handle) {
    // Example: a device handle passed to ReadFile gives ERROR_INVALID_FUNCTION, while a value
    // naming no object of either kind gives ERROR_INVALID_HANDLE.
    auto object = machine.Handles().Get<Wanted>(handle);
    if (!object) {
        machine.SetLastError(machine.Handles().Get<Other>(handle) ? win::ERROR_INVALID_FUNCTION
                                                                  : win::ERROR_INVALID_HANDLE);
    }
    return object;
}

} // namespace

// Whether `rest` (what follows a directory, starting with '\\') is `folder` or lies in it.
static bool InFolder(const std::string& rest, const std::string& folder) {
    // The boundary test keeps "\SPOOLER" from counting as inside "\SPOOL". Callers pass
    // upper-cased text on both sides.
    return rest.rfind(folder, 0) == 0 && (rest.size() == folder.size() || rest[folder.size()] == '\\');
}

// Returns `name` untouched when redirection does not apply or the name cannot be resolved.
// Otherwise it returns a full path, redirected or not, which callers resolve again through Find or
// FullPath.
std::string Machine::Wow64Path(const std::string& name) const {
    const auto full = files_->FullPath(name);
    // Only a WOW64 machine of the NT family redirects.
    if (!facts_.wow64 || facts_.platformId != win::VER_PLATFORM_WIN32_NT || !full) {
        return name;
    }
    const auto windows = files_->FullPath(facts_.windowsDirectory);
    if (!windows) {
        return name;
    }
    const std::string upper = UpperCase(*full);
    const std::string windowsUpper = UpperCase(*windows);
    // Compared case-insensitively; only the regedit.exe directly in the Windows directory is
    // redirected, not one in a subfolder.
    if (upper == windowsUpper + "\\REGEDIT.EXE") {
        return *windows + "\\SysWOW64\\regedit.exe";
    }
    // Both the native directory and its "lastgood" copy have a SysWOW64 counterpart.
    for (const char* native : {"\\SYSTEM32", "\\LASTGOOD\\SYSTEM32"}) {
        const std::string directory = windowsUpper + native;
        // Matches the directory itself or anything beneath it; a sibling such as "SYSTEM32X" is
        // skipped.
        if (upper != directory && upper.rfind(directory + "\\", 0) != 0) {
            continue;
        }
        // Either empty (the directory itself) or starting with a backslash, as InFolder expects.
        const std::string rest = upper.substr(directory.size());
        // Folders that both kinds of program share; the driver store only from Windows 7 on.
        const bool seven = facts_.majorVersion > 6 || (facts_.majorVersion == 6 && facts_.minorVersion >= 1);
        if (InFolder(rest, "\\CATROOT") || InFolder(rest, "\\CATROOT2") || InFolder(rest, "\\DRIVERS\\ETC") ||
            InFolder(rest, "\\LOGFILES") || InFolder(rest, "\\SPOOL") ||
            (seven && InFolder(rest, "\\DRIVERSTORE"))) {
            // Exempt folders keep their native path, with the caller's case.
            return *full;
        }
        // Example: "C:\WINDOWS\system32\drivers\x.sys" becomes
        // "C:\WINDOWS\SysWOW64\drivers\x.sys", and "...\lastgood\system32\a" becomes
        // "...\lastgood\SysWOW64\a".
        const std::string prefix =
            std::string(native) == "\\SYSTEM32" ? "\\SysWOW64" : "\\lastgood\\SysWOW64";
        return *windows + prefix + full->substr(directory.size());
    }
    return *full;
}

// Without administrator rights the Windows directory of an NT machine is read-only.
static bool Protected(Machine& machine, const std::string& fullPath) {
    // On the 9x family, or for an administrator, nothing is protected.
    if (machine.Facts().platformId != win::VER_PLATFORM_WIN32_NT || machine.Users().HasAdminRights()) {
        return false;
    }
    const std::string path = UpperCase(fullPath);
    auto windows = machine.Files().FullPath(machine.Facts().windowsDirectory);
    if (!windows) {
        return false;
    }
    const std::string dir = UpperCase(*windows);
    // The Windows directory itself counts. The trailing backslash keeps "C:\WINDOWSX" outside the
    // protected tree.
    return path == dir || path.rfind(dir + "\\", 0) == 0;
}

// The security attributes and the template handle are ignored. Checks run in a fixed order: name,
// device, resolution, directory, disposition, existence, protection, read-only, sharing; only then
// is a file created or truncated.
win::HANDLE Machine::CreateFileA(win::LPCSTR name, win::DWORD access, win::DWORD shareMode,
                                 win::SECURITY_ATTRIBUTES*, win::DWORD creation, win::DWORD flags,
                                 win::HANDLE) {
    if (name == nullptr) {
        SetLastError(win::ERROR_INVALID_PARAMETER);
        return win::INVALID_HANDLE_VALUE;
    }
    // Device names bypass WOW64 redirection and the file system entirely.
    if (IsDeviceName(name)) {
        auto device = FindDevice(name);
        if (!device) {
            SetLastError(win::ERROR_FILE_NOT_FOUND);
            return win::INVALID_HANDLE_VALUE;
        }
        // The device node alone decides whether the requested access is allowed.
        if (const win::DWORD error = device->OpenError(access); error != 0) {
            SetLastError(error);
            return win::INVALID_HANDLE_VALUE;
        }
        // A successful device open clears the last error, as a file open does at the end.
        SetLastError(0);
        return handles_.Add(std::make_shared<DeviceObject>(name, device));
    }
    const auto full = files_->FullPath(Wow64Path(name));
    if (!full) {
        SetLastError(kErrorInvalidName);
        return win::INVALID_HANDLE_VALUE;
    }
    auto entry = files_->Find(*full);
    // A directory cannot be opened through this call, whatever the disposition.
    if (entry && entry->directory) {
        SetLastError(win::ERROR_ACCESS_DENIED);
        return win::INVALID_HANDLE_VALUE;
    }
    const bool writeAccess = (access & win::GENERIC_WRITE) != 0;
    bool create = false;
    bool truncate = false;
    switch (creation) {
    case win::CREATE_NEW:
        if (entry) {
            SetLastError(win::ERROR_FILE_EXISTS);
            return win::INVALID_HANDLE_VALUE;
        }
        create = true;
        break;
    case win::CREATE_ALWAYS:
        // CREATE_ALWAYS creates a missing file and truncates an existing one.
        create = !entry;
        truncate = entry != nullptr;
        break;
    case win::OPEN_EXISTING:
        break;
    case win::OPEN_ALWAYS:
        create = !entry;
        break;
    case win::TRUNCATE_EXISTING:
        // Truncation needs GENERIC_WRITE; without it the call fails before the file is even looked
        // for.
        if (!writeAccess) {
            SetLastError(win::ERROR_INVALID_PARAMETER);
            return win::INVALID_HANDLE_VALUE;
        }
        truncate = true;
        break;
    default:
        SetLastError(win::ERROR_INVALID_PARAMETER);
        return win::INVALID_HANDLE_VALUE;
    }
    // Reached by OPEN_EXISTING or TRUNCATE_EXISTING on a missing file; MissingError picks the
    // error code.
    if (!entry && !create) {
        SetLastError(files_->MissingError(*full));
        return win::INVALID_HANDLE_VALUE;
    }
    // Any open that writes or changes the tree is refused in the protected directory, even a
    // read-only OPEN_ALWAYS that would create a file. A plain read of an existing file passes.
    if ((writeAccess || create || truncate) && Protected(*this, *full)) {
        SetLastError(win::ERROR_ACCESS_DENIED);
        return win::INVALID_HANDLE_VALUE;
    }
    if (entry) {
        if ((writeAccess || truncate) && (entry->attributes & win::FILE_ATTRIBUTE_READONLY) != 0) {
            SetLastError(win::ERROR_ACCESS_DENIED);
            return win::INVALID_HANDLE_VALUE;
        }
        // Sharing is checked only for existing files; a newly created entry has no opens yet.
        if (!SharingAllows(*entry, access, shareMode)) {
            SetLastError(win::ERROR_SHARING_VIOLATION);
            return win::INVALID_HANDLE_VALUE;
        }
    }
    // Example: flags containing FILE_ATTRIBUTE_HIDDEN plus non-attribute flag bits give HIDDEN
    // alone, while flags 0 give ARCHIVE. TRUNCATE_EXISTING keeps the old attributes.
    const win::DWORD newAttributes =
        (flags & kAttributeMask) != 0 ? (flags & kAttributeMask) : win::FILE_ATTRIBUTE_ARCHIVE;
    if (create) {
        if (const win::DWORD error = files_->CreateEmptyFile(*full, &entry); error != 0) {
            SetLastError(error);
            return win::INVALID_HANDLE_VALUE;
        }
        entry->attributes = newAttributes;
        // The log uses the path stored by the file system, not the caller's spelling.
        log_.Add("file-create", {{"path", entry->path}});
    } else if (truncate) {
        entry->data.clear();
        if (creation == win::CREATE_ALWAYS) {
            entry->attributes = newAttributes;
        }
        log_.Add("file-create", {{"path", entry->path}, {"replaced", true}});
    }
    // The handle is added only after every check has passed, so a failed call registers no open.
    win::HANDLE handle = handles_.Add(std::make_shared<FileObject>(entry, access, shareMode));
    // Opening an existing file "always" reports that it was there.
    const bool existed = !create && (creation == win::CREATE_ALWAYS || creation == win::OPEN_ALWAYS);
    SetLastError(existed ? win::ERROR_ALREADY_EXISTS : 0);
    return handle;
}

// The file or directory `name` names; null with the last error set when there is no
// name or nothing by it.
static std::shared_ptr<FileSystem::Entry> ExistingEntry(Machine& machine, win::LPCSTR name) {
    if (name == nullptr) {
        machine.SetLastError(win::ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The redirected name goes straight to Find, so a relative name is resolved there.
    const std::string path = machine.Wow64Path(name);
    auto entry = machine.Files().Find(path);
    if (!entry) {
        machine.SetLastError(machine.Files().MissingError(path));
    }
    return entry;
}

// The file of a read or write, checked as Windows does (handle kind, arguments, access);
// null with the error set otherwise.
static std::shared_ptr<FileObject> TransferFile(Machine& machine, win::HANDLE file, const void* buffer,
                                                win::DWORD count, win::OVERLAPPED* overlapped,
                                                win::DWORD access) {
    // Errors come in this order: wrong handle kind, then bad arguments, then missing access.
    auto object = HandleOf<FileObject, DeviceObject>(machine, file);
    if (!object) {
        return nullptr;
    }
    // Overlapped I/O is not supported: any OVERLAPPED is rejected. A null buffer is accepted only
    // with a zero count.
    if (overlapped != nullptr || (buffer == nullptr && count != 0)) {
        machine.SetLastError(win::ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The handle's access must include GENERIC_READ for ReadFile and GENERIC_WRITE for WriteFile.
    if ((object->open.access & access) == 0) {
        machine.SetLastError(win::ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return object;
}

win::BOOL Machine::ReadFile(win::HANDLE file, win::LPVOID buffer, win::DWORD toRead, win::DWORD* read,
                            win::OVERLAPPED* overlapped) {
    // Zeroed first so the caller sees 0 even when validation fails.
    if (read != nullptr) {
        *read = 0;
    }
    auto object = TransferFile(*this, file, buffer, toRead, overlapped, win::GENERIC_READ);
    if (!object) {
        return win::FALSE;
    }
    const auto& data = object->entry->data;
    // Example: 10 bytes of data with position 12 gives 0 available; the read succeeds with 0
    // bytes, which signals end of file.
    const std::uint64_t available = object->position < data.size() ? data.size() - object->position : 0;
    const auto count = static_cast<win::DWORD>(std::min<std::uint64_t>(toRead, available));
    if (count != 0) {
        std::memcpy(buffer, data.data() + object->position, count);
    }
    // Advances only by the bytes actually copied.
    object->position += count;
    if (read != nullptr) {
        *read = count;
    }
    return win::TRUE;
}

win::BOOL Machine::WriteFile(win::HANDLE file, win::LPCVOID buffer, win::DWORD toWrite, win::DWORD* written,
                             win::OVERLAPPED* overlapped) {
    if (written != nullptr) {
        *written = 0;
    }
    auto object = TransferFile(*this, file, buffer, toWrite, overlapped, win::GENERIC_WRITE);
    if (!object) {
        return win::FALSE;
    }
    auto& data = object->entry->data;
    // Computed in 64 bits. Example: position 100 on a 10-byte file, writing 4, resizes to 104 with
    // bytes 10..99 zero.
    const std::uint64_t end = object->position + toWrite;
    if (end > data.size()) {
        data.resize(end, 0); // a write beyond the end fills the gap with zeros
    }
    if (toWrite != 0) {
        std::memcpy(data.data() + object->position, buffer, toWrite);
    }
    // Logged before the position moves, so "offset" is where the write began; zero-length writes
    // are logged too.
    log_.Add("file-write", {{"path", object->entry->path}, {"offset", object->position}, {"size", toWrite}});
    object->position = end;
    if (written != nullptr) {
        *written = toWrite;
    }
    return win::TRUE;
}

win::DWORD Machine::SetFilePointer(win::HANDLE file, win::LONG distance, win::LONG* distanceHigh,
                                   win::DWORD method) {
    // Uses Get directly, so a device handle gets ERROR_INVALID_HANDLE here rather than
    // ERROR_INVALID_FUNCTION.
    auto object = handles_.Get<FileObject>(file);
    if (!object) {
        SetLastError(win::ERROR_INVALID_HANDLE);
        return win::INVALID_SET_FILE_POINTER;
    }
    // Without a high part, the distance is a signed 32-bit value. With one, the two halves form a
    // 64-bit value. Example: distance 0xFFFFFFFF with high 0 moves +4294967295; with no high part
    // it moves -1.
    std::int64_t move = distance;
    if (distanceHigh != nullptr) {
        move = static_cast<std::int64_t>(
            (static_cast<std::uint64_t>(static_cast<std::uint32_t>(*distanceHigh)) << 32) |
            static_cast<std::uint32_t>(distance));
    }
    std::int64_t base = 0;
    if (method == win::FILE_CURRENT) {
        base = static_cast<std::int64_t>(object->position);
    } else if (method == win::FILE_END) {
        base = static_cast<std::int64_t>(object->entry->data.size());
    } else if (method != win::FILE_BEGIN) {
        SetLastError(win::ERROR_INVALID_PARAMETER);
        return win::INVALID_SET_FILE_POINTER;
    }
    const std::int64_t target = base + move;
    if (target < 0) {
        SetLastError(kErrorNegativeSeek);
        return win::INVALID_SET_FILE_POINTER;
    }
    // Seeking past the end is allowed; the data grows only when something is written.
    object->position = static_cast<std::uint64_t>(target);
    // The high part is written back only on success.
    if (distanceHigh != nullptr) {
        *distanceHigh = static_cast<win::LONG>(object->position >> 32);
    }
    // A low part of 0xFFFFFFFF is a valid position; callers tell it apart by the last error.
    SetLastError(0);
    return static_cast<win::DWORD>(object->position & 0xFFFFFFFF);
}

win::DWORD Machine::GetFileSize(win::HANDLE file, win::DWORD* sizeHigh) {
    // A device handle here yields ERROR_INVALID_FUNCTION.
    auto object = HandleOf<FileObject, DeviceObject>(*this, file);
    if (!object) {
        return win::INVALID_FILE_SIZE;
    }
    const std::uint64_t size = object->entry->data.size();
    if (sizeHigh != nullptr) {
        *sizeHigh = static_cast<win::DWORD>(size >> 32);
    }
    // Cleared because INVALID_FILE_SIZE can also be a genuine low part of the size.
    SetLastError(0);
    return static_cast<win::DWORD>(size & 0xFFFFFFFF);
}

win::BOOL Machine::DeviceIoControl(win::HANDLE device, win::DWORD code, win::LPVOID inBuffer,
                                   win::DWORD inSize, win::LPVOID outBuffer, win::DWORD outSize,
                                   win::DWORD* bytesReturned, win::OVERLAPPED* overlapped) {
    // A file handle here yields ERROR_INVALID_FUNCTION.
    auto object = HandleOf<DeviceObject, FileObject>(*this, device);
    if (!object) {
        return win::FALSE;
    }
    if (overlapped != nullptr) {
        SetLastError(win::ERROR_INVALID_PARAMETER);
        return win::FALSE;
    }
    win::DWORD returned = 0;
    win::DWORD error = 0;
    const win::BOOL ok =
        object->node->IoControl(code, inBuffer, inSize, outBuffer, outSize, &returned, error);
    // The returned byte count reaches the caller even when the node reports failure.
    if (bytesReturned != nullptr) {
        *bytesReturned = returned;
    }
    if (!ok) {
        // A node that fails without naming an error is reported as ERROR_INVALID_FUNCTION.
        SetLastError(error != 0 ? error : win::ERROR_INVALID_FUNCTION);
        return win::FALSE;
    }
    return win::TRUE;
}

win::DWORD Machine::GetLogicalDriveStringsA(win::DWORD size, win::LPSTR buffer) {
    std::string strings;
    // Example: drives C and D build "C:\", zero, "D:\", zero, which is length 8; the buffer needs
    // 9 and the call returns 8.
    for (const auto& [letter, type] : driveLetters_) {
        strings += letter;
        strings += ":\\";
        strings += '\0';
    }
    const auto length = static_cast<win::DWORD>(strings.size());
    // Room for the strings and the final terminating zero, or the size that would be.
    if (buffer == nullptr || size < length + 1) {
        return length + 1;
    }
    std::memcpy(buffer, strings.data(), length);
    buffer[length] = '\0';
    return length;
}

win::UINT Machine::GetDriveTypeA(win::LPCSTR root) {
    // With no root given, the first three characters of the current directory are used, such as
    // "C:\".
    std::string path = root != nullptr ? root : files_->CurrentDirectory().substr(0, 3);
    std::replace(path.begin(), path.end(), '/', '\\');
    // Only "X:" or "X:\" (slashes already turned into backslashes) names a root; "C:\dir" or a UNC
    // root gives DRIVE_NO_ROOT_DIR.
    if (path.size() < 2 || path.size() > 3 || path[1] != ':' || (path.size() == 3 && path[2] != '\\')) {
        return win::DRIVE_NO_ROOT_DIR;
    }
    // The letter is looked up upper-cased, so "c:" and "C:" match the same entry.
    auto it = driveLetters_.find(static_cast<char>(std::toupper(static_cast<unsigned char>(path[0]))));
    return it == driveLetters_.end() ? win::DRIVE_NO_ROOT_DIR : it->second;
}

win::BOOL Machine::CopyFileA(win::LPCSTR from, win::LPCSTR to, win::BOOL failIfExists) {
    if (from == nullptr || to == nullptr) {
        SetLastError(win::ERROR_INVALID_PARAMETER);
        return win::FALSE;
    }
    // Both names pass WOW64 redirection. The source is looked up directly, while the target must
    // resolve to a full path.
    const std::string sourcePath = Wow64Path(from);
    auto source = files_->Find(sourcePath);
    if (!source) {
        SetLastError(files_->MissingError(sourcePath));
        return win::FALSE;
    }
    const auto target = files_->FullPath(Wow64Path(to));
    if (!target) {
        SetLastError(kErrorInvalidName);
        return win::FALSE;
    }
    if (source->directory) {
        SetLastError(win::ERROR_ACCESS_DENIED);
        return win::FALSE;
    }
    // The copy reads as if opened with GENERIC_READ and FILE_SHARE_READ, so any open that writes,
    // or that denies shared reading, blocks it.
    if (!SharingAllows(*source, win::GENERIC_READ, win::FILE_SHARE_READ)) {
        SetLastError(win::ERROR_SHARING_VIOLATION);
        return win::FALSE;
    }
    // Checks on an existing target run in this order: failIfExists, directory or read-only, open
    // handles, then identity with the source.
    if (auto existing = files_->Find(*target)) {
        if (failIfExists) {
            SetLastError(win::ERROR_FILE_EXISTS);
            return win::FALSE;
        }
        if (existing->directory || (existing->attributes & win::FILE_ATTRIBUTE_READONLY) != 0) {
            SetLastError(win::ERROR_ACCESS_DENIED);
            return win::FALSE;
        }
        if (!existing->opens.empty()) {
            SetLastError(win::ERROR_SHARING_VIOLATION);
            return win::FALSE;
        }
        if (existing == source) {
            SetLastError(win::ERROR_SHARING_VIOLATION); // copying a file onto itself
            return win::FALSE;
        }
    }
    // The target's parent directory must already exist; none is created.
    if (!files_->ParentExists(*target)) {
        SetLastError(win::ERROR_PATH_NOT_FOUND);
        return win::FALSE;
    }
    if (Protected(*this, *target)) {
        SetLastError(win::ERROR_ACCESS_DENIED);
        return win::FALSE;
    }
    // The copy keeps the source's attributes and is marked for archiving.
    auto copy = files_->AddFile(*target, source->data, source->attributes | win::FILE_ATTRIBUTE_ARCHIVE);
    log_.Add("file-copy", {{"from", source->path}, {"to", copy->path}, {"size", copy->data.size()}});
    return win::TRUE;
}

win::BOOL Machine::DeleteFileA(win::LPCSTR name) {
    auto entry = ExistingEntry(*this, name);
    if (!entry) {
        return win::FALSE;
    }
    // Read-only files, directories and files in the protected tree are all refused with
    // ERROR_ACCESS_DENIED.
    if (entry->directory || (entry->attributes & win::FILE_ATTRIBUTE_READONLY) != 0 ||
        Protected(*this, entry->path)) {
        SetLastError(win::ERROR_ACCESS_DENIED);
        return win::FALSE;
    }
    if (!entry->opens.empty()) {
        SetLastError(win::ERROR_SHARING_VIOLATION);
        return win::FALSE;
    }
    // `entry` is still held here, so its path remains available for the log after removal.
    files_->Remove(entry->path);
    log_.Add("file-delete", {{"path", entry->path}});
    return win::TRUE;
}

win::DWORD Machine::GetFileAttributesA(win::LPCSTR name) {
    auto entry = ExistingEntry(*this, name);
    if (!entry) {
        return win::INVALID_FILE_ATTRIBUTES;
    }
    // A directory reports FILE_ATTRIBUTE_DIRECTORY together with whatever bits it holds.
    if (entry->directory) {
        return win::FILE_ATTRIBUTE_DIRECTORY | entry->attributes;
    }
    // A file with no stored bits is reported as FILE_ATTRIBUTE_NORMAL.
    return entry->attributes != 0 ? entry->attributes : win::FILE_ATTRIBUTE_NORMAL;
}

win::BOOL Machine::SetFileAttributesA(win::LPCSTR name, win::DWORD attributes) {
    auto entry = ExistingEntry(*this, name);
    if (!entry) {
        return win::FALSE;
    }
    // Only protection is checked, so the read-only bit can always be cleared, and directories are
    // accepted too.
    if (Protected(*this, entry->path)) {
        SetLastError(win::ERROR_ACCESS_DENIED);
        return win::FALSE;
    }
    entry->attributes = attributes & kAttributeMask;
    log_.Add("file-attributes", {{"path", entry->path}, {"attributes", entry->attributes}});
    return win::TRUE;
}

win::BOOL Machine::CreateDirectoryA(win::LPCSTR name, win::SECURITY_ATTRIBUTES*) {
    if (name == nullptr) {
        SetLastError(win::ERROR_INVALID_PARAMETER);
        return win::FALSE;
    }
    const std::string path = Wow64Path(name);
    const auto full = files_->FullPath(path);
    // Protection is checked only for a directory that does not exist yet. An existing path or an
    // unresolvable name is left for CreateDirectory to report.
    if (full && !files_->Exists(*full) && Protected(*this, *full)) {
        SetLastError(win::ERROR_ACCESS_DENIED);
        return win::FALSE;
    }
    if (const win::DWORD error = files_->CreateDirectory(path); error != 0) {
        SetLastError(error);
        return win::FALSE;
    }
    // Looks the new directory up again to log its stored path.
    log_.Add("dir-create", {{"path", files_->Find(path)->path}});
    return win::TRUE;
}

} // namespace sim
