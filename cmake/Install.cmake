# The installed package: headers, the three shared libraries, and a CMake
# package whose CustomProperties::CustomProperties target brings them all.
# On Windows bin/ also receives the GCC runtime DLLs, so it holds every DLL a
# host needs at run time.
include(CMakePackageConfigHelpers)
include(${CMAKE_CURRENT_LIST_DIR}/WindowsRuntime.cmake)

set(CP_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/CustomProperties)

install(TARGETS CustomProperties Varix QAlloc
  EXPORT CustomPropertiesTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY include/ hostlibs/include/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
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
  # gdb's with the script beside the library through which gdb loads them
  # with it (auto-load).
  install(FILES tools/python/customproperties_text.py DESTINATION ${CMAKE_INSTALL_DATADIR}/CustomProperties/python)
  install(FILES tools/lldb/customproperties_lldb.py DESTINATION ${CMAKE_INSTALL_DATADIR}/CustomProperties/lldb)
  set(_cp_gdb_dir ${CMAKE_INSTALL_DATADIR}/CustomProperties/gdb)
  install(FILES tools/gdb/customproperties_gdb.py DESTINATION ${_cp_gdb_dir})
  file(RELATIVE_PATH CP_GDB_PRINTERS /prefix/${CMAKE_INSTALL_LIBDIR} /prefix/${_cp_gdb_dir}/customproperties_gdb.py)
  configure_file(tools/gdb/customproperties-gdb.py.in ${PROJECT_BINARY_DIR}/customproperties-gdb.py @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/customproperties-gdb.py DESTINATION ${CMAKE_INSTALL_LIBDIR}
          RENAME libCustomProperties.so.${PROJECT_VERSION}-gdb.py)
endif()
