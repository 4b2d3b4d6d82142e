# SPDX-License-Identifier: MIT
# The installed package: headers, the three shared libraries, and a CMake
# package whose CustomProperties::CustomProperties target brings them all.
# On Windows bin/ also receives the GCC runtime DLLs, so it holds every DLL a
# host needs at run time.
#
# Two components: `runtime`, the shared libraries themselves, and CMake's
# default one (Unspecified) with everything else, the documentation of docs/
# included; the Debian packages are one each (cmake/debian/Packages.cmake).
#
# Installed into /usr (the Debian packages' build, cmake/debian/Build.cmake), the
# libraries are the system's: no run path, and gdb's auto-load script sits
# below gdb's own auto-load folder, which gdb trusts. Elsewhere the install is
# relocatable: the libraries find each other through $ORIGIN and the script
# sits beside the library.
include(CMakePackageConfigHelpers)
include(${CMAKE_CURRENT_LIST_DIR}/WindowsRuntime.cmake)

set(CP_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/CustomProperties)
if(NOT WIN32 AND CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(CP_SYSTEM_INSTALL ON)
  set_target_properties(CustomProperties Varix QAlloc PROPERTIES INSTALL_RPATH "")
else()
  set(CP_SYSTEM_INSTALL OFF)
endif()

# Each target brings the headers' folder (CP_INSTALL_INCLUDEDIR).
install(TARGETS CustomProperties Varix QAlloc
  EXPORT CustomPropertiesTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT Unspecified
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CP_INSTALL_INCLUDEDIR})
install(DIRECTORY include/ hostlibs/include/
  DESTINATION ${CP_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")
# The terms under which the package may be shipped (MIT).
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(EXPORT CustomPropertiesTargets
  NAMESPACE CustomProperties::
  DESTINATION ${CP_INSTALL_CMAKEDIR})

configure_package_config_file(cmake/CustomPropertiesConfig.cmake.in
  ${PROJECT_BINARY_DIR}/CustomPropertiesConfig.cmake
  INSTALL_DESTINATION ${CP_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/CustomPropertiesConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/CustomPropertiesConfig.cmake
  ${PROJECT_BINARY_DIR}/CustomPropertiesConfigVersion.cmake
  DESTINATION ${CP_INSTALL_CMAKEDIR})

if(CP_MSVC_ABI)
  # Each DLL's PDB beside it, where the DLL names it; the Visual Studio views,
  # which the PDBs also carry, for a project or the Visualizers folder.
  install(FILES $<TARGET_PDB_FILE:CustomProperties> $<TARGET_PDB_FILE:Varix> $<TARGET_PDB_FILE:QAlloc>
    DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES tools/natvis/CustomProperties.natvis DESTINATION ${CMAKE_INSTALL_DATADIR}/CustomProperties/natvis)
endif()

if(NOT WIN32)
  # The debuggers' printers with their shared text helpers: LLDB's to import,
  # gdb's with the auto-load script through which gdb loads them with the
  # library.
  install(FILES tools/python/customproperties_text.py DESTINATION ${CMAKE_INSTALL_DATADIR}/CustomProperties/python)
  install(FILES tools/lldb/customproperties_lldb.py DESTINATION ${CMAKE_INSTALL_DATADIR}/CustomProperties/lldb)
  set(_cp_gdb_dir ${CMAKE_INSTALL_DATADIR}/CustomProperties/gdb)
  install(FILES tools/gdb/customproperties_gdb.py DESTINATION ${_cp_gdb_dir})
  file(RELATIVE_PATH CP_GDB_PRINTERS /prefix/${CMAKE_INSTALL_LIBDIR} /prefix/${_cp_gdb_dir}/customproperties_gdb.py)
  configure_file(tools/gdb/customproperties-gdb.py.in ${PROJECT_BINARY_DIR}/customproperties-gdb.py @ONLY)
  if(CP_SYSTEM_INSTALL)
    set(_cp_gdb_autoload ${CMAKE_INSTALL_DATADIR}/gdb/auto-load${CMAKE_INSTALL_FULL_LIBDIR})
  else()
    set(_cp_gdb_autoload ${CMAKE_INSTALL_LIBDIR})
  endif()
  # Named after the library's real file, which gdb looks it up by.
  install(FILES ${PROJECT_BINARY_DIR}/customproperties-gdb.py DESTINATION ${_cp_gdb_autoload}
          RENAME libCustomProperties.so.${PROJECT_VERSION}-gdb.py)
endif()
