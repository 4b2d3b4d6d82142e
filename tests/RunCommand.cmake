# SPDX-License-Identifier: MIT
# run(<command>...): runs the command and stops the script, with its output,
# when it fails; otherwise leaves its output in `output`. For the -P scripts
# of the tests.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}\n${output}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()
