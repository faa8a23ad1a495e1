# What a DFU tool prints for -V, read when the build is configured.

# dfu_tool_banner(<program> <carried> <out>): the standard output of "<program> -V" without
# carriage returns; empty when the program does not run. With <carried> (a tool built for
# another system, which cannot run here), only when the carried file names the same version
# ("dfu-util X.Y") as the program's first line: both are then built from the same source.
function(dfu_tool_banner program carried out)
  set(banner "")
  if(program AND EXISTS "${program}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${program}")
    execute_process(COMMAND "${program}" -V OUTPUT_VARIABLE banner RESULT_VARIABLE status
                    ERROR_QUIET TIMEOUT 20)
    if(NOT status EQUAL 0)
      set(banner "")
    endif()
    string(REPLACE "\r" "" banner "${banner}")
  endif()
  if(carried AND NOT banner STREQUAL "")
    set(carried_version "")
    if(EXISTS "${carried}")
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${carried}")
      file(STRINGS "${carried}" carried_version REGEX "^dfu-util [0-9]+(\\.[0-9]+)+$" LIMIT_COUNT 1)
    endif()
    string(REGEX MATCH "^[^\n]*" version_line "${banner}")
    if(NOT carried_version STREQUAL version_line)
      message(STATUS "DFU tool banner: the carried tool names '${carried_version}', this machine's "
                     "'${version_line}': only the usual banner is accepted")
      set(banner "")
    endif()
  endif()
  set(${out} "${banner}" PARENT_SCOPE)
endfunction()

# dfu_tool_banner_literal(<text> <out>): the text as the contents of a C++ string literal.
function(dfu_tool_banner_literal text out)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  string(REPLACE "\t" "\\t" text "${text}")
  string(REPLACE "\n" "\\n" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
