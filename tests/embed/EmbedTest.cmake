# SPDX-License-Identifier: MIT
# Builds tests/embed/host with the library embedded as MODE says, in WORK,
# with GENERATOR and CXX (or TOOLCHAIN), and no (or an empty) build type;
# checks that the library added none of its tests, install rules, CPack
# configuration, build type or project version to the host's build; installs the host with the
# libraries and runs the installed program: on Linux without LD_LIBRARY_PATH,
# for Windows under Wine (WINE_RUN, with the prefix of WINE_BUILD) with no
# other folder than the program's own to find DLLs in.
include(${CMAKE_CURRENT_LIST_DIR}/../RunCommand.cmake)

file(REMOVE_RECURSE ${WORK})
set(configure -S ${SOURCE_DIR}/tests/embed/host -B ${WORK}/build -G ${GENERATOR}
              -DCP_EMBED=${MODE} -DCP_SOURCE_DIR=${SOURCE_DIR})
if(TOOLCHAIN)
  # An empty build type: CMake's own default for MSVC-ABI compilers is Debug.
  list(APPEND configure -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_BUILD_TYPE=)
else()
  list(APPEND configure -DCMAKE_CXX_COMPILER=${CXX})
endif()
run(${CMAKE_COMMAND} ${configure})
run(${CMAKE_COMMAND} --build ${WORK}/build)
if(TOOLCHAIN)
  # Its programs run only beside their DLLs: count the tests instead.
  run(${CMAKE_CTEST_COMMAND} --test-dir ${WORK}/build -N)
  set(tests_pattern "Total Tests: 1\n")
else()
  run(${CMAKE_COMMAND} -E chdir ${WORK}/build ${CMAKE_CTEST_COMMAND} --output-on-failure)
  set(tests_pattern "100% tests passed, 0 tests failed out of 1\n")
endif()
if(NOT output MATCHES "${tests_pattern}")
  message(FATAL_ERROR "the host's build runs other tests than its own:\n${output}")
endif()
if(EXISTS ${WORK}/build/CPackConfig.cmake)
  message(FATAL_ERROR "the library configured CPack in the host's build")
endif()
file(STRINGS ${WORK}/build/CMakeCache.txt build_type REGEX "^CMAKE_BUILD_TYPE:")
if(NOT build_type MATCHES "^CMAKE_BUILD_TYPE:[A-Z]*=$")
  message(FATAL_ERROR "the library set a build type for the host: ${build_type}")
endif()
file(STRINGS ${WORK}/build/CMakeCache.txt project_version REGEX "^CMAKE_PROJECT_VERSION")
if(project_version)
  message(FATAL_ERROR "the library gave the host its project version: ${project_version}")
endif()

# Installed: the program and the libraries, nothing of the library's own
# install rules (headers, CMake or pkg-config files, docs).
set(prefix ${WORK}/prefix)
run(${CMAKE_COMMAND} --install ${WORK}/build --prefix ${prefix})
file(GLOB_RECURSE installed RELATIVE ${prefix} ${prefix}/*)
foreach(file IN LISTS installed)
  if(NOT file MATCHES "^bin/host(\\.exe)?$|^bin/[^/]+\\.dll$|^lib[^/]*/(lib)?(CustomProperties|Varix|QAlloc)[.a-z0-9]*$")
    message(FATAL_ERROR "the host's install holds more than the host and the libraries: ${file}")
  endif()
endforeach()

if(TOOLCHAIN)
  foreach(dll CustomProperties Varix QAlloc)
    if(NOT EXISTS ${prefix}/bin/${dll}.dll)
      message(FATAL_ERROR "the host's install lacks bin/${dll}.dll: ${installed}")
    endif()
  endforeach()
  # A folder of its own to start in, so that no DLL comes from there.
  file(MAKE_DIRECTORY ${WORK}/elsewhere)
  run(${CMAKE_COMMAND} -E chdir ${WORK}/elsewhere ${WINE_RUN} ${WINE_BUILD} --alone ${prefix}/bin/host.exe)
else()
  run(${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${prefix}/bin/host)
  set(ran "${output}")
  # The program and each library load the libraries from the install.
  file(GLOB libraries ${prefix}/lib*/lib*.so.?)
  foreach(binary ${prefix}/bin/host ${libraries})
    run(${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ldd ${binary})
    string(REGEX MATCHALL "lib(CustomProperties|Varix|QAlloc)\\.so[^\n]*" loaded "${output}")
    foreach(line IN LISTS loaded)
      if(NOT line MATCHES "=> ${prefix}/")
        message(FATAL_ERROR "${binary} loads a library from outside the install: ${line}")
      endif()
    endforeach()
  endforeach()
  set(output "${ran}")
endif()
if(NOT output MATCHES "embedding host: ok")
  message(FATAL_ERROR "the installed host did not run:\n${output}")
endif()
message(STATUS "embedded with ${MODE}: builds, adds nothing to the host, runs installed")
