# SPDX-License-Identifier: MIT
# Compiles SOURCE with COMPILER and FLAGS (a ;-list) into OBJECT, then
# removes it. Without EXPECT the compile must succeed; with EXPECT it must
# fail, and its output must match the regular expression EXPECT, and must not
# match REJECT when that is given. The object is
# made (not just checked): some warnings (GCC's unused results) come only from
# code generation.
string(REPLACE "|" ";" FLAGS "${FLAGS}")
execute_process(
  COMMAND ${COMPILER} ${FLAGS} -c -o ${OBJECT} ${SOURCE}
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
file(REMOVE ${OBJECT})
if(NOT DEFINED EXPECT OR EXPECT STREQUAL "")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the right calls do not compile:\n${output}")
  endif()
  return()
endif()
if(result EQUAL 0)
  message(FATAL_ERROR "compiled, but must fail with: ${EXPECT}")
endif()
string(REGEX REPLACE "[\n\r\t ]+" " " flat "${output}")
if(NOT flat MATCHES "${EXPECT}")
  message(FATAL_ERROR "failed, but without the message \"${EXPECT}\":\n${output}")
endif()
set(matched "${CMAKE_MATCH_0}")
if(DEFINED REJECT AND NOT REJECT STREQUAL "" AND flat MATCHES "${REJECT}")
  message(FATAL_ERROR "failed with \"${EXPECT}\", but also with \"${CMAKE_MATCH_0}\":\n${output}")
endif()
message(STATUS "failed as it must: ${matched}")
