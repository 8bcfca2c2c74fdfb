# Every source directory is one static library; its .cpp files are picked up by
# glob so that adding a file needs no edit of a shared list.
set(OSTREL_WARNINGS -Wall -Wextra -Wpedantic -Werror -Wno-missing-field-initializers)
# GCC 12's optimiser reports standard-library string and vector code as overflowing
# (stringop-overflow, array-bounds, restrict) where it does not; at -O2 and above these stay
# warnings so that the release build is not stopped by them.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  foreach(check stringop-overflow array-bounds restrict)
    list(APPEND OSTREL_WARNINGS $<$<NOT:$<CONFIG:Debug>>:-Wno-error=${check}>)
  endforeach()
endif()

function(ostrel_library name dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
  else()
    add_library(${name} INTERFACE)
  endif()
  get_target_property(kind ${name} TYPE)
  if(kind STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARGN})
  else()
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_compile_options(${name} PRIVATE ${OSTREL_WARNINGS})
    target_link_libraries(${name} PUBLIC ${ARGN})
  endif()
endfunction()

# The heavy headers nearly every simulator and test source includes, compiled once.
function(ostrel_precompile target)
  if(OSTREL_PRECOMPILED_HEADERS)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()
option(OSTREL_PRECOMPILED_HEADERS "Precompile the JSON and test framework headers" ON)

# One GoogleTest executable per test directory; each test case is its own CTest test.
include(GoogleTest)
function(ostrel_test name dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_compile_options(${name} PRIVATE ${OSTREL_WARNINGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
  ostrel_precompile(${name} <gtest/gtest.h> <nlohmann/json.hpp>)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "OSTREL_SOURCE_DIR=${PROJECT_SOURCE_DIR}" TIMEOUT 120)
endfunction()
