#include "sim/core/handles.h"

namespace sim {

win::HANDLE HandleTable::Add(std::shared_ptr<KernelObject> object) {
    const std::uintptr_t value = next_;
    next_ += 4;
    objects_[value] = std::move(object);
    return reinterpret_cast<win::HANDLE>(value);
}

std::shared_ptr<KernelObject> HandleTable::Find(win::HANDLE handle) const {
    auto it = objects_.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == objects_.end() ? nullptr : it->second;
}

bool HandleTable::Close(win::HANDLE handle) {
    return objects_.erase(reinterpret_cast<std::uintptr_t>(handle)) == 1;
}

} // namespace sim
