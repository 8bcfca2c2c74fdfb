// The stacks simulated threads run on: memory of their own with a guard page below, a
// report that names the thread when one runs past its stack, and what AddressSanitizer
// must be told when the host thread moves from one stack to another.
#pragma once

#include <cstddef>
#include <cstdint>

#include <boost/context/stack_context.hpp>

namespace sim {

// Where a simulated thread's stack lies, for the overflow report and the sanitizer.
struct StackRegion {
    std::uint32_t threadId = 0;
    const char* guard = nullptr; // the protected page below the stack; empty for the main thread
    std::size_t guardSize = 0;
    const void* bottom = nullptr; // lowest usable address
    std::size_t size = 0;         // usable bytes
};

// A stack allocator in Boost.Context's sense: page-rounded memory with a protected page
// below it, described in `region` when allocated.
class GuardedStackAllocator {
public:
    GuardedStackAllocator(std::size_t size, StackRegion& region) : size_(size), region_(&region) {}
    boost::context::stack_context allocate();
    void deallocate(boost::context::stack_context& context) noexcept;

private:
    std::size_t size_;
    StackRegion* region_;
};

// The host thread's own stack, as the main simulated thread uses it.
StackRegion HostThreadStack(std::uint32_t threadId);

// Installs (once per process) the handler that turns a fault on a guard page into a
// message naming the thread, and gives the calling host thread a separate signal stack
// for it (a thread that has run out of stack cannot run the handler on its own).
void WatchForStackOverflow();

// The stack that runs on this host thread from now on (what the overflow report names).
void SetRunningStack(const StackRegion* region);
// Forgets `region` as the running stack, if it is (its machine is going away).
void ForgetRunningStack(const StackRegion* region);

// Stack switches, told to AddressSanitizer when the build has it (no-ops otherwise).
// `BeginStackSwitch` goes right before the switch, with `fakeStack` null when the stack
// being left will never run again; `EndStackSwitch` is the first thing after arriving.
void BeginStackSwitch(void** fakeStack, const StackRegion& to);
void EndStackSwitch(void* fakeStack);

} // namespace sim
