# Which Debian package a file or package comes from, asked of dpkg-query on the build machine.
#
# upgrader_debian_package_origin(PACKAGE PREFIX) sets, in the caller's scope:
#   <PREFIX>_PACKAGE         the binary package (empty when it is not installed or dpkg is missing)
#   <PREFIX>_VERSION         its version
#   <PREFIX>_SOURCE          its source package
#   <PREFIX>_SOURCE_VERSION  the source package's version
#   <PREFIX>_DEPENDS         its Depends field
# upgrader_debian_origin(FILE PREFIX) does the same for the package that installed FILE (the path
# as given, then with its links resolved); all empty when no package owns it.

find_program(DPKG_QUERY dpkg-query)

function(upgrader_debian_package_origin package prefix)
  foreach(field IN ITEMS PACKAGE VERSION SOURCE SOURCE_VERSION DEPENDS)
    set(${prefix}_${field} "" PARENT_SCOPE)
  endforeach()
  if(NOT DPKG_QUERY OR package STREQUAL "")
    return()
  endif()
  execute_process(
      COMMAND ${DPKG_QUERY} -W
              "-f=${package}\\n\${Version}\\n\${source:Package}\\n\${source:Version}\\n\${Depends}\\n\${db:Status-Abbrev}"
              ${package}
      OUTPUT_VARIABLE fields
      RESULT_VARIABLE status
      ERROR_QUIET)
  if(NOT status EQUAL 0)
    return()
  endif()
  string(REPLACE ";" "\\;" fields "${fields}")
  string(REPLACE "\n" ";" fields "${fields}")
  list(LENGTH fields count)
  if(count LESS 6)
    return()
  endif()
  list(GET fields 5 installed)
  if(NOT installed MATCHES "^ii")
    return()
  endif()
  list(GET fields 0 name)
  list(GET fields 1 version)
  list(GET fields 2 source)
  list(GET fields 3 source_version)
  list(GET fields 4 depends)
  # The name may carry the architecture ("libusb-1.0-0:amd64"); the Debian name has none.
  string(REGEX REPLACE ":.*$" "" name "${name}")
  set(${prefix}_PACKAGE "${name}" PARENT_SCOPE)
  set(${prefix}_VERSION "${version}" PARENT_SCOPE)
  set(${prefix}_SOURCE "${source}" PARENT_SCOPE)
  set(${prefix}_SOURCE_VERSION "${source_version}" PARENT_SCOPE)
  set(${prefix}_DEPENDS "${depends}" PARENT_SCOPE)
endfunction()

function(upgrader_debian_origin file prefix)
  set(owner "")
  if(DPKG_QUERY AND EXISTS "${file}")
    get_filename_component(resolved "${file}" REALPATH)
    foreach(path IN ITEMS "${file}" "${resolved}")
      # "package: path", "package:arch: path" or "first, second: path"; diversions start otherwise.
      execute_process(COMMAND ${DPKG_QUERY} -S "${path}"
          OUTPUT_VARIABLE lines RESULT_VARIABLE status ERROR_QUIET)
      if(status EQUAL 0)
        string(REGEX MATCH "(^|\n)([a-z0-9][a-z0-9+.-]*(:[a-z0-9-]+)?)[,:] [^\n]*" line "${lines}")
        if(line)
          set(owner "${CMAKE_MATCH_2}")
          break()
        endif()
      endif()
    endforeach()
  endif()
  upgrader_debian_package_origin("${owner}" result)
  foreach(field IN ITEMS PACKAGE VERSION SOURCE SOURCE_VERSION DEPENDS)
    set(${prefix}_${field} "${result_${field}}" PARENT_SCOPE)
  endforeach()
endfunction()
