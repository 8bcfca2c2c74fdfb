# The build machine's tools a cross build runs: ostrel-codepages (the program's code-page
# tables) and ostrel-pack (the default embedded package). scripts/build-windows.sh makes them
# with the host-tools preset first.
set(OSTREL_HOST_TOOLS "" CACHE PATH "Directory of a host build's tools/ (ostrel-pack, ostrel-codepages)")
foreach(tool ostrel-pack ostrel-codepages)
  set(path ${OSTREL_HOST_TOOLS}/${tool}/${tool})
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "A cross build needs the host tool ${path}; build the host-tools preset first "
                        "(scripts/build-windows.sh does).")
  endif()
  add_executable(${tool} IMPORTED)
  set_target_properties(${tool} PROPERTIES IMPORTED_LOCATION ${path})
endforeach()
