# SPDX-License-Identifier: MIT
# The shared GCC runtime of mingw-w64 builds (libgcc_s, libstdc++ and
# libwinpthread DLLs), which our DLLs and every program built here import.
# Copied beside the build's executables and installed beside our DLLs.
if(NOT (WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU"))
  return()
endif()

set(CP_GCC_RUNTIME_DLLS)
# i686 unwinds with dwarf-2 tables, x86_64 with SEH: one of the two exists.
foreach(_dll libgcc_s_dw2-1.dll libgcc_s_seh-1.dll libstdc++-6.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_dll}
    OUTPUT_VARIABLE _path OUTPUT_STRIP_TRAILING_WHITESPACE)
  # The compiler echoes the bare name of a file it does not have.
  if(IS_ABSOLUTE "${_path}" AND EXISTS "${_path}")
    file(REAL_PATH "${_path}" _path)
    list(APPEND CP_GCC_RUNTIME_DLLS ${_path})
  endif()
endforeach()
list(LENGTH CP_GCC_RUNTIME_DLLS _count)
if(NOT _count EQUAL 3)
  message(FATAL_ERROR "GCC runtime DLLs not all found with ${CMAKE_CXX_COMPILER}: ${CP_GCC_RUNTIME_DLLS}")
endif()

set(_copies)
foreach(_dll IN LISTS CP_GCC_RUNTIME_DLLS)
  get_filename_component(_name ${_dll} NAME)
  set(_copy ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${_name})
  add_custom_command(OUTPUT ${_copy}
    COMMAND ${CMAKE_COMMAND} -E copy ${_dll} ${_copy}
    DEPENDS ${_dll}
    COMMENT "Copying ${_name} beside the executables")
  list(APPEND _copies ${_copy})
endforeach()
add_custom_target(cp_gcc_runtime ALL DEPENDS ${_copies})
# Whatever links the library can run from the build tree.
add_dependencies(CustomProperties cp_gcc_runtime)

install(FILES ${CP_GCC_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR})
