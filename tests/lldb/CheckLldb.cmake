# SPDX-License-Identifier: MIT
# Runs PROGRAM alone for the library's own text of its doubles, then under
# LLDB in batch mode with the FORMATTERS imported: stops in Stop(), shows the
# objects the globals point to and checks what LLDB prints. PYTHON_LIB names
# the folder of LLDB's Python below lib/ (python3.11), when LLDB needs
# PYTHONHOME to keep to it.
execute_process(COMMAND ${PROGRAM} RESULT_VARIABLE result OUTPUT_VARIABLE texts)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} failed (${result})")
endif()

# LLDB's commands in order, each with what it must show: pairs of a variable
# and its text after "<variable> = " and the pointer's value, literally.
string(REPEAT "0123456789" 102 name_1024)
string(APPEND name_1024 "0123")
string(REPEAT "abcdefghij" 102 text_1024)
string(APPEND text_1024 "abcd")
string(REPEAT "0123456789" 10000 name_all)
string(REPEAT "abcdefghij" 10000 text_all)
set(container "CustomPropertyContainer with 2 keys {
  [101] = 4 properties {
    [0] = lanes = 4 (long)
    [1] = lit = true (bool)
    [2] = surface = \"asphalt\" (text)
    [3] = width = 7.5 (double)
  }
  [102] = 2 properties {
    [0] = span = 120 (short)
    [1] = two\\nlines = \"tab\\there\" (text)
  }
}")
# Each double as the library wrote it ("double 0: 19.99").
string(REGEX MATCHALL "double [0-9]+: [^\n]*" lines "${texts}")
if(NOT lines)
  message(FATAL_ERROR "${PROGRAM} printed no doubles:\n${texts}")
endif()
set(doubles)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^double ([0-9]+): (.*)$" "[\\1] = \\2 (double)" shown "${line}")
  list(APPEND doubles "${shown}")
endforeach()
list(JOIN doubles ", " doubles)

set(steps
  "target variable --ptr-depth 1 g_container" "g_container" "${container}"
  "target variable g_property g_iterator g_detached g_text g_control g_short g_utf8 g_doubles"
    "g_property" [=[surface = "asphalt" (text)]=]
    "g_iterator" [=[CustomPropertyIterator at "lit", 2 of 4]=]
    "g_detached" "CustomPropertyIterator of a deleted container"
    "g_text" [=["x\"y\\z" (text)]=]
    "g_control" [=["a\tb\nc\001\177" (text)]=]
    "g_short" "-3 (short)"
    "g_utf8" [=["añb" (text)]=]
    "g_doubles" "(${doubles})"
  # Names and texts cut as LLDB cuts strings: after
  # target.max-string-summary-length bytes (1024 unless set), escapes counting
  # as the one byte they show, a UTF-8 character never split; a text of
  # exactly that many bytes is not cut.
  "target variable g_long" "g_long" "${name_1024}... = \"${text_1024}\"... (text)"
  "settings set target.max-string-summary-length 5"
  "target variable g_long g_text g_control g_iterator"
    "g_long" [=[01234... = "abcde"... (text)]=]
    "g_text" [=["x\"y\\z" (text)]=]
    "g_control" [=["a\tb\nc"... (text)]=]
    "g_iterator" [=[CustomPropertyIterator at "lit", 2 of 4]=]
  "settings set target.max-string-summary-length 2"
  "target variable g_utf8 g_iterator"
    "g_utf8" [=["a"... (text)]=]
    "g_iterator" [=[CustomPropertyIterator at "li"..., 2 of 4]=]
  "settings set target.max-string-summary-length 100000"
  "target variable g_long" "g_long" "${name_all} = \"${text_all}\" (text)")

set(args --batch --no-lldbinit -o "command script import ${FORMATTERS}" -o "breakpoint set --name Stop" -o "run")
set(expected)
foreach(entry IN LISTS steps)
  if(entry MATCHES "^(target|settings) ")
    list(APPEND args -o "${entry}")
  else()
    list(APPEND expected "${entry}")
  endif()
endforeach()
# With PYTHON_LIB (python3.11: LLDB's Python), a python3 comes first on PATH
# in a folder that looks like an installation of that Python, as a pyenv one
# does: LLDB's Python must not take it for its own.
set(launcher)
if(PYTHON_LIB)
  set(decoy ${CMAKE_CURRENT_BINARY_DIR}/decoy-python)
  file(WRITE ${decoy}/bin/python3 "#!/bin/sh\nexit 1\n")
  file(CHMOD ${decoy}/bin/python3 PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  file(WRITE ${decoy}/lib/${PYTHON_LIB}/os.py "")
  set(launcher ${CMAKE_COMMAND} -E env "PATH=${decoy}/bin:$ENV{PATH}")
endif()
execute_process(COMMAND ${launcher} ${LLDB} ${args} ${PROGRAM}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result EQUAL 0 OR errors MATCHES "Traceback|error:")
  message(FATAL_ERROR "lldb failed (${result}):\n${output}${errors}")
endif()
# In order, each "<variable> = [0x<pointer> ]<text>\n" after the one before.
list(LENGTH expected count)
math(EXPR last "${count} - 1")
set(from 0)
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET expected ${i} variable)
  list(GET expected ${j} text)
  string(SUBSTRING "${output}" ${from} -1 rest)
  string(FIND "${rest}" " ${variable} = " at)
  set(shown "")
  if(at GREATER -1)
    string(LENGTH " ${variable} = " skip)
    math(EXPR at "${at} + ${skip}")
    string(SUBSTRING "${rest}" ${at} -1 rest)
    math(EXPR from "${from} + ${at}")
    if(rest MATCHES "^(0x[0-9a-f]+ )")
      string(LENGTH "${CMAKE_MATCH_1}" skip)
      string(SUBSTRING "${rest}" ${skip} -1 rest)
      math(EXPR from "${from} + ${skip}")
    endif()
    string(LENGTH "${text}\n" length)
    string(SUBSTRING "${rest}" 0 ${length} shown)
  endif()
  if(NOT shown STREQUAL "${text}\n")
    message(FATAL_ERROR "lldb printed:\n${output}${errors}\n${variable} does not show:\n${text}")
  endif()
endforeach()
