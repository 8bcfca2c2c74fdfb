// The service control manager of the simulated PC. The 9x family has none. Without
// administrator rights an NT machine's manager can be queried but not changed.
// A driver service starts only when its binary is in the file system; its path is the
// system's own (the manager is no 32-bit program, no redirector applies). On a WOW64
// machine no driver starts: every driver image the simulated PC knows is a 32-bit one.
#include "sim/core/machine.h"
#include "sim/os/files.h"
#include "sim/os/security.h"
#include "sim/os/services.h"

namespace sim {

namespace {

// Error returned by OpenSCManagerA on any platform other than NT.
constexpr win::DWORD kErrorCallNotImplemented = 120;
// Any non-empty machine name is refused with this error, even one that names this PC.
constexpr win::DWORD kErrorServerUnavailable = 1722; // another machine's manager
constexpr win::DWORD kServiceFileSystemDriver = 2;
// Asking for any one of these rights makes OpenSCManagerA need administrator rights. Without them
// the open fails outright; it does not return a handle with fewer rights.
constexpr win::DWORD kManagerChangeRights =
    win::SC_MANAGER_CREATE_SERVICE | 0x0020 | 0x0040 | 0x40000 | 0x80000;
// OpenServiceA applies the same rule with these rights. CreateServiceA skips this check and grants
// whatever was asked, because it already needs SC_MANAGER_CREATE_SERVICE, which is itself one of
// kManagerChangeRights.
constexpr win::DWORD kServiceChangeRights =
    win::SERVICE_START | win::SERVICE_STOP | win::DELETE | 0x0002 | 0x40000;

// Holds the access mask granted at open time. Of its bits, only SC_MANAGER_CREATE_SERVICE is
// checked later, by CreateServiceA.
class ManagerObject : public KernelObject {
public:
    explicit ManagerObject(win::DWORD managerAccess) : access(managerAccess) {}
    win::DWORD access;
};

// Shares its Service entry with services_, so a state change made through one handle is seen
// through every other handle. The entry's openHandles field counts these objects.
class ServiceObject : public KernelObject {
public:
    ServiceObject(std::shared_ptr<Service> entry, win::DWORD serviceAccess)
        : service(std::move(entry)), access(serviceAccess) {}
    std::shared_ptr<Service> service;
    win::DWORD access;
};

// Service-manager handles are the handle table's ordinary handles, cast. This lets
// CloseServiceHandle look up both kinds in the same table.
win::SC_HANDLE ToScHandle(win::HANDLE handle) {
    return reinterpret_cast<win::SC_HANDLE>(handle);
}

win::HANDLE FromScHandle(win::SC_HANDLE handle) {
    return reinterpret_cast<win::HANDLE>(handle);
}

// A null status is allowed, so ControlService works without one. Controls accepted is 1 only while
// the service runs; every other trailing field is zero.
void FillStatus(const Service& service, win::SERVICE_STATUS* status) {
    if (status == nullptr) {
        return;
    }
    *status = win::SERVICE_STATUS{service.type,
                                  service.state,
                                  service.state == win::SERVICE_RUNNING ? win::DWORD{1} : win::DWORD{0},
                                  0,
                                  0,
                                  0,
                                  0};
}

// Only these two types need their binary to exist in the file system, and only they are refused on
// a WOW64 machine.
bool IsDriver(const Service& service) {
    return service.type == win::SERVICE_KERNEL_DRIVER || service.type == kServiceFileSystemDriver;
}

} // namespace

// Where a driver's binary path points in the file system: "\??\C:\...", "\SystemRoot\..."
// and paths relative to the Windows directory ("System32\Drivers\x.sys") are understood.
std::string Machine::ServiceBinaryFile(const std::string& binaryPath) const {
    // The prefix tests run on an upper-cased copy, so they ignore case, but the result is cut from
    // the original and keeps the caller's case. Example: "\SystemRoot\System32\x.sys" becomes
    // windowsDirectory + "\System32\x.sys", because substr(11) keeps the prefix's last backslash.
    std::string path = binaryPath;
    const std::string upper = UpperCase(path);
    if (upper.rfind("\\??\\", 0) == 0) {
        return path.substr(4);
    }
    if (upper.rfind("\\SYSTEMROOT\\", 0) == 0) {
        return facts_.windowsDirectory + path.substr(11);
    }
    // A path with a drive letter is used as it is. Any other path is joined to the Windows
    // directory, so "System32\Drivers\x.sys" becomes windowsDirectory + "\System32\Drivers\x.sys".
    if (path.size() >= 2 && path[1] == ':') {
        return path;
    }
    return facts_.windowsDirectory + "\\" + path;
}

win::SC_HANDLE Machine::OpenSCManagerA(win::LPCSTR machineName, win::LPCSTR, win::DWORD access) {
    // The checks run in order: platform, then remote name, then rights. A 9x caller always gets
    // the not-implemented error first.
    if (facts_.platformId != win::VER_PLATFORM_WIN32_NT) {
        SetLastError(kErrorCallNotImplemented);
        return nullptr;
    }
    if (machineName != nullptr && machineName[0] != '\0') {
        SetLastError(kErrorServerUnavailable);
        return nullptr;
    }
    if ((access & kManagerChangeRights) != 0 && !security_->HasAdminRights()) {
        SetLastError(win::ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return ToScHandle(handles_.Add(std::make_shared<ManagerObject>(access)));
}

win::SC_HANDLE Machine::CreateServiceA(win::SC_HANDLE manager, win::LPCSTR name, win::LPCSTR displayName,
                                       win::DWORD access, win::DWORD serviceType, win::DWORD startType,
                                       win::DWORD errorControl, win::LPCSTR binaryPath, win::LPCSTR,
                                       win::DWORD*, win::LPCSTR, win::LPCSTR, win::LPCSTR) {
    auto object = handles_.Get<ManagerObject>(FromScHandle(manager));
    if (!object) {
        SetLastError(win::ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if ((object->access & win::SC_MANAGER_CREATE_SERVICE) == 0) {
        SetLastError(win::ERROR_ACCESS_DENIED);
        return nullptr;
    }
    // An empty string counts as missing. When both are missing, the name error is the one
    // reported.
    if (name == nullptr || name[0] == '\0' || binaryPath == nullptr || binaryPath[0] == '\0') {
        SetLastError(
            name == nullptr || name[0] == '\0' ? 123 /* invalid name */ : win::ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // While a service marked for delete is still registered, its name cannot be reused. It stays
    // registered until it is stopped and its last handle is closed.
    if (auto existing = services_->Find(name)) {
        SetLastError(existing->markedForDelete ? win::ERROR_SERVICE_MARKED_FOR_DELETE
                                               : win::ERROR_SERVICE_EXISTS);
        return nullptr;
    }
    Service service;
    service.name = name;
    service.displayName = displayName != nullptr ? displayName : name;
    service.type = serviceType;
    service.startType = startType;
    service.errorControl = errorControl;
    service.binaryPath = binaryPath;
    auto entry = services_->Add(std::move(service));
    // The handle returned here counts as open. The creator must close it before a deleted service
    // can be removed.
    ++entry->openHandles;
    log_.Add("service-create", {{"name", entry->name},
                                {"displayName", entry->displayName},
                                {"type", serviceType},
                                {"start", startType},
                                {"binaryPath", entry->binaryPath}});
    return ToScHandle(handles_.Add(std::make_shared<ServiceObject>(entry, access)));
}

win::SC_HANDLE Machine::OpenServiceA(win::SC_HANDLE manager, win::LPCSTR name, win::DWORD access) {
    // The manager handle's own access is not checked here; only the requested service rights are
    // compared against administrator rights.
    if (!handles_.Get<ManagerObject>(FromScHandle(manager))) {
        SetLastError(win::ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // A null name is reported as a service that does not exist.
    auto entry = name != nullptr ? services_->Find(name) : nullptr;
    if (!entry) {
        SetLastError(win::ERROR_SERVICE_DOES_NOT_EXIST);
        return nullptr;
    }
    if ((access & kServiceChangeRights) != 0 && !security_->HasAdminRights()) {
        SetLastError(win::ERROR_ACCESS_DENIED);
        return nullptr;
    }
    ++entry->openHandles;
    return ToScHandle(handles_.Add(std::make_shared<ServiceObject>(entry, access)));
}

win::BOOL Machine::StartServiceA(win::SC_HANDLE handle, win::DWORD, win::LPCSTR*) {
    auto object = handles_.Get<ServiceObject>(FromScHandle(handle));
    if (!object) {
        SetLastError(win::ERROR_INVALID_HANDLE);
        return win::FALSE;
    }
    if ((object->access & win::SERVICE_START) == 0) {
        SetLastError(win::ERROR_ACCESS_DENIED);
        return win::FALSE;
    }
    // The first check that matches decides the error. A marked service cannot start even when a
    // handler would succeed, and a driver with a missing binary reports file-not-found, not the
    // WOW64 error. A nonzero startError fails every start with that error.
    Service& service = *object->service;
    win::DWORD error = 0;
    if (service.markedForDelete) {
        error = win::ERROR_SERVICE_MARKED_FOR_DELETE;
    } else if (service.state == win::SERVICE_RUNNING) {
        error = win::ERROR_SERVICE_ALREADY_RUNNING;
    } else if (service.startError != 0) {
        error = service.startError;
    } else if (IsDriver(service) && !files_->Exists(ServiceBinaryFile(service.binaryPath))) {
        error = win::ERROR_FILE_NOT_FOUND;
    } else if (IsDriver(service) && facts_.wow64) {
        // The only drivers this PC knows are 32-bit images: a 64-bit kernel loads none.
        error = win::ERROR_BAD_EXE_FORMAT;
    } else {
        // Only services that pass every check reach the handler. Its nonzero result is the error.
        error = services_->RunStartHandler(service);
    }
    // Each attempt is logged, whether it fails or succeeds, before the service's state changes.
    EventLog::Fields fields{{"name", service.name}, {"started", error == 0}};
    if (error != 0) {
        fields["error"] = error;
    }
    log_.Add("service-start", fields);
    if (error != 0) {
        SetLastError(error);
        return win::FALSE;
    }
    service.state = win::SERVICE_RUNNING;
    return win::TRUE;
}

win::BOOL Machine::ControlService(win::SC_HANDLE handle, win::DWORD control, win::SERVICE_STATUS* status) {
    auto object = handles_.Get<ServiceObject>(FromScHandle(handle));
    if (!object) {
        SetLastError(win::ERROR_INVALID_HANDLE);
        return win::FALSE;
    }
    Service& service = *object->service;
    // An unknown control code is rejected before access is checked, so a handle without stop
    // rights gets ERROR_INVALID_SERVICE_CONTROL for it.
    if (control != win::SERVICE_CONTROL_STOP) {
        SetLastError(win::ERROR_INVALID_SERVICE_CONTROL);
        return win::FALSE;
    }
    if ((object->access & win::SERVICE_STOP) == 0) {
        SetLastError(win::ERROR_ACCESS_DENIED);
        return win::FALSE;
    }
    if (service.state != win::SERVICE_RUNNING) {
        // The status is filled even though the call fails, so the caller still sees the current
        // state.
        FillStatus(service, status);
        SetLastError(win::ERROR_SERVICE_NOT_ACTIVE);
        return win::FALSE;
    }
    // Stopping a service marked for delete does not remove it. Removal happens only in
    // CloseServiceHandle.
    service.state = win::SERVICE_STOPPED;
    FillStatus(service, status);
    log_.Add("service-stop", {{"name", service.name}});
    return win::TRUE;
}

win::BOOL Machine::QueryServiceStatus(win::SC_HANDLE handle, win::SERVICE_STATUS* status) {
    auto object = handles_.Get<ServiceObject>(FromScHandle(handle));
    if (!object) {
        SetLastError(win::ERROR_INVALID_HANDLE);
        return win::FALSE;
    }
    // A null status gives ERROR_INVALID_PARAMETER even when the handle also lacks query access.
    if ((object->access & win::SERVICE_QUERY_STATUS) == 0 || status == nullptr) {
        SetLastError(status == nullptr ? win::ERROR_INVALID_PARAMETER : win::ERROR_ACCESS_DENIED);
        return win::FALSE;
    }
    FillStatus(*object->service, status);
    return win::TRUE;
}

win::BOOL Machine::DeleteService(win::SC_HANDLE handle) {
    auto object = handles_.Get<ServiceObject>(FromScHandle(handle));
    if (!object) {
        SetLastError(win::ERROR_INVALID_HANDLE);
        return win::FALSE;
    }
    if ((object->access & win::DELETE) == 0) {
        SetLastError(win::ERROR_ACCESS_DENIED);
        return win::FALSE;
    }
    Service& service = *object->service;
    // A second delete, through this handle or any other, fails while the first mark stands.
    if (service.markedForDelete) {
        SetLastError(win::ERROR_SERVICE_MARKED_FOR_DELETE);
        return win::FALSE;
    }
    // The service goes once it is stopped and its last handle is closed.
    service.markedForDelete = true;
    // The entry stays in services_ after this call, so Find still returns it and CreateServiceA
    // refuses the name.
    log_.Add("service-delete", {{"name", service.name}});
    return win::TRUE;
}

win::BOOL Machine::CloseServiceHandle(win::SC_HANDLE handle) {
    const win::HANDLE raw = FromScHandle(handle);
    if (auto object = handles_.Get<ServiceObject>(raw)) {
        // This copy keeps the entry alive after Close drops the handle object, so the count and
        // the checks below stay valid.
        auto service = object->service;
        handles_.Close(raw);
        --service->openHandles;
        // The service is removed only when it is marked, has no open handles, and is stopped. It
        // is also removed only if services_ still holds this same entry under the name. A service
        // still running when its last handle closes stays registered.
        if (service->markedForDelete && service->openHandles <= 0 && service->state == win::SERVICE_STOPPED &&
            services_->Find(service->name) == service) {
            services_->Remove(service->name);
        }
        return win::TRUE;
    }
    // Service handles are tried first; a handle of neither kind fails with ERROR_INVALID_HANDLE.
    if (handles_.Get<ManagerObject>(raw)) {
        handles_.Close(raw);
        return win::TRUE;
    }
    SetLastError(win::ERROR_INVALID_HANDLE);
    return win::FALSE;
}

} // namespace sim
