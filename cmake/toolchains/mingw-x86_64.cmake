# Cross build for 64-bit Windows (the check under Wine) with MinGW-w64.
set(OSTREL_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
