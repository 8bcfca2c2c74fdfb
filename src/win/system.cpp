#include "win/system.h"

#include <cstdio>
#include <cstdlib>

namespace win {

namespace detail {

System* activeSystem = nullptr;

void NoActiveSystem() {
    // A program call with no system behind it is a wiring fault of the front end.
    std::fputs("ostrel: no active system\n", stderr);
    std::abort();
}

} // namespace detail

System* SetActive(System* system) {
    System* previous = detail::activeSystem;
    detail::activeSystem = system;
    return previous;
}

} // namespace win
