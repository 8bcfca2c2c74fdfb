// Setting up the simulated PC: the default machine, power on and off, devices and
// drive letters. The System functions live in machine_<area>.cpp.
#include "sim/core/machine.h"

#include "sim/core/thread_state.h"
#include "sim/os/files.h"
#include "sim/os/modules.h"
#include "sim/os/registry.h"
#include "sim/os/security.h"
#include "sim/os/services.h"

namespace sim {

// Defined with the module functions (machine_modules.cpp): kernel32, user32, advapi32.
void DefineSystemModules(Modules& modules);

Machine::Machine()
    : files_(std::make_unique<FileSystem>()), registry_(std::make_unique<Registry>()),
      services_(std::make_unique<ServiceManager>()), security_(std::make_unique<Security>()),
      modules_(std::make_unique<Modules>()) {
    // The default PC: Windows XP SP3 on a fixed disk C:, an administrator logged on,
    // mains power and no battery (MachineFacts' defaults).
    files_->AddDirectory(facts_.windowsDirectory);
    files_->AddDirectory(facts_.systemDirectory + "\\drivers");
    files_->AddDirectory(facts_.tempDirectory);
    registry_->Create("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run");
    registry_->Create("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce");
    registry_->Create("HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services");
    registry_->Create("HKEY_CURRENT_USER\\Software");
    DefineSystemModules(*modules_);
    SetDriveLetter('C', win::DRIVE_FIXED);
    SetProgramPath(facts_.programPath);
}

Machine::~Machine() {
    PowerOff();
}

void Machine::PowerOn() {
    if (poweredOn_) {
        return;
    }
    previous_ = win::SetActive(this);
    clock_.AttachMainThread();
    poweredOn_ = true;
    log_.Add("power-on",
             {{"platform", facts_.platformId == win::VER_PLATFORM_WIN32_NT ? "nt" : "9x"},
              {"version", std::to_string(facts_.majorVersion) + "." + std::to_string(facts_.minorVersion)},
              {"wow64", facts_.wow64},
              {"administrator", security_->administrator}});
}

void Machine::PowerOff() {
    if (!poweredOn_) {
        return;
    }
    poweredOn_ = false;
    clock_.Shutdown();
    // Hand the process back to whatever was active before, unless another system took over since.
    win::System* current = win::SetActive(previous_);
    if (current != this) {
        win::SetActive(current);
    }
    previous_ = nullptr;
}

void Machine::EndProgram() {
    clock_.EndOtherThreads();
    handles_.CloseAll();
    const win::DWORD main = clock_.CurrentThread();
    for (auto it = threadStates_.begin(); it != threadStates_.end();) {
        it = it->first == main ? std::next(it) : threadStates_.erase(it);
    }
    if (auto it = threadStates_.find(main); it != threadStates_.end()) {
        *it->second = ThreadState{};
    }
}

void Machine::SetProgramPath(const std::string& path) {
    facts_.programPath = files_->FullPath(path).value_or(path);
    // The executable's first bytes: enough for a file that is there.
    files_->AddFile(facts_.programPath, {'M', 'Z'});
}

void Machine::AddDevice(const std::string& name, std::shared_ptr<DeviceNode> device) {
    devices_[UpperCase(name)] = std::move(device);
}

std::shared_ptr<DeviceNode> Machine::FindDevice(const std::string& name) const {
    auto it = devices_.find(UpperCase(name));
    return it == devices_.end() ? nullptr : it->second;
}

void Machine::SetDriveLetter(char letter, win::UINT type) {
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    if (upper < 'A' || upper > 'Z') {
        return;
    }
    if (type == win::DRIVE_UNKNOWN || type == win::DRIVE_NO_ROOT_DIR) {
        driveLetters_.erase(upper);
        return;
    }
    driveLetters_[upper] = type;
    if (type == win::DRIVE_FIXED || type == win::DRIVE_RAMDISK) {
        files_->AddDirectory(std::string(1, upper) + ":\\");
    }
}

} // namespace sim
