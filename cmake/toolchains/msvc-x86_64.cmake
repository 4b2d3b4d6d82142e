# SPDX-License-Identifier: MIT
# 64-bit Windows (x86_64) with the MSVC C++ ABI: clang and lld-link.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CP_MSVC_TRIPLE x86_64-pc-windows-msvc)
include(${CMAKE_CURRENT_LIST_DIR}/msvc-common.cmake)
