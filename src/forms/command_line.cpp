#include "forms/command_line.h"

#include <algorithm>
#include <array>
#include <vector>

#include "win/api.h"

namespace ostrel {

namespace {

constexpr std::size_t kTagSize = 16;
// Untagged images come in these sizes only (KiB); a trailing part under 1 KiB is dropped.
constexpr std::array<std::uint64_t, 6> kImageKiB = {128, 256, 320, 512, 1024, 2048};
constexpr std::size_t kTemplateSize = 36;

// ASCII upper case: every ANSI code page maps its other characters to something that
// cannot make an argument equal "/S", so this decides the switch as the system would.
std::string UpperCase(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

bool FileExists(const std::string& name) {
    const win::DWORD attributes = win::GetFileAttributesA(name.c_str());
    return attributes != win::INVALID_FILE_ATTRIBUTES && (attributes & win::FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool IsPrintable(std::uint8_t b) {
    return b >= 0x21 && b <= 0x7E;
}

class OpenFile {
public:
    explicit OpenFile(win::HANDLE handle) : handle_(handle) {}
    ~OpenFile() { win::CloseHandle(handle_); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    bool Seek(win::LONG distance, win::DWORD method) {
        return win::SetFilePointer(handle_, distance, nullptr, method) != win::INVALID_SET_FILE_POINTER;
    }
    // Exactly `count` bytes from the current position; a short file is a failure.
    bool Read(std::uint8_t* buffer, std::size_t count) {
        while (count > 0) {
            win::DWORD read = 0;
            if (!win::ReadFile(handle_, buffer, static_cast<win::DWORD>(count), &read, nullptr) ||
                read == 0) {
                return false;
            }
            buffer += read;
            count -= read;
        }
        return true;
    }
    // The file's length, or false when the system cannot tell it.
    bool Length(std::uint64_t& length) {
        win::DWORD high = 0;
        win::SetLastError(0);
        const win::DWORD low = win::GetFileSize(handle_, &high);
        if (low == win::INVALID_FILE_SIZE && win::GetLastError() != 0) {
            return false;
        }
        length = (static_cast<std::uint64_t>(high) << 32) | low;
        return true;
    }

private:
    win::HANDLE handle_;
};

// The last 16 bytes are all printable: the image carries a text trailer and is taken
// whole. A file too short to hold one, or one whose end cannot be read, is untagged.
bool IsTagged(OpenFile& file, std::uint64_t length) {
    std::array<std::uint8_t, kTagSize> tail{};
    if (length < kTagSize || !file.Seek(-static_cast<win::LONG>(kTagSize), win::FILE_END) ||
        !file.Read(tail.data(), tail.size())) {
        return false;
    }
    return std::all_of(tail.begin(), tail.end(), IsPrintable);
}

// Loads the file as slot 1. False: the application is to quit (the file cannot be opened
// or read, or its size is refused). The file is read into a buffer first: a refused or
// short file leaves the package and the options as they were, so nothing of it can be
// written to a drive.
bool LoadFirmwareFile(const std::string& name, Package& package, Options& options) {
    const win::HANDLE handle =
        win::CreateFileA(name.c_str(), win::GENERIC_READ, win::FILE_SHARE_READ, nullptr, win::OPEN_EXISTING,
                         win::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == win::INVALID_HANDLE_VALUE) {
        return false;
    }
    OpenFile file(handle);

    std::uint64_t length = 0;
    if (!file.Length(length)) {
        return false;
    }
    std::uint64_t size = length;
    if (IsTagged(file, length)) {
        if (length > ImageAreaSize) {
            return false;
        }
    } else {
        const std::uint64_t kib = length / 1024;
        if (std::find(kImageKiB.begin(), kImageKiB.end(), kib) == kImageKiB.end()) {
            return false;
        }
        size = kib * 1024;
    }
    std::vector<std::uint8_t> image(static_cast<std::size_t>(size));
    if (!file.Seek(0, win::FILE_BEGIN) || !file.Read(image.data(), image.size())) {
        return false;
    }

    options.ImageCount = 1;
    options.ExternalImage = true;
    // Ten digits hold any 32-bit length; longer files were refused above.
    package.SetExternalImageSize(static_cast<std::uint32_t>(length));
    std::copy(image.begin(), image.end(), package.ImageArea().begin());
    // The recorded length keeps the part under 1 KiB that is not loaded; the image area
    // there still holds other bytes, which would be written after the file's own. They
    // become the flash's erased state instead, so no byte reaches the drive that is not
    // the file's own or erased flash.
    std::fill(package.ImageArea().begin() + static_cast<std::ptrdiff_t>(size),
              package.ImageArea().begin() + static_cast<std::ptrdiff_t>(length), std::uint8_t{0xFF});
    ReadImageRevision(package, static_cast<std::uint32_t>(size));
    package.ClearDriveTable();
    return true;
}

// Template head with the peripheral type: 05 80 00, format 32/31/21, length 1F/5B/8B.
bool IsFormA(std::span<const std::uint8_t> area, std::size_t h) {
    const std::uint8_t format = area[h + 3];
    const std::uint8_t length = area[h + 4];
    return area[h] == 0x05 && area[h + 1] == 0x80 && area[h + 2] == 0x00 &&
           (format == 0x32 || format == 0x31 || format == 0x21) &&
           (length == 0x1F || length == 0x5B || length == 0x8B);
}

// Template head found one byte late: 80 00 32 33, the peripheral type just before it.
bool IsFormB(std::span<const std::uint8_t> area, std::size_t h) {
    return area[h] == 0x80 && area[h + 1] == 0x00 && area[h + 2] == 0x32 && area[h + 3] == 0x33;
}

std::string TextUpToNul(std::span<const std::uint8_t> bytes) {
    const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    return std::string(bytes.begin(), end);
}

// Templates that do not name a running firmware: a revision beginning with "0", the boot
// area's own template, or a revision whose last three characters are a number. The
// three characters are taken as a text, up to a NUL.
bool IsRejected(std::span<const std::uint8_t> candidate) {
    const auto revision = candidate.subspan(32, 4);
    if (revision[0] == '0') {
        return true;
    }
    if (TrimBlanks(TextUpToNul(candidate.subspan(16, 16))) == "BOOT") {
        return true;
    }
    return IsPlatformInteger(TextUpToNul(revision.subspan(1)));
}

} // namespace

bool IsPlatformInteger(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') {
        ++i;
    }
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    bool hex = false;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        i += 1;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    const std::string_view digits = text.substr(i);
    const auto isDigit = [hex](char c) {
        return (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
    };
    return !digits.empty() && std::all_of(digits.begin(), digits.end(), isDigit);
}

void ReadImageRevision(Package& package, std::uint32_t size) {
    const std::span<const std::uint8_t> area = package.ImageArea();
    const std::size_t scanned = std::min<std::size_t>(size, area.size());
    if (scanned < 5) {
        return;
    }
    // Bytes of a candidate past `size` are the ImageArea's as they stand; a template that
    // would run past the end of the ImageArea is not taken.
    for (std::size_t h = 0; h <= scanned - 5; ++h) {
        if (IsFormA(area, h)) {
            if (h + kTemplateSize > area.size()) {
                continue;
            }
            // The revision is written before the checks: a rejected one stays until a
            // later template replaces it.
            package.SetNewFwPrefix(area.subspan(h + 32).first<4>());
            if (!IsRejected(area.subspan(h, kTemplateSize))) {
                return;
            }
        } else if (IsFormB(area, h)) {
            if (h + 31 + 4 > area.size()) {
                continue;
            }
            package.SetNewFwPrefix(area.subspan(h + 31).first<4>());
            return;
        }
    }
}

bool IsRecheckStart(const std::vector<std::string>& args) {
    return args.size() == 3 && args[0] == "/ORVOCHECK";
}

bool HasSilentSwitch(const std::vector<std::string>& args) {
    if (IsRecheckStart(args)) {
        return false;
    }
    return std::any_of(args.begin(), args.end(),
                       [](const std::string& arg) { return UpperCase(arg) == "/S"; });
}

CommandLineResult ParseCommandLine(const std::vector<std::string>& args, Package& package, Options& options) {
    CommandLineResult result;
    // The Orvo wizard's re-check after a restart: its arguments are the wizard's.
    if (IsRecheckStart(args)) {
        return result;
    }
    for (const std::string& arg : args) {
        if (UpperCase(arg) == "/S") {
            options.SilentMode = true;
        } else if (FileExists(arg)) {
            if (!LoadFirmwareFile(arg, package, options)) {
                result.QuitRequested = true;
                return result;
            }
        } else {
            // The quit takes effect later; the remaining arguments are still taken.
            result.QuitRequested = true;
        }
    }
    return result;
}

} // namespace ostrel
