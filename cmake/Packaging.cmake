# SPDX-License-Identifier: MIT
# Packages of the installed files, made with
# `cpack --config <build>/CPackConfig.cmake`: a tar.gz on Linux, a ZIP for
# each Windows build, and from a build installed into /usr (cmake/debian/Build.cmake)
# the two Debian packages instead of the tar.gz. Also the pkg-config file for
# Linux hosts that do not use CMake.

if(NOT WIN32)
  set(CP_PC_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
    message(FATAL_ERROR "customproperties.pc needs CMAKE_INSTALL_LIBDIR and "
                        "CMAKE_INSTALL_INCLUDEDIR relative to the install prefix")
  endif()
  if(CP_SYSTEM_INSTALL)
    set(CP_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
    set(CP_PC_PATHS "Its paths are those of\n# the system's install into ${CMAKE_INSTALL_PREFIX}.")
  else()
    file(RELATIVE_PATH CP_PC_PREFIX /prefix/${CP_PC_INSTALL_DIR} /prefix)
    string(REGEX REPLACE "/$" "" CP_PC_PREFIX "\${pcfiledir}/${CP_PC_PREFIX}")
    set(CP_PC_PATHS "The paths are relative\n# to this file's folder, so the package may be unpacked anywhere.")
  endif()
  configure_file(${CMAKE_CURRENT_LIST_DIR}/customproperties.pc.in
    ${PROJECT_BINARY_DIR}/customproperties.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/customproperties.pc DESTINATION ${CP_PC_INSTALL_DIR})
endif()

if(NOT CP_PACKAGE)
  return()
endif()

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "CustomProperties developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
if(WIN32)
  # CPack's own guess names every mingw-w64 build win32.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
  if(CP_MSVC_ABI)
    # Its own package: the MSVC C++ ABI, with .lib import libraries.
    string(APPEND CPACK_SYSTEM_NAME -msvc)
  endif()
  set(CPACK_GENERATOR ZIP)
elseif(CP_SYSTEM_INSTALL)
  include(${CMAKE_CURRENT_LIST_DIR}/debian/Packages.cmake)
else()
  set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_GENERATOR TGZ)
endif()
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-${CPACK_SYSTEM_NAME})
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\.git/" "/build/" "/out/" "/\\.cache/")
include(CPack)
