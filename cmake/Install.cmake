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
