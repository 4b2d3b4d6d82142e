# SPDX-License-Identifier: MIT
# NATVIS is well-formed XML (XMLLINT), resolves against the PDBS (CHECKER,
# run with PYTHON and PDBUTIL), and each of the PDBS carries it.
include(${CMAKE_CURRENT_LIST_DIR}/../RunCommand.cmake)

run(${XMLLINT} --noout ${NATVIS})
run(${PYTHON} ${CHECKER} ${NATVIS} ${PDBUTIL} ${PDBS})
message(STATUS "${output}")
# The linker injects it as a named stream /src/files/<its path, lower case>.
get_filename_component(name ${NATVIS} NAME)
string(TOLOWER "${name}" name)
foreach(pdb IN LISTS PDBS)
  run(${PDBUTIL} dump --named-streams ${pdb})
  if(NOT output MATCHES "/src/files/[^\n]*[\\/]${name}\n")
    message(FATAL_ERROR "${pdb} does not carry ${name}:\n${output}")
  endif()
endforeach()
