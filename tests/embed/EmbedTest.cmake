# Builds tests/embed/host with the library embedded as MODE says, in WORK,
# with GENERATOR and CXX, and no build type; runs the host, and checks that
# the library added none of its tests, install rules, CPack configuration or
# build type to the host's build.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}\n${output}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/embed/host -B ${WORK}/build -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX} -DCP_EMBED=${MODE} -DCP_SOURCE_DIR=${SOURCE_DIR})
run(${CMAKE_COMMAND} --build ${WORK}/build)
run(${CMAKE_COMMAND} -E chdir ${WORK}/build ${CMAKE_CTEST_COMMAND} --output-on-failure)
if(NOT output MATCHES "100% tests passed, 0 tests failed out of 1\n")
  message(FATAL_ERROR "the host's build runs other tests than its own:\n${output}")
endif()
run(${CMAKE_COMMAND} --install ${WORK}/build --prefix ${WORK}/prefix)

file(GLOB_RECURSE installed RELATIVE ${WORK}/prefix ${WORK}/prefix/*)
if(NOT installed MATCHES "^bin/host(\\.exe)?$")
  message(FATAL_ERROR "the host's install holds more than the host: ${installed}")
endif()
if(EXISTS ${WORK}/build/CPackConfig.cmake)
  message(FATAL_ERROR "the library configured CPack in the host's build")
endif()
file(STRINGS ${WORK}/build/CMakeCache.txt build_type REGEX "^CMAKE_BUILD_TYPE:")
if(NOT build_type MATCHES "^CMAKE_BUILD_TYPE:[A-Z]*=$")
  message(FATAL_ERROR "the library set a build type for the host: ${build_type}")
endif()
message(STATUS "embedded with ${MODE}: builds, runs, adds nothing to the host")
