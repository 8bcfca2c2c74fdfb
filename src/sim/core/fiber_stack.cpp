#include "sim/core/fiber_stack.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define OSTREL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OSTREL_ASAN 1
#endif
#endif

#ifdef OSTREL_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

namespace sim {

namespace {

std::size_t PageSize() {
    static const auto size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

// The stack running on this host thread; read by the signal handler, so a plain pointer
// to a region that lives as long as its thread.
thread_local const StackRegion* tlsRunning = nullptr;
thread_local bool tlsSignalStack = false;
// The host thread's signal stack, kept for its lifetime: the system may deliver a signal
// onto it at any time.
thread_local char* tlsSignalStackMemory = nullptr;

struct sigaction previousHandler {};

// Writes text with no allocation and no locks: the handler may run at any point.
void WriteRaw(const char* text) {
    std::size_t length = std::strlen(text);
    while (length > 0) {
        const ssize_t written = ::write(STDERR_FILENO, text, length);
        if (written <= 0) {
            return;
        }
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

void FormatNumber(char* out, std::uint64_t value, unsigned base) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value != 0);
    while (n > 0) {
        *out++ = digits[--n];
    }
    *out = '\0';
}

void OnSegmentationFault(int signal, siginfo_t* info, void* context) {
    const StackRegion* running = tlsRunning;
    const auto* address = static_cast<const char*>(info->si_addr);
    if (running != nullptr && running->guard != nullptr && address >= running->guard &&
        address < running->guard + running->guardSize) {
        char id[24];
        char kib[24];
        FormatNumber(id, running->threadId, 16);
        FormatNumber(kib, running->size / 1024, 10);
        WriteRaw("simulated PC: thread 0x");
        WriteRaw(id);
        WriteRaw(" ran past the end of its stack (");
        WriteRaw(kib);
        WriteRaw(" KiB): a recursion without end? The run stops here.\n");
        // Die of the fault itself: the default action, taken when the instruction runs again.
        ::signal(SIGSEGV, SIG_DFL);
        return;
    }
    // Not ours: whatever handled the fault before (the sanitizer's report, or the default).
    if ((previousHandler.sa_flags & SA_SIGINFO) != 0 && previousHandler.sa_sigaction != nullptr) {
        previousHandler.sa_sigaction(signal, info, context);
    } else if (previousHandler.sa_handler != SIG_DFL && previousHandler.sa_handler != SIG_IGN) {
        previousHandler.sa_handler(signal);
    } else {
        ::signal(SIGSEGV, SIG_DFL);
    }
}

} // namespace

boost::context::stack_context GuardedStackAllocator::allocate() {
    const std::size_t page = PageSize();
    const std::size_t usable = std::max(page, (size_ + page - 1) / page * page);
    const std::size_t total = usable + page;
    void* memory =
        ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED) {
        throw std::bad_alloc();
    }
    if (::mprotect(memory, page, PROT_NONE) != 0) {
        ::munmap(memory, total);
        throw std::bad_alloc();
    }
    auto* base = static_cast<char*>(memory);
    region_->guard = base;
    region_->guardSize = page;
    region_->bottom = base + page;
    region_->size = usable;
    boost::context::stack_context context;
    context.size = total;
    context.sp = base + total;
    return context;
}

void GuardedStackAllocator::deallocate(boost::context::stack_context& context) noexcept {
    ::munmap(static_cast<char*>(context.sp) - context.size, context.size);
}

StackRegion HostThreadStack(std::uint32_t threadId) {
    StackRegion region;
    region.threadId = threadId;
    pthread_attr_t attributes;
    if (::pthread_getattr_np(::pthread_self(), &attributes) == 0) {
        void* bottom = nullptr;
        std::size_t size = 0;
        if (::pthread_attr_getstack(&attributes, &bottom, &size) == 0) {
            region.bottom = bottom;
            region.size = size;
        }
        ::pthread_attr_destroy(&attributes);
    }
    return region;
}

void WatchForStackOverflow() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action {};
        action.sa_sigaction = OnSegmentationFault;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGSEGV, &action, &previousHandler);
    });
    if (tlsSignalStack) {
        return;
    }
    tlsSignalStack = true;
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) {
        return; // the host thread has one already (the sanitizer gives its threads one)
    }
    constexpr std::size_t kSignalStackSize = 64 * 1024;
    tlsSignalStackMemory = new char[kSignalStackSize];
    stack_t own{};
    own.ss_sp = tlsSignalStackMemory;
    own.ss_size = kSignalStackSize;
    ::sigaltstack(&own, nullptr);
}

void SetRunningStack(const StackRegion* region) {
    tlsRunning = region;
}

void ForgetRunningStack(const StackRegion* region) {
    if (tlsRunning == region) {
        tlsRunning = nullptr;
    }
}

#ifdef OSTREL_ASAN
void BeginStackSwitch(void** fakeStack, const StackRegion& to) {
    __sanitizer_start_switch_fiber(fakeStack, to.bottom, to.size);
}

void EndStackSwitch(void* fakeStack) {
    __sanitizer_finish_switch_fiber(fakeStack, nullptr, nullptr);
}
#else
void BeginStackSwitch(void**, const StackRegion&) {}
void EndStackSwitch(void*) {}
#endif

} // namespace sim
