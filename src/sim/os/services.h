// The simulated PC's service control manager database: services by name
// (case-insensitive) with type, start type, binary path and state. This is the
// component's own API; the machine's service functions add handles, rights, error
// codes and the event log. Kept apart from the registry, as the running manager keeps
// its own database: a service key written directly takes effect only at the next boot.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "win/types.h"

namespace sim {

struct Service {
    std::string name;
    std::string displayName;
    win::DWORD type = win::SERVICE_KERNEL_DRIVER;
    win::DWORD startType = win::SERVICE_DEMAND_START;
    win::DWORD errorControl = win::SERVICE_ERROR_NORMAL;
    std::string binaryPath;
    win::DWORD state = win::SERVICE_STOPPED;
    // The error StartService fails with (0: it starts when its binary is there).
    win::DWORD startError = 0;
    bool markedForDelete = false;
    int openHandles = 0;
};

class ServiceManager {
public:
    // Called when a service is about to run (after its binary was found); returns 0 or the
    // error the start fails with. Simulated drivers use it to bring up their devices.
    using StartHandler = std::function<win::DWORD(Service&)>;

    std::shared_ptr<Service> Find(const std::string& name) const;
    // Adds (or replaces) a service as if it had been installed earlier.
    std::shared_ptr<Service> Add(Service service);
    // Removes a service from the database at once (the last handle closed on a deleted one).
    void Remove(const std::string& name);
    const std::map<std::string, std::shared_ptr<Service>>& All() const { return services_; }

    void OnStart(const std::string& name, StartHandler handler);
    // Runs the start handler of `service`, if any.
    win::DWORD RunStartHandler(Service& service) const;

private:
    std::map<std::string, std::shared_ptr<Service>> services_; // by upper-cased name
    std::map<std::string, StartHandler> startHandlers_;
};

} // namespace sim
