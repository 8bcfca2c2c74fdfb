# Cross build for Windows with Debian's MinGW-w64, win32 thread model: the program reaches
# threads through the Windows API only, and this runtime imports nothing newer. Not a
# toolchain file of its own: mingw-i686.cmake and mingw-x86_64.cmake set OSTREL_MINGW_TRIPLET
# and include it.
if(NOT OSTREL_MINGW_TRIPLET)
  message(FATAL_ERROR "set OSTREL_MINGW_TRIPLET before including ${CMAKE_CURRENT_LIST_FILE}")
endif()
string(REGEX REPLACE "-.*" "" _ostrel_mingw_processor "${OSTREL_MINGW_TRIPLET}")

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${_ostrel_mingw_processor})
set(CMAKE_CXX_COMPILER ${OSTREL_MINGW_TRIPLET}-g++-win32)
set(CMAKE_RC_COMPILER ${OSTREL_MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${OSTREL_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
