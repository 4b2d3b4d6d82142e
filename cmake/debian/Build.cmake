# SPDX-License-Identifier: MIT
# Initial cache of the build that makes the Debian packages:
#   cmake --preset native -B build/deb -C cmake/debian/Build.cmake
# Installed into /usr, with the multiarch library folder (GNUInstallDirs) and
# the documentation in the -dev package's folder; cpack then makes the
# packages of cmake/debian/Packages.cmake.
set(CMAKE_INSTALL_PREFIX /usr CACHE PATH "Install prefix")
set(CMAKE_INSTALL_DOCDIR share/doc/libcustomproperties-dev CACHE PATH "Documentation folder")

# Compiled and linked with Debian's flags, as debhelper gives them to a
# package whose rules ask for every hardening feature: dpkg-buildflags run in
# the source folder, so that -ffile-prefix-map writes its paths, the build
# folder's included, relative to it. CPPFLAGS go with the compiler's flags,
# which CMake reads alone (debhelper does the same). The flags replace the
# optimisation and debug options of the preset's build type (the same -O2 -g);
# -DNDEBUG stays, as in the tar.gz.
get_filename_component(_cp_source ${CMAKE_CURRENT_LIST_DIR}/../.. ABSOLUTE)
foreach(_cp_flags CFLAGS CXXFLAGS CPPFLAGS LDFLAGS)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get ${_cp_flags}
    WORKING_DIRECTORY ${_cp_source}
    OUTPUT_VARIABLE _cp_${_cp_flags} OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
set(CMAKE_CXX_FLAGS "${_cp_CXXFLAGS} ${_cp_CPPFLAGS}" CACHE STRING "Debian's CXXFLAGS and CPPFLAGS")
set(CMAKE_C_FLAGS "${_cp_CFLAGS} ${_cp_CPPFLAGS}" CACHE STRING "Debian's CFLAGS and CPPFLAGS")
foreach(_cp_language CXX C)
  set(CMAKE_${_cp_language}_FLAGS_RELWITHDEBINFO "-DNDEBUG" CACHE STRING "Debian's flags choose -O2 -g")
endforeach()
foreach(_cp_kind EXE SHARED MODULE)
  set(CMAKE_${_cp_kind}_LINKER_FLAGS "${_cp_LDFLAGS}" CACHE STRING "Debian's LDFLAGS")
endforeach()
