# SPDX-License-Identifier: MIT
# 32-bit Windows (i686) with the MSVC C++ ABI: clang and lld-link.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CP_MSVC_TRIPLE i686-pc-windows-msvc)
include(${CMAKE_CURRENT_LIST_DIR}/msvc-common.cmake)
