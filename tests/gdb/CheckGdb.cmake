# SPDX-License-Identifier: MIT
# Runs PROGRAM alone for the library's own text of its doubles, then under GDB
# in batch mode with the pretty-printers auto-loaded from LIBDIR: stops in
# Stop(), prints each object and checks what gdb shows.
execute_process(COMMAND ${PROGRAM} RESULT_VARIABLE result OUTPUT_VARIABLE texts)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} failed (${result})")
endif()

# gdb's commands in order: each print followed by what gdb must show after
# "$<n> = ", literally; settings stand alone.
string(REPEAT "0123456789" 20 name_200)
string(REPEAT "abcdefghij" 20 text_200)
string(REPEAT "0123456789" 10000 name_all)
string(REPEAT "abcdefghij" 10000 text_all)
set(commands
  "print *g_container"
  [=[CustomPropertyContainer with 2 keys = {[101] = 4 properties = {lanes = 4 (long), lit = true (bool), surface = "asphalt" (text), width = 7.5 (double)}, [102] = 2 properties = {span = 120 (short), two\nlines = "tab\there" (text)}}]=]
  "print *g_property" [=[surface = "asphalt" (text)]=]
  "print *g_iterator" [=[CustomPropertyIterator at "lit", 2 of 4]=]
  "print *g_detached" "CustomPropertyIterator of a deleted container"
  "print *g_text" [=["x\"y\\z" (text)]=]
  "print *g_control" [=["a\tb\nc\001\177" (text)]=]
  "print *g_short" "-3 (short)"
  "print *g_utf8" [=["añb" (text)]=]
  # Names and texts cut as gdb cuts strings: after `print elements` bytes
  # (200 unless set), escapes counting as the one byte they show, a UTF-8
  # character never split; a text of exactly that many bytes is not cut.
  "print *g_long" "${name_200}... = \"${text_200}\"... (text)"
  "set print elements 5"
  "print *g_long" [=[01234... = "abcde"... (text)]=]
  "print *g_text" [=["x\"y\\z" (text)]=]
  "print *g_control" [=["a\tb\nc"... (text)]=]
  "print *g_iterator" [=[CustomPropertyIterator at "lit", 2 of 4]=]
  "set print elements 2"
  "print *g_utf8" [=["a"... (text)]=]
  "print *g_iterator" [=[CustomPropertyIterator at "li"..., 2 of 4]=]
  "set print elements unlimited"
  "print *g_long" "${name_all} = \"${text_all}\" (text)"
  "set print elements 0"
  "print *g_long" "${name_all} = \"${text_all}\" (text)"
  "set print elements 200")
# Each double as the library wrote it ("double 0: 19.99").
string(REGEX MATCHALL "double [0-9]+: [^\n]*" lines "${texts}")
if(NOT lines)
  message(FATAL_ERROR "${PROGRAM} printed no doubles:\n${texts}")
endif()
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^double ([0-9]+): (.*)$" "\\1;\\2" pair "${line}")
  list(GET pair 0 i)
  list(GET pair 1 text)
  list(APPEND commands "print *g_doubles[${i}]" "${text} (double)")
endforeach()

set(args -batch -nx -iex "add-auto-load-safe-path ${LIBDIR}" -ex "set disable-randomization off"
         -ex "break Stop" -ex "run" -ex "up")
set(expected)
set(take_next OFF)
foreach(entry IN LISTS commands)
  if(take_next)
    list(APPEND expected "${entry}")
    set(take_next OFF)
  else()
    list(APPEND args -ex "${entry}")
    if(entry MATCHES "^print ")
      set(take_next ON)
    endif()
  endif()
endforeach()
execute_process(COMMAND ${GDB} ${args} ${PROGRAM}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "gdb failed (${result}):\n${output}${errors}")
endif()
set(n 1)
foreach(text IN LISTS expected)
  string(FIND "${output}" "\$${n} = ${text}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "gdb printed:\n${output}${errors}\nprint ${n} does not show: ${text}")
  endif()
  math(EXPR n "${n} + 1")
endforeach()
