# SPDX-License-Identifier: MIT
# Shared part of the mingw-w64 toolchain files. The including file sets
# CP_MINGW_TRIPLE (i686-w64-mingw32 or x86_64-w64-mingw32) and
# CMAKE_SYSTEM_PROCESSOR.
set(CMAKE_SYSTEM_NAME Windows)

# The posix-threads compilers: their libstdc++ has std::thread and friends.
set(CMAKE_C_COMPILER ${CP_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CP_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${CP_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${CP_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The shared GCC runtime (libgcc_s, libstdc++, libwinpthread DLLs), never
# static copies: an exception thrown in one module and caught in another
# needs one unwinder shared by both.
foreach(_kind EXE SHARED MODULE)
  set(CMAKE_${_kind}_LINKER_FLAGS_INIT "-shared-libgcc")
endforeach()

# Test programs run under Wine through a wrapper that keeps a private prefix
# in the build folder: <build>/wine-prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${CMAKE_BINARY_DIR})
