# SPDX-License-Identifier: MIT
# The Debian packages of a build installed into /usr (cmake/debian/Build.cmake):
# libcustomproperties1, the three shared libraries (component runtime), and
# libcustomproperties-dev, the rest of the install (CMake's default
# component). Each carries its copyright file, Debian change log and lintian
# overrides; the libraries' dependencies come from dpkg-shlibdeps.
set(CP_DEBIAN_MAINTAINER "CustomProperties developers <customproperties@example.org>"
    CACHE STRING "Maintainer field of the Debian packages")
set(CP_DEBIAN_RELEASE 1 CACHE STRING "Debian revision of the packages")

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime Unspecified)
set(CPACK_COMPONENT_UNSPECIFIED_DEPENDS runtime)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${CP_DEBIAN_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SOURCE customproperties)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CP_DEBIAN_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Hosts built against this version run with any later one of the same major.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Each package's synopsis is the first line of its component's description:
# the DEB generator puts the package summary before it unless the summary is
# CPack's default one.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libcustomproperties1)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_MULTIARCH same)
# The ldconfig trigger (CPack adds its own postinst and postrm calls too),
# and the symbols file that dpkg-shlibdeps reads for hosts' dependencies:
# dpkg-gensymbols makes it from libcustomproperties1.symbols and the built
# libraries, and fails the build when a library exports a symbol more or less.
find_program(CP_DPKG_GENSYMBOLS dpkg-gensymbols REQUIRED)
set(_cp_symbols ${PROJECT_BINARY_DIR}/debian/libcustomproperties1/symbols)
add_custom_command(OUTPUT ${_cp_symbols}
  COMMAND ${CP_DPKG_GENSYMBOLS} -plibcustomproperties1 -v${PROJECT_VERSION}-${CP_DEBIAN_RELEASE} -c4
          -I${CMAKE_CURRENT_LIST_DIR}/libcustomproperties1.symbols
          -e$<TARGET_FILE:CustomProperties> -e$<TARGET_FILE:Varix> -e$<TARGET_FILE:QAlloc>
          -O${_cp_symbols}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/libcustomproperties1.symbols CustomProperties Varix QAlloc
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/debian
  COMMENT "Symbols file of libcustomproperties1 (dpkg-gensymbols)"
  VERBATIM)
add_custom_target(debian_symbols ALL DEPENDS ${_cp_symbols})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/triggers ${_cp_symbols})
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "named, typed properties for a host's items - shared libraries
CustomProperties lets a host application attach named, typed properties to
its items. This package holds its three shared libraries: the property store
(libCustomProperties) and the host libraries it uses, libVarix (variant
values) and libQAlloc (queues and memory blocks).")
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME libcustomproperties-dev)
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_SECTION libdevel)
configure_file(${CMAKE_CURRENT_LIST_DIR}/prerm.in ${PROJECT_BINARY_DIR}/debian/prerm @ONLY)
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/prerm)
set(CPACK_COMPONENT_UNSPECIFIED_DESCRIPTION
    "named, typed properties for a host's items - development files
CustomProperties lets a host application attach named, typed properties to
its items. This package holds what hosts build with: the headers, the
libraries' links, the CMake package (find_package(CustomProperties)), the
pkg-config file customproperties, the gdb pretty-printers (loaded with the
library) and LLDB formatters, the guide with the API reference, and the
example hosts.")

# Each package's copyright file (machine-readable, from LICENSE) and change
# log, in its own documentation folder.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE _cp_license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _ "${_cp_license}")
set(_cp_copyright "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^MIT License\n\n[^\n]*\n\n" "" _cp_license "${_cp_license}")
string(REGEX REPLACE "\n+$" "" _cp_license "${_cp_license}")
string(REGEX REPLACE "\n\n" "\n.\n" _cp_license "${_cp_license}")
string(REGEX REPLACE "\n" "\n " _cp_license " ${_cp_license}")
string(TIMESTAMP _cp_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(_cp_debian ${PROJECT_BINARY_DIR}/debian)
find_program(CP_GZIP gzip REQUIRED)
foreach(_cp_component runtime Unspecified)
  string(TOUPPER ${_cp_component} _cp_upper)
  set(_cp_package ${CPACK_DEBIAN_${_cp_upper}_PACKAGE_NAME})
  file(WRITE ${_cp_debian}/${_cp_package}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}

Files: *
Copyright: ${_cp_copyright}
License: Expat
${_cp_license}
")
  file(WRITE ${_cp_debian}/${_cp_package}/changelog.Debian
"${CPACK_DEBIAN_PACKAGE_SOURCE} (${PROJECT_VERSION}-${CP_DEBIAN_RELEASE}) unstable; urgency=medium

  * Version ${PROJECT_VERSION}; its changes are in
    ${CMAKE_INSTALL_FULL_DOCDIR}/CHANGELOG.md.

 -- ${CP_DEBIAN_MAINTAINER}  ${_cp_date}
")
  execute_process(COMMAND ${CP_GZIP} -9nf ${_cp_debian}/${_cp_package}/changelog.Debian COMMAND_ERROR_IS_FATAL ANY)
  install(FILES ${_cp_debian}/${_cp_package}/copyright ${_cp_debian}/${_cp_package}/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${_cp_package} COMPONENT ${_cp_component})
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/${_cp_package}.lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${_cp_package} COMPONENT ${_cp_component})
endforeach()

# The example hosts, which build there as the guide says ("Linux: the Debian
# packages"); the source tree's examples/CMakeLists.txt builds them inside
# this project only and is left out.
file(GLOB _cp_examples ${PROJECT_SOURCE_DIR}/examples/*.cpp)
install(FILES ${_cp_examples} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES ${PROJECT_SOURCE_DIR}/examples/pkgconfig/Makefile ${PROJECT_SOURCE_DIR}/examples/pkgconfig/host.cpp
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/pkgconfig)
