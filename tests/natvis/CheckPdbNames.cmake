# SPDX-License-Identifier: MIT
# Each of DLLS names its PDB by file name alone (<name>.pdb), with no folder
# of the build machine: a debugger then finds it beside the DLL.
foreach(dll IN LISTS DLLS)
  execute_process(COMMAND ${READOBJ} --coff-debug-directory ${dll} RESULT_VARIABLE result OUTPUT_VARIABLE output)
  get_filename_component(base ${dll} NAME_WE)
  if(NOT result EQUAL 0 OR NOT output MATCHES "PDBFileName: ([^\n]*)\n")
    message(FATAL_ERROR "${dll} names no PDB:\n${output}")
  endif()
  if(NOT CMAKE_MATCH_1 STREQUAL "${base}.pdb")
    message(FATAL_ERROR "${dll} names its PDB as ${CMAKE_MATCH_1}, not ${base}.pdb")
  endif()
  message(STATUS "${dll}: ${CMAKE_MATCH_1}")
endforeach()
