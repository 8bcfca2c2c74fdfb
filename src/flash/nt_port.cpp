#include "flash/nt_port.h"

#include <algorithm>
#include <vector>

#include "payload/port_library.h"
#include "win/api.h"

namespace ostrel {

namespace {

constexpr const char* kServiceKey = "SYSTEM\\CurrentControlSet\\Services\\zntport";
constexpr const char* kServiceName = "zntport";
constexpr const char* kDisplayName = "NTPort Library Driver";
constexpr const char* kServiceImagePath = "System32\\Drivers\\zntport.sys";
constexpr std::uint16_t kProbePort = 0x71;

bool IsNt() {
    win::OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    return win::GetVersionExA(&info) && info.dwPlatformId == win::VER_PLATFORM_WIN32_NT;
}

void SetDword(win::HKEY key, const char* name, win::DWORD value) {
    win::RegSetValueExA(key, name, 0, win::REG_DWORD, reinterpret_cast<const win::BYTE*>(&value),
                        sizeof value);
}

void SetText(win::HKEY key, const char* name, win::DWORD type, const std::string& value) {
    win::RegSetValueExA(key, name, 0, type, reinterpret_cast<const win::BYTE*>(value.c_str()),
                        static_cast<win::DWORD>(value.size() + 1));
}

// The service key, written directly when the service has never been installed.
void WriteServiceKey() {
    win::HKEY key = nullptr;
    if (win::RegOpenKeyExA(win::HKEY_LOCAL_MACHINE, kServiceKey, 0, win::KEY_READ, &key) ==
        win::ERROR_SUCCESS) {
        win::RegCloseKey(key); // an existing key is left untouched
        return;
    }
    if (win::RegCreateKeyExA(win::HKEY_LOCAL_MACHINE, kServiceKey, 0, nullptr, win::REG_OPTION_NON_VOLATILE,
                             win::KEY_ALL_ACCESS, nullptr, &key, nullptr) != win::ERROR_SUCCESS) {
        return;
    }
    SetDword(key, "Type", 1);
    SetDword(key, "Start", 2);
    SetDword(key, "ErrorControl", 1);
    SetText(key, "DisplayName", win::REG_SZ, kDisplayName);
    SetText(key, "ImagePath", win::REG_EXPAND_SZ, "\\??\\" + SystemFile("drivers\\zntport.sys"));
    win::RegCloseKey(key);
}

// Whether the file at `path` holds exactly `payload`. A file that cannot be opened for
// reading without sharing counts as not ours, and is written again.
bool HoldsPayload(const std::string& path, std::span<const std::uint8_t> payload) {
    win::HANDLE file = win::CreateFileA(path.c_str(), win::GENERIC_READ, 0, nullptr, win::OPEN_EXISTING,
                                        win::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == win::INVALID_HANDLE_VALUE) {
        return false;
    }
    bool same = win::GetFileSize(file, nullptr) == payload.size();
    if (same) {
        std::vector<std::uint8_t> contents(payload.size());
        win::DWORD read = 0;
        same =
            win::ReadFile(file, contents.data(), static_cast<win::DWORD>(contents.size()), &read, nullptr) &&
            read == contents.size() && std::equal(contents.begin(), contents.end(), payload.begin());
    }
    win::CloseHandle(file);
    return same;
}

// Writes `payload` to `path` unless it is already there; true when it was written.
bool WritePayload(const std::string& path, std::span<const std::uint8_t> payload) {
    if (HoldsPayload(path, payload)) {
        return false;
    }
    win::HANDLE file = win::CreateFileA(path.c_str(), win::GENERIC_WRITE, 0, nullptr, win::CREATE_ALWAYS,
                                        win::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == win::INVALID_HANDLE_VALUE) {
        return false;
    }
    win::DWORD written = 0;
    win::WriteFile(file, payload.data(), static_cast<win::DWORD>(payload.size()), &written, nullptr);
    win::CloseHandle(file);
    return true;
}

bool Exists(const std::string& path) {
    return win::GetFileAttributesA(path.c_str()) != win::INVALID_FILE_ATTRIBUTES;
}

void CreateAndStartService() {
    if (win::SC_HANDLE manager = win::OpenSCManagerA(nullptr, nullptr, win::SC_MANAGER_ALL_ACCESS)) {
        // Creation fails quietly when the service is already there.
        if (win::SC_HANDLE service = win::CreateServiceA(
                manager, kServiceName, kDisplayName, win::SERVICE_ALL_ACCESS, win::SERVICE_KERNEL_DRIVER,
                win::SERVICE_DEMAND_START, win::SERVICE_ERROR_IGNORE, kServiceImagePath, nullptr, nullptr,
                nullptr, nullptr, nullptr)) {
            win::CloseServiceHandle(service);
        }
        win::CloseServiceHandle(manager);
    }
    if (win::SC_HANDLE manager = win::OpenSCManagerA(nullptr, nullptr, win::SC_MANAGER_ALL_ACCESS)) {
        if (win::SC_HANDLE service = win::OpenServiceA(manager, kServiceName, win::SERVICE_ALL_ACCESS)) {
            win::StartServiceA(service, 0, nullptr);
            win::CloseServiceHandle(service);
        }
        win::CloseServiceHandle(manager);
    }
}

template <class F> F Bind(win::HMODULE module, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(win::GetProcAddress(module, name)));
}

} // namespace

std::string SystemFile(const std::string& name) {
    char directory[win::MAX_PATH] = {};
    win::GetSystemDirectoryA(directory, sizeof directory);
    std::string path = directory;
    if (path.empty() || path.back() != '\\') {
        path += '\\';
    }
    return path + name;
}

bool TNtPort::InstallPortDriver() {
    const auto library = PortLibraryImage();
    const auto driver = PortDriverImage();
    // A build without the port library's files has no port-I/O engine and writes nothing.
    if (library.size() != kPortLibrarySize || driver.size() != kPortDriverSize) {
        return false;
    }
    const bool nt = IsNt();
    if (nt) {
        WriteServiceKey();
    }
    // "Already installed" means the file holds our payload: one of the same size but other
    // content is replaced, so that the program never loads or starts a file it did not carry.
    const std::string libraryPath = SystemFile("ntport.dll");
    bool written = WritePayload(libraryPath, library);
    if (!Exists(libraryPath)) {
        return false;
    }
    if (nt) {
        const std::string driverPath = SystemFile("drivers\\zntport.sys");
        written = WritePayload(driverPath, driver) || written;
        if (!Exists(driverPath)) {
            return false;
        }
        if (written) {
            CreateAndStartService();
        }
    }
    return true;
}

TNtPort::TNtPort() {
    if (!InstallPortDriver()) {
        return;
    }
    // By full path, never through the library search order.
    library_ = win::LoadLibraryA(SystemFile("ntport.dll").c_str());
    if (library_ == nullptr) {
        return;
    }
    inport_ = Bind<win::PortInportFunction>(library_, "Inport");
    outport_ = Bind<win::PortOutportFunction>(library_, "Outport");
    inportW_ = Bind<win::PortInportWFunction>(library_, "InportW");
    outportW_ = Bind<win::PortOutportWFunction>(library_, "OutportW");
    getLastState_ = Bind<win::PortGetLastStateFunction>(library_, "GetLastState");
    if (inport_ == nullptr || outport_ == nullptr || inportW_ == nullptr || outportW_ == nullptr ||
        getLastState_ == nullptr) {
        return;
    }
    inportW_(kProbePort); // the value is not used
    char state[win::kPortStateTextRoom] = {};
    if (getLastState_(state) == 0) {
        ready_ = 1;
    }
}

TNtPort::~TNtPort() {
    if (library_ != nullptr) {
        win::FreeLibrary(library_);
    }
}

} // namespace ostrel
