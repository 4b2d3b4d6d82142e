# Runs PROGRAM alone for the library's own text of its doubles, then under
# LLDB in batch mode with the FORMATTERS imported: stops in Stop(), shows the
# objects the globals point to and checks what LLDB prints.
execute_process(COMMAND ${PROGRAM} RESULT_VARIABLE result OUTPUT_VARIABLE texts)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} failed (${result})")
endif()

# Each expected text, literally, after the pointer it follows.
set(expected
  "CustomPropertyContainer with 2 keys {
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
}"
  "g_property = 0x[0-9a-f]+ surface = \"asphalt\" (text)"
  "g_iterator = 0x[0-9a-f]+ CustomPropertyIterator at \"lit\", 2 of 4"
  "g_text = 0x[0-9a-f]+ \"x\\\"y\\\\z\" (text)"
  "g_control = 0x[0-9a-f]+ \"a\\tb\\nc\\001\\177\" (text)"
  "g_short = 0x[0-9a-f]+ -3 (short)")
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
list(APPEND expected "g_doubles = (${doubles})")

execute_process(COMMAND ${LLDB} --batch --no-lldbinit
  -o "command script import ${FORMATTERS}" -o "breakpoint set --name Stop" -o "run"
  -o "target variable --ptr-depth 1 g_container"
  -o "target variable g_property g_iterator g_text g_control g_short g_doubles"
  ${PROGRAM}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
message(STATUS "lldb printed:\n${output}${errors}")
if(NOT result EQUAL 0 OR errors MATCHES "Traceback|error:")
  message(FATAL_ERROR "lldb failed (${result})")
endif()
foreach(text IN LISTS expected)
  # Literal but for the pointer values: escape the rest.
  string(REPLACE "0x[0-9a-f]+" "@POINTER@" pattern "${text}")
  string(REGEX REPLACE "([][+.*()^$?|\\\\{}])" "\\\\\\1" pattern "${pattern}")
  string(REPLACE "@POINTER@" "0x[0-9a-f]+" pattern "${pattern}")
  if(NOT output MATCHES "${pattern}")
    message(FATAL_ERROR "lldb does not show:\n${text}")
  endif()
endforeach()
