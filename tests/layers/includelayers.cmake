cmake_minimum_required(VERSION 3.16)

# Checks the includes between the program's source files:
#   cmake -DSOURCE_DIR=<folder holding the layer folders> -P includelayers.cmake
#
# 1. A folder includes only from itself and from folders of a lower layer. Folders of one layer
#    do not include each other, and a folder missing from the list below is an error, so that a
#    new folder is given its place on purpose.
# 2. No unit includes itself through others. A unit is a header with its source file (ui/a.h and
#    ui/a.cpp): two units whose files include each other's, even by way of the other's .cpp, form
#    a circle.
#
# Only quoted includes that name a file under SOURCE_DIR count ("ui/mainwindow.h"); <...> includes
# and generated files are outside the program's layers.

# The layers from the bottom up; folders in one entry share a layer.
set(LAYERS
    "base resources"
    "payload log"
    "identity"
    "dfu"
    "worker"
    "flow"
    "ui"
    "app")
# Folders that hold no code.
set(NO_CODE)

if(NOT SOURCE_DIR OR NOT IS_DIRECTORY "${SOURCE_DIR}")
  message(FATAL_ERROR "includelayers: SOURCE_DIR must name the folder of the layers")
endif()

set(rank 0)
foreach(layer IN LISTS LAYERS)
  string(REPLACE " " ";" folders "${layer}")
  foreach(folder IN LISTS folders)
    set(RANK_${folder} ${rank})
  endforeach()
  math(EXPR rank "${rank} + 1")
endforeach()

file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
list(SORT files)

set(problems 0)
set(units)
foreach(file IN LISTS files)
  string(REGEX REPLACE "\\.(h|cpp)$" "" unit "${file}")
  get_filename_component(folder "${file}" DIRECTORY)
  if(folder STREQUAL "" OR folder MATCHES "/")
    message(SEND_ERROR "${file}: a source file sits in a folder of the layers, not below it")
    math(EXPR problems "${problems} + 1")
    continue()
  endif()
  if(NOT DEFINED RANK_${folder})
    message(SEND_ERROR "${file}: the folder '${folder}' has no layer: add it to ${CMAKE_CURRENT_LIST_FILE}")
    math(EXPR problems "${problems} + 1")
    continue()
  endif()
  list(APPEND units "${unit}")

  file(STRINGS "${SOURCE_DIR}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" included "${line}")
    if(EXISTS "${SOURCE_DIR}/${included}" AND NOT IS_DIRECTORY "${SOURCE_DIR}/${included}")
      set(target "${included}")
    elseif(EXISTS "${SOURCE_DIR}/${folder}/${included}")
      set(target "${folder}/${included}")
    else()
      continue()
    endif()
    get_filename_component(target_folder "${target}" DIRECTORY)
    string(REGEX REPLACE "\\.(h|cpp)$" "" target_unit "${target}")
    if(NOT target_folder STREQUAL folder)
      if(NOT DEFINED RANK_${target_folder})
        message(SEND_ERROR "${file}: includes ${target}, whose folder has no layer")
        math(EXPR problems "${problems} + 1")
      elseif(NOT RANK_${target_folder} LESS RANK_${folder})
        if(RANK_${target_folder} EQUAL RANK_${folder})
          set(how "sideways")
        else()
          set(how "upward")
        endif()
        message(SEND_ERROR "${file}: includes ${target} ${how} (${folder} may include only lower layers)")
        math(EXPR problems "${problems} + 1")
      endif()
    endif()
    if(NOT target_unit STREQUAL unit)
      list(APPEND EDGES_${unit} "${target_unit}")
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES units)

# Units that include nothing left are peeled off until none is; what remains holds a circle.
macro(peel)
  set(peeled TRUE)
  while(peeled)
    set(peeled FALSE)
    set(next)
    foreach(unit IN LISTS remaining)
      set(waits FALSE)
      foreach(target IN LISTS EDGES_${unit})
        if(target IN_LIST remaining)
          set(waits TRUE)
          break()
        endif()
      endforeach()
      if(waits)
        list(APPEND next "${unit}")
      else()
        set(peeled TRUE)
      endif()
    endforeach()
    set(remaining ${next})
  endwhile()
endmacro()

set(remaining ${units})
peel()
# Every remaining unit includes another remaining one: walking those includes from any of them
# comes back to a unit already seen, which closes a circle. Each circle is reported once.
while(remaining)
  list(GET remaining 0 unit)
  set(path)
  while(NOT unit IN_LIST path)
    list(APPEND path "${unit}")
    foreach(target IN LISTS EDGES_${unit})
      if(target IN_LIST remaining)
        set(unit "${target}")
        break()
      endif()
    endforeach()
  endwhile()
  list(FIND path "${unit}" start)
  list(SUBLIST path ${start} -1 circle)
  list(APPEND circle "${unit}")
  string(REPLACE ";" " -> " shown "${circle}")
  message(SEND_ERROR "files include each other in a circle: ${shown}")
  math(EXPR problems "${problems} + 1")
  list(REMOVE_ITEM remaining ${circle})
  peel()
endwhile()

list(LENGTH units unit_count)
if(problems GREATER 0)
  message(FATAL_ERROR "includelayers: ${problems} include(s) break the layers or close a circle")
endif()
message(STATUS "includelayers: ${unit_count} units, every include runs downward, no circle")
