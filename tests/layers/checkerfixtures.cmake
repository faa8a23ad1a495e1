cmake_minimum_required(VERSION 3.16)

# Runs includelayers.cmake on small source trees, each with one kind of fault (or none), and checks
# that it fails on each fault with the message that names it, and passes the clean tree:
#   cmake -P checkerfixtures.cmake

set(here "${CMAKE_CURRENT_LIST_DIR}")
# case, expected result (0 passes), a text the output must hold
set(cases
    "clean|0|every include runs downward, no circle"
    "upward|1|dfu/runner.cpp: includes app/options.h upward"
    "sideways|1|payload/workdir.cpp: includes log/handler.h sideways"
    "circle|1|files include each other in a circle: ui/a -> ui/b -> ui/a"
    "unknown|1|the folder 'misc' has no layer")

set(failures 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 expected)
  list(GET fields 2 text)
  execute_process(
      COMMAND "${CMAKE_COMMAND}" -DSOURCE_DIR=${here}/fixtures/${name}
              -P "${here}/includelayers.cmake"
      RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  # CMake wraps long messages: compare with the line breaks and indents taken out.
  string(REGEX REPLACE "\n *" " " flat "${output}")
  set(failed FALSE)
  if(expected EQUAL 0 AND NOT result EQUAL 0)
    set(failed TRUE)
  elseif(NOT expected EQUAL 0 AND result EQUAL 0)
    set(failed TRUE)
  endif()
  string(FIND "${flat}" "${text}" at)
  if(failed OR at EQUAL -1)
    message(SEND_ERROR "case ${name}: exit ${result}, expected ${expected} and \"${text}\"; output:\n${output}")
    math(EXPR failures "${failures} + 1")
  else()
    message(STATUS "case ${name}: ok")
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) of the include check went wrong")
endif()
