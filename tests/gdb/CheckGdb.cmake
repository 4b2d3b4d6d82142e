# Runs PROGRAM alone for the library's own text of its doubles, then under GDB
# in batch mode with the pretty-printers auto-loaded from LIBDIR: stops in
# Stop(), prints each object and checks what gdb shows.
execute_process(COMMAND ${PROGRAM} RESULT_VARIABLE result OUTPUT_VARIABLE texts)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} failed (${result})")
endif()

set(prints
  "print *g_container|CustomPropertyContainer with 2 keys = {\\[101\\] = 4 properties = {lanes = 4 \\(long\\), lit = true \\(bool\\), surface = \"asphalt\" \\(text\\), width = 7.5 \\(double\\)}, \\[102\\] = 2 properties = {span = 120 \\(short\\), two\\\\nlines = \"tab\\\\there\" \\(text\\)}}"
  "print *g_property|surface = \"asphalt\" \\(text\\)"
  "print *g_iterator|CustomPropertyIterator at \"lit\", 2 of 4"
  "print *g_text|\"x\\\\\"y\\\\\\\\z\" \\(text\\)"
  "print *g_control|\"a\\\\tb\\\\nc\\\\001\\\\177\" \\(text\\)"
  "print *g_short|-3 \\(short\\)")
# Each double as the library wrote it ("double 0: 19.99").
string(REGEX MATCHALL "double [0-9]+: [^\n]*" lines "${texts}")
if(NOT lines)
  message(FATAL_ERROR "${PROGRAM} printed no doubles:\n${texts}")
endif()
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^double ([0-9]+): (.*)$" "\\1;\\2" pair "${line}")
  list(GET pair 0 i)
  list(GET pair 1 text)
  string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" text "${text}")
  list(APPEND prints "print *g_doubles[${i}]|${text} \\(double\\)")
endforeach()

set(args -batch -nx -iex "add-auto-load-safe-path ${LIBDIR}" -ex "set disable-randomization off"
         -ex "break Stop" -ex "run" -ex "up")
foreach(entry IN LISTS prints)
  string(FIND "${entry}" "|" bar)
  string(SUBSTRING "${entry}" 0 ${bar} command)
  list(APPEND args -ex "${command}")
endforeach()
execute_process(COMMAND ${GDB} ${args} ${PROGRAM}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
message(STATUS "gdb printed:\n${output}${errors}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "gdb failed (${result})")
endif()
set(n 1)
foreach(entry IN LISTS prints)
  string(FIND "${entry}" "|" bar)
  math(EXPR bar "${bar} + 1")
  string(SUBSTRING "${entry}" ${bar} -1 expected)
  if(NOT output MATCHES "\\$${n} = ${expected}\n")
    message(FATAL_ERROR "print ${n} does not show: ${expected}")
  endif()
  math(EXPR n "${n} + 1")
endforeach()
