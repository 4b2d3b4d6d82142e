# SPDX-License-Identifier: MIT
# Shared part of the toolchain files for Windows DLLs with the MSVC C++ ABI,
# built on Linux by clang and lld-link. The including file sets CP_MSVC_TRIPLE
# (i686-pc-windows-msvc or x86_64-pc-windows-msvc) and CMAKE_SYSTEM_PROCESSOR.
#
# No Microsoft compiler or runtime is involved: the standard C++ library is
# libc++'s headers (header-only) over Wine's msvcrt headers, the few runtime
# pieces they need come from platform/msvc, and every module imports only
# msvcrt.dll, kernel32.dll and ntdll.dll, through import libraries made here
# from platform/msvc/*.def.
set(CMAKE_SYSTEM_NAME Windows)
set(CP_MSVC_ABI ON)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${CP_MSVC_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${CP_MSVC_TRIPLE})
set(CMAKE_RC_COMPILER llvm-rc)
set(CMAKE_LINKER lld-link)
set(CMAKE_AR llvm-ar)
set(CMAKE_MT llvm-mt)
find_program(CMAKE_OBJDUMP llvm-objdump REQUIRED)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# Compiler checks build a static library: programs need the runtime pieces
# below, which a check does not have.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(_cp_msvc ${CMAKE_CURRENT_LIST_DIR}/../../platform/msvc)
get_filename_component(_cp_msvc ${_cp_msvc} REALPATH)
set(_cp_wine_include /usr/include/wine/wine)
set(_cp_libcxx_include /usr/lib/llvm-14/include/c++/v1)

# libc++ header-only: no threads, no extern templates of the compiled
# library, none of the Microsoft runtime's own C++ headers.
string(JOIN " " _cp_flags
  -nostdinc++ -nostdlibinc
  -isystem ${_cp_libcxx_include}
  -isystem ${_cp_msvc}/include
  -isystem ${_cp_wine_include}/msvcrt
  -isystem ${_cp_wine_include}/windows
  -D_LIBCPP_NO_VCRUNTIME -D_LIBCPP_HAS_NO_THREADS -D_LIBCPP_DISABLE_EXTERN_TEMPLATE
  -D_LIBCPP_DISABLE_VISIBILITY_ANNOTATIONS -D_LIBCPP_NO_AUTO_LINK -D_NO_CRT_STDIO_INLINE
  # The flags above reach the link too, where they have nothing to do.
  -Wno-unused-command-line-argument)
set(CMAKE_CXX_FLAGS_INIT "${_cp_flags}")
set(CMAKE_C_FLAGS_INIT "-nostdlibinc -isystem ${_cp_wine_include}/msvcrt -isystem ${_cp_wine_include}/windows")
set(CMAKE_RC_FLAGS_INIT "-I ${_cp_wine_include}/windows -I ${_cp_wine_include}/msvcrt")

# _cp_run(<what> <command>...): runs the command; stops configuring on failure.
function(_cp_run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed: ${ARGN}")
  endif()
endfunction()

# The runtime pieces and import libraries, made once per build tree (and
# again when their sources change).
set(_cp_runtime_dir ${CMAKE_BINARY_DIR}/msvc-runtime)
set(_cp_runtime_libs)
if(NOT CMAKE_BINARY_DIR MATCHES "/CMakeFiles/CMakeScratch/|/CMakeFiles/CMakeTmp")
  file(MAKE_DIRECTORY ${_cp_runtime_dir})
  if(CP_MSVC_TRIPLE MATCHES "^i686")
    set(_cp_machine i386)
    set(_cp_kill_at -k)
  else()
    set(_cp_machine i386:x86-64)
    set(_cp_kill_at)
  endif()
  foreach(_dll msvcrt kernel32 ntdll)
    set(_def ${_cp_msvc}/${_dll}.def)
    if(EXISTS ${_cp_msvc}/${_dll}-${CMAKE_SYSTEM_PROCESSOR}.def)
      set(_def ${_cp_msvc}/${_dll}-${CMAKE_SYSTEM_PROCESSOR}.def)
    endif()
    set(_lib ${_cp_runtime_dir}/${_dll}.lib)
    if(NOT EXISTS ${_lib} OR ${_def} IS_NEWER_THAN ${_lib})
      if(NOT _cp_kill_at)
        # x86_64 names carry no argument size.
        file(READ ${_def} _text)
        string(REGEX REPLACE "@[0-9]+" "" _text "${_text}")
        set(_def ${_cp_runtime_dir}/${_dll}.def)
        file(WRITE ${_def} "${_text}")
      endif()
      _cp_run("making ${_lib}" llvm-dlltool -m ${_cp_machine} ${_cp_kill_at} -d ${_def} -l ${_lib})
    endif()
    list(APPEND _cp_runtime_libs ${_lib})
  endforeach()
  set(_cp_support ${_cp_runtime_dir}/cp_msvc_support.lib)
  file(GLOB _cp_support_sources ${_cp_msvc}/*.cpp)
  set(_cp_stale FALSE)
  foreach(_src IN LISTS _cp_support_sources ITEMS ${CMAKE_CURRENT_LIST_FILE})
    if(NOT EXISTS ${_cp_support} OR ${_src} IS_NEWER_THAN ${_cp_support})
      set(_cp_stale TRUE)
    endif()
  endforeach()
  if(_cp_stale)
    set(_objects)
    separate_arguments(_cp_flag_list UNIX_COMMAND "${_cp_flags}")
    foreach(_src IN LISTS _cp_support_sources)
      get_filename_component(_name ${_src} NAME_WE)
      set(_obj ${_cp_runtime_dir}/${_name}.obj)
      _cp_run("compiling ${_src}" clang++ --target=${CP_MSVC_TRIPLE} ${_cp_flag_list} -std=c++17 -O2
        -Wall -Wextra -Werror -c ${_src} -o ${_obj})
      list(APPEND _objects ${_obj})
    endforeach()
    file(REMOVE ${_cp_support})
    _cp_run("making ${_cp_support}" llvm-lib /out:${_cp_support} ${_objects})
  endif()
  list(PREPEND _cp_runtime_libs ${_cp_support})
endif()
list(JOIN _cp_runtime_libs " " _cp_runtime_libs)
# Instead of the platform's default list of system libraries (kernel32.lib,
# user32.lib, ..., which do not exist here). Cache entries, which the
# platform files' own set(... CACHE) keeps whatever the project's policies:
# a normal variable would be dropped there under the old behaviour of
# CMP0126, e.g. in a project that asks for cmake_minimum_required(VERSION 3.16).
set(CMAKE_CXX_STANDARD_LIBRARIES "${_cp_runtime_libs}" CACHE STRING "Libraries linked into every module" FORCE)
set(CMAKE_C_STANDARD_LIBRARIES "${_cp_runtime_libs}" CACHE STRING "Libraries linked into every module" FORCE)

# Nothing from a Microsoft runtime: the objects' default-library requests are
# ignored. DLLs start at DllMain, programs at mainCRTStartup (platform/msvc).
set(_cp_link "-fuse-ld=lld-link -nostdlib -Xlinker /nodefaultlib")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${_cp_link} -Xlinker /entry:mainCRTStartup -Xlinker /subsystem:console")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_cp_link} -Xlinker /entry:DllMain")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_cp_link} -Xlinker /entry:DllMain")

# Test programs run under Wine, as for the mingw-w64 builds.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${CMAKE_BINARY_DIR})
