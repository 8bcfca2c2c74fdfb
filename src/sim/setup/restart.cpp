#include "sim/setup/restart.h"

#include <stdexcept>

#include "sim/core/machine.h"
#include "sim/drive/drive.h"
#include "sim/os/files.h"
#include "sim/os/registry.h"
#include "sim/os/security.h"
#include "sim/os/services.h"

namespace sim {

namespace {

const char* const kRunOnceKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
const char* const kServicesKey = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services";

// Service keys written straight into the registry take effect now: each one the database
// does not know yet, with an image path, becomes a service.
void ReadServiceKeys(Machine& machine) {
    const auto services = machine.Reg().Find(kServicesKey);
    if (!services) {
        return;
    }
    for (const auto& [upper, key] : services->subKeys) {
        if (key->deleted || machine.Services().Find(key->name)) {
            continue;
        }
        const std::string path = std::string(kServicesKey) + "\\" + key->name;
        const auto image = machine.Reg().GetString(path, "ImagePath");
        if (!image) {
            continue;
        }
        Service service;
        service.name = key->name;
        service.displayName = machine.Reg().GetString(path, "DisplayName").value_or(key->name);
        service.binaryPath = *image;
        service.type = machine.Reg().GetDword(path, "Type").value_or(win::SERVICE_KERNEL_DRIVER);
        service.startType = machine.Reg().GetDword(path, "Start").value_or(win::SERVICE_DEMAND_START);
        service.errorControl =
            machine.Reg().GetDword(path, "ErrorControl").value_or(win::SERVICE_ERROR_NORMAL);
        machine.Services().Add(service);
    }
}

// At boot the service database is read again: services marked for deletion are gone,
// drivers of the boot, system and automatic start types run when their file is there,
// every other service is stopped.
void BootServices(Machine& machine) {
    std::vector<std::string> gone;
    for (const auto& [upper, service] : machine.Services().All()) {
        if (service->markedForDelete) {
            gone.push_back(service->name);
        }
    }
    for (const auto& name : gone) {
        machine.Services().Remove(name);
    }
    ReadServiceKeys(machine);
    for (const auto& [upper, service] : machine.Services().All()) {
        service->openHandles = 0;
        service->state = win::SERVICE_STOPPED;
        if (service->startType <= win::SERVICE_AUTO_START && service->startError == 0 &&
            machine.Files().Exists(machine.ServiceBinaryFile(service->binaryPath)) &&
            machine.Services().RunStartHandler(*service) == 0) {
            service->state = win::SERVICE_RUNNING;
        }
    }
}

bool HasExtension(const std::string& path) {
    const auto slash = path.find_last_of("\\/");
    const auto dot = path.find_last_of('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

} // namespace

bool RestartPending(Machine& machine) {
    return machine.Users().restartsAccepted > machine.Users().restartsDone;
}

std::vector<std::string> SplitCommandLine(const std::string& line) {
    std::vector<std::string> args;
    std::size_t i = 0;
    // The program's name: up to the closing quote, or up to the first blank.
    std::string name;
    if (i < line.size() && line[i] == '"') {
        ++i;
        while (i < line.size() && line[i] != '"') {
            name += line[i++];
        }
        if (i < line.size()) {
            ++i;
        }
    } else {
        while (i < line.size() && !IsBlank(line[i])) {
            name += line[i++];
        }
    }
    args.push_back(name);
    // The others: blanks separate outside quotes; 2n backslashes before a quote give n and
    // the quote opens or closes, 2n+1 give n and a quote; "" inside quotes is one quote.
    while (true) {
        while (i < line.size() && IsBlank(line[i])) {
            ++i;
        }
        if (i >= line.size()) {
            break;
        }
        std::string arg;
        bool quoted = false;
        while (i < line.size() && (quoted || !IsBlank(line[i]))) {
            std::size_t backslashes = 0;
            while (i < line.size() && line[i] == '\\') {
                ++backslashes;
                ++i;
            }
            if (i < line.size() && line[i] == '"') {
                arg.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    arg += '"';
                } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                    arg += '"';
                    ++i;
                } else {
                    quoted = !quoted;
                }
                ++i;
            } else {
                arg.append(backslashes, '\\');
                if (i < line.size() && (quoted || !IsBlank(line[i]))) {
                    arg += line[i++];
                }
            }
        }
        args.push_back(arg);
    }
    return args;
}

std::optional<std::string> StartedFile(const FileSystem& files, const std::string& line) {
    const auto exists = [&](const std::string& name) -> std::optional<std::string> {
        const std::string candidate = HasExtension(name) ? name : name + ".exe";
        const auto entry = files.Find(candidate);
        if (entry && !entry->directory) {
            return files.FullPath(candidate);
        }
        return std::nullopt;
    };
    if (!line.empty() && line[0] == '"') {
        const auto close = line.find('"', 1);
        return exists(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    }
    for (std::size_t end = 0; end <= line.size(); ++end) {
        if (end == line.size() || IsBlank(line[end])) {
            if (end > 0) {
                if (auto found = exists(line.substr(0, end))) {
                    return found;
                }
            }
        }
    }
    return std::nullopt;
}

std::vector<ProgramStart> Restart(Machine& machine) {
    if (!RestartPending(machine)) {
        throw std::logic_error("the simulated PC restarts only after an accepted restart request");
    }
    // The program's process ends with the session.
    machine.EndProgram();
    ++machine.Users().restartsDone;
    machine.Clock().SleepFor(kBootMilliseconds * kMillisecond);

    // A new logon: privileges are disabled again until the program enables them.
    for (const auto& [luid, enabled] : machine.Users().Privileges()) {
        machine.Users().SetEnabled(luid, false);
    }
    BootServices(machine);
    // Every drive is switched on again: its flash (and the firmware in it) stays, what it
    // held in memory does not; it reports a power-on reset and becomes ready.
    for (const auto& drive : Drives(machine).All()) {
        drive->Commands().Reset(machine.Clock().Now());
    }
    Drives(machine).aspiHeld.clear();
    machine.Log().Add("boot", {{"restart", machine.Users().restartsDone}});

    // RunOnce of the machine runs at an administrator's logon (on the 9x family, which has
    // no security, at every start), value by value in the order the registry lists them (by
    // name); each value is deleted before its command starts, so a command that fails is
    // not tried again.
    std::vector<ProgramStart> starts;
    const auto runOnce = machine.Reg().Find(kRunOnceKey);
    const bool nt = machine.Facts().platformId == win::VER_PLATFORM_WIN32_NT;
    if (!runOnce || (nt && !machine.Users().administrator)) {
        return starts;
    }
    std::vector<Registry::Value> values;
    for (const auto& [upper, value] : runOnce->values) {
        values.push_back(value);
    }
    for (const Registry::Value& value : values) {
        const auto command = machine.Reg().GetString(kRunOnceKey, value.name);
        runOnce->values.erase(UpperCase(value.name));
        EventLog::Fields fields{{"name", value.name}, {"deleted", true}};
        if (!command) {
            fields["error"] = "not a string";
            machine.Log().Add("runonce", fields);
            continue;
        }
        fields["command"] = *command;
        const auto file = StartedFile(machine.Files(), *command);
        if (!file) {
            fields["error"] = win::ERROR_FILE_NOT_FOUND;
        } else {
            fields["started"] = *file;
            if (UpperCase(*file) == UpperCase(machine.Facts().programPath)) {
                std::vector<std::string> args = SplitCommandLine(*command);
                args.erase(args.begin());
                fields["arguments"] = args;
                starts.push_back({value.name, *command, std::move(args)});
            } else {
                fields["program"] = "another program";
            }
        }
        machine.Log().Add("runonce", fields);
    }
    return starts;
}

} // namespace sim
