# Settings that apply to this project's own targets only; nothing here is
# passed on to hosts through usage requirements.

# cp_project_target(<target>): C++17, our warnings, errors when asked.
function(cp_project_target target)
  target_compile_features(${target} PRIVATE cxx_std_17)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                             -Wno-sign-conversion -Wnon-virtual-dtor)
    if(CP_WARNINGS_AS_ERRORS)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
endfunction()

# cp_shared_library(<target> <output name> <building macro> sources...):
# a shared library with hidden symbols and Windows-style names on Windows.
function(cp_shared_library target output building)
  add_library(${target} SHARED ${ARGN})
  cp_project_target(${target})
  target_compile_definitions(${target} PRIVATE ${building})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${output}
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR})
  if(WIN32)
    # CustomProperties.dll and libCustomProperties.dll.a, as mingw hosts expect.
    set_target_properties(${target} PROPERTIES PREFIX "" IMPORT_PREFIX "lib")
  endif()
endfunction()
