#include "win/system.h"

#include <cstdio>
#include <cstdlib>

namespace win {

namespace {
System* active = nullptr;
}

System& Active() {
    if (active == nullptr) {
        // A program call with no system behind it is a wiring fault of the front end.
        std::fputs("ostrel: no active system\n", stderr);
        std::abort();
    }
    return *active;
}

System* SetActive(System* system) {
    System* previous = active;
    active = system;
    return previous;
}

} // namespace win
