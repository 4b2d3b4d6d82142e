# SPDX-License-Identifier: MIT
# Runs the README's example program (PROGRAM, under EMULATOR when given) and
# fails unless it ends with 0 and prints what the README shows (EXPECTED, a
# file), line for line.
include(${CMAKE_CURRENT_LIST_DIR}/../RunCommand.cmake)

run(${EMULATOR} ${PROGRAM})
file(READ ${EXPECTED} expected)
string(REPLACE "\r\n" "\n" output "${output}")
if(NOT output STREQUAL expected)
  message(FATAL_ERROR "the README's example printed:\n${output}\nwhere the README shows:\n${expected}")
endif()
