#include "sim/os/services.h"

#include "sim/os/files.h"

namespace sim {

std::shared_ptr<Service> ServiceManager::Find(const std::string& name) const {
    auto it = services_.find(UpperCase(name));
    return it == services_.end() ? nullptr : it->second;
}

std::shared_ptr<Service> ServiceManager::Add(Service service) {
    auto entry = std::make_shared<Service>(std::move(service));
    services_[UpperCase(entry->name)] = entry;
    return entry;
}

void ServiceManager::Remove(const std::string& name) {
    services_.erase(UpperCase(name));
}

void ServiceManager::OnStart(const std::string& name, StartHandler handler) {
    startHandlers_[UpperCase(name)] = std::move(handler);
}

win::DWORD ServiceManager::RunStartHandler(Service& service) const {
    auto it = startHandlers_.find(UpperCase(service.name));
    return it == startHandlers_.end() ? 0 : it->second(service);
}

} // namespace sim
