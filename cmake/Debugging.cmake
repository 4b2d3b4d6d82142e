# SPDX-License-Identifier: MIT
# Debugging aids of the shipped libraries. In the MSVC-ABI builds each DLL has
# a PDB in every build type and names it by file name only (not by the build
# machine's path), so that a debugger finds the PDB beside the DLL wherever
# both are copied, and the PDBs of CustomProperties and Varix carry the Visual
# Studio views of tools/natvis, which Visual Studio applies when it loads them.
if(NOT CP_MSVC_ABI)
  return()
endif()
set(CP_NATVIS ${PROJECT_SOURCE_DIR}/tools/natvis/CustomProperties.natvis)
# Every build type writes the PDBs, as MSVC's own Release builds do, from
# debug information in the objects (clang's only form, as /Z7); in Release and
# MinSizeRel the linker's optimisations, which /DEBUG would switch off, stay on.
foreach(_target CustomPropertiesObjects CustomProperties Varix QAlloc)
  set_property(TARGET ${_target} PROPERTY MSVC_DEBUG_INFORMATION_FORMAT Embedded)
endforeach()
foreach(_target CustomProperties Varix QAlloc)
  target_link_options(${_target} PRIVATE "LINKER:/PDBALTPATH:%_PDB%"
    "$<$<CONFIG:Release,MinSizeRel>:LINKER:/OPT:REF,/OPT:ICF>")
endforeach()
foreach(_target CustomProperties Varix)
  target_link_options(${_target} PRIVATE "LINKER:/NATVIS:${CP_NATVIS}")
  set_property(TARGET ${_target} APPEND PROPERTY LINK_DEPENDS ${CP_NATVIS})
endforeach()
