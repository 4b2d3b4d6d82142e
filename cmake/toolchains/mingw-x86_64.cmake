# SPDX-License-Identifier: MIT
# 64-bit Windows (x86_64) with mingw-w64's posix-threads toolchain.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CP_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
