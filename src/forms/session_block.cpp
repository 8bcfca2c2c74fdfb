#include "forms/session_block.h"

#include "win/api.h"

namespace ostrel {

namespace {

// The one text the system shows beside the program's name while it refuses a logoff or
// shutdown. In English for every build: the function takes UTF-16 text, which the program
// keeps for nothing else.
constexpr const win::WCHAR* kSessionBlockReason = L"A drive's firmware is being written. Please wait.";

template <class F> F User32Entry(const char* name) {
    win::HMODULE user32 = win::GetModuleHandleA("user32");
    win::FARPROC entry = user32 != nullptr ? win::GetProcAddress(user32, name) : nullptr;
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(entry));
}

} // namespace

void GiveSessionBlockReason(win::HWND window) {
    if (auto create = User32Entry<win::PFN_ShutdownBlockReasonCreate>("ShutdownBlockReasonCreate")) {
        create(window, kSessionBlockReason); // without it the refusal holds all the same
    }
}

void TakeSessionBlockReasonBack(win::HWND window) {
    if (auto destroy = User32Entry<win::PFN_ShutdownBlockReasonDestroy>("ShutdownBlockReasonDestroy")) {
        destroy(window);
    }
}

} // namespace ostrel
