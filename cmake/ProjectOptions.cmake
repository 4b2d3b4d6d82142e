# SPDX-License-Identifier: MIT
# Settings that apply to this project's own targets only; nothing here is
# passed on to hosts through usage requirements.

# cp_project_target(<target>): C++17, our warnings, errors when asked.
function(cp_project_target target)
  target_compile_features(${target} PRIVATE cxx_std_17)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    # C++ only: Windows targets also hold a resource script for windres.
    target_compile_options(${target} PRIVATE
      $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                -Wno-sign-conversion -Wnon-virtual-dtor>)
    if(CP_WARNINGS_AS_ERRORS)
      target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Werror>)
    endif()
  endif()
endfunction()

if(WIN32)
  enable_language(RC)
endif()

# cp_shared_library(<target> <output name> <building macro> [DESCRIPTION <text>]
#                   sources...):
# a shared library with hidden symbols; on Windows with Windows-style names
# and a version resource that carries the project's version and <text>.
function(cp_shared_library target output building)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "DESCRIPTION" "")
  add_library(${target} SHARED ${arg_UNPARSED_ARGUMENTS})
  cp_project_target(${target})
  target_compile_definitions(${target} PRIVATE ${building})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${output}
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR})
  if(WIN32)
    # CustomProperties.dll with libCustomProperties.dll.a, as mingw hosts
    # expect, or with CustomProperties.lib in the MSVC-ABI builds.
    set_target_properties(${target} PROPERTIES PREFIX "" IMPORT_PREFIX "lib")
    if(CP_MSVC_ABI)
      set_target_properties(${target} PROPERTIES IMPORT_PREFIX "")
    endif()
    set(CP_RC_NAME ${output})
    set(CP_RC_DESCRIPTION "${arg_DESCRIPTION}")
    configure_file(${PROJECT_SOURCE_DIR}/cmake/VersionInfo.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
    target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  endif()
  if(NOT WIN32)
    # Installed, the libraries find each other beside themselves, whoever
    # installs them: this project, its package, or a host's install(TARGETS).
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
  endif()
  if(NOT WIN32 AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    # Calls into the other libraries (the walk over a container's sets calls
    # QueueNext once per set) go through the GOT without a PLT stub, and a
    # library's calls to its own exported functions are bound when it is linked.
    target_compile_options(${target} PRIVATE -fno-plt -fno-semantic-interposition)
  endif()
endfunction()
