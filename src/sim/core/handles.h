// Kernel objects of the simulated PC and the handle table that names them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "win/types.h"

namespace sim {

// Anything a HANDLE can name: events, threads, files, devices, tokens.
class KernelObject {
public:
    virtual ~KernelObject() = default;
    // Waitable objects report whether a wait on them would be satisfied now.
    virtual bool Waitable() const { return false; }
    virtual bool Signaled() const { return false; }
    // Called when a wait is satisfied by this object (an auto-reset event resets).
    virtual void Consume() {}
};

class HandleTable {
public:
    win::HANDLE Add(std::shared_ptr<KernelObject> object);
    std::shared_ptr<KernelObject> Find(win::HANDLE handle) const;
    template <class T> std::shared_ptr<T> Get(win::HANDLE handle) const {
        return std::dynamic_pointer_cast<T>(Find(handle));
    }
    bool Close(win::HANDLE handle);
    // The process ends: every handle it still holds is closed.
    void CloseAll() { objects_.clear(); }
    std::size_t Count() const { return objects_.size(); }

private:
    std::map<std::uintptr_t, std::shared_ptr<KernelObject>> objects_;
    std::uintptr_t next_ = 0x40; // handle values are multiples of four, as on Windows
};

} // namespace sim
