# SPDX-License-Identifier: MIT
# Runs the README's wine-run.sh command from the current folder (the source
# folder), with its build folder replaced by this build's (BUILD, relative).
include(${CMAKE_CURRENT_LIST_DIR}/../RunCommand.cmake)

file(READ ${README} readme)
if(NOT readme MATCHES "`(cmake/toolchains/wine-run\\.sh (build/[a-z0-9-]+)/? [^`]*)`")
  message(FATAL_ERROR "no wine-run.sh command in ${README}")
endif()
set(command "${CMAKE_MATCH_1}")
string(REPLACE "${CMAKE_MATCH_2}" "${BUILD}" command "${command}")
message(STATUS "running: ${command}")
run(sh -c "${command}")
if(NOT output MATCHES "PASSED")
  message(FATAL_ERROR "${command} ran no test:\n${output}")
endif()
