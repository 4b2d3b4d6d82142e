# Runs PROGRAM under GDB in batch mode with the pretty-printers auto-loaded
# from LIBDIR, stops in Stop(), prints each object and checks what gdb shows.
set(prints
  "print *g_container|CustomPropertyContainer with 2 keys = {\\[101\\] = 4 properties = {lanes = 4 \\(long\\), lit = true \\(bool\\), surface = \"asphalt\" \\(text\\), width = 7.5 \\(double\\)}, \\[102\\] = 1 property = {span = 120 \\(short\\)}}"
  "print *g_property|surface = \"asphalt\" \\(text\\)"
  "print *g_iterator|CustomPropertyIterator at \"lit\", 2 of 4"
  "print *g_text|\"x\\\\\"y\" \\(text\\)"
  "print *g_short|-3 \\(short\\)")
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
