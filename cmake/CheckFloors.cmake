# The floors of the house, lowest first:
#   platform (rtl, classes, os < db < rtf, pde)
#   < engine (storage < expr < sql < dataset)
#   < gui < controls < planner < app
# and within the planner:
#   planner/core (shared data module, settings, run-wide state, form helpers)
#   < planner/printing (print jobs and their abort window)
#   < the pages (planner/guests, todo, reports, seating_budget, printcentre, fileutils)
#   < planner/main (the main window hosting every page, and the start-up)
# A file includes only headers of its own floor or below, and the folders of
# one floor do not include each other in a circle (so each folder can be read,
# built and tested with only what lies under it). A page reaches the main
# window only through what core offers for it (MainWindowLink, save hooks,
# module tables).
#
# Both include forms are read ("..." and <...>); a name is resolved against the
# including file's folder first (so "../x.h" is followed), then against the
# root. A source file in a folder that has no floor is a fault too: a new
# folder must be given its place here before anything goes into it.
#
# tests/, bench/ and the build helpers in resources/ stand above everything
# and are not checked, and no checked file includes them or any other file of
# the tree outside the floors (tests/support is for the tests and the
# benchmarks alone): such a file could carry an upward include through. A
# file that a checked file includes is read in its turn whatever its name
# ends with (a table kept in a ".inc"), as a file of its own folder.
#
#   cmake -DROOT=<source tree> -P CheckFloors.cmake
# Fails, naming each offending include, circle or floorless file.

if(NOT ROOT)
  message(FATAL_ERROR "CheckFloors: pass -DROOT=<source tree>")
endif()

# The folder (a node of the circle check) and the floor of a path below ROOT;
# both empty for a path outside the checked tree.
function(floor_of path out_folder out_floor)
  set(folder "")
  set(floor "")
  if(path MATCHES "^platform/(rtl|classes|os)/")
    set(folder "platform/${CMAKE_MATCH_1}")
    set(floor 0)
  elseif(path MATCHES "^platform/db/")
    set(folder "platform/db")
    set(floor 1)
  elseif(path MATCHES "^platform/(rtf|pde)/")
    set(folder "platform/${CMAKE_MATCH_1}")
    set(floor 2)
  elseif(path MATCHES "^engine/storage/")
    set(folder "engine/storage")
    set(floor 3)
  elseif(path MATCHES "^engine/expr/")
    set(folder "engine/expr")
    set(floor 4)
  elseif(path MATCHES "^engine/sql/")
    set(folder "engine/sql")
    set(floor 5)
  elseif(path MATCHES "^engine/dataset/")
    set(folder "engine/dataset")
    set(floor 6)
  elseif(path MATCHES "^gui/")
    set(folder "gui")
    set(floor 7)
  elseif(path MATCHES "^controls/([^/]+)/")
    set(folder "controls/${CMAKE_MATCH_1}")
    set(floor 8)
  elseif(path MATCHES "^planner/core/")
    set(folder "planner/core")
    set(floor 9)
  elseif(path MATCHES "^planner/printing/")
    set(folder "planner/printing")
    set(floor 10)
  elseif(path MATCHES "^planner/main/")
    set(folder "planner/main")
    set(floor 12)
  elseif(path MATCHES "^planner/([^/]+)/")
    # The pages: each may use another (the print centre reads the seating
    # plan's file) as long as no two include each other, even by way of others.
    set(folder "planner/${CMAKE_MATCH_1}")
    set(floor 11)
  elseif(path MATCHES "^app/")
    set(folder "app")
    set(floor 13)
  endif()
  set(${out_folder} "${folder}" PARENT_SCOPE)
  set(${out_floor} "${floor}" PARENT_SCOPE)
endfunction()

set(floor_names platform/rtl,classes,os platform/db platform/rtf,pde engine/storage engine/expr
  engine/sql engine/dataset gui controls planner/core planner/printing planner/pages planner/main app)

# Every source file below the root but for those that stand above the floors
# (and build trees, which hold generated files).
file(GLOB_RECURSE all_files RELATIVE ${ROOT} LIST_DIRECTORIES false
  ${ROOT}/*.h ${ROOT}/*.hpp ${ROOT}/*.hh ${ROOT}/*.cpp ${ROOT}/*.cc ${ROOT}/*.cxx ${ROOT}/*.c)
set(files "")
foreach(file ${all_files})
  if(NOT file MATCHES "^(tests|bench|resources|build[^/]*|\\.git|cmake)/")
    list(APPEND files ${file})
  endif()
endforeach()

set(faults "")
set(folders "")
# The files to read: the source files, then every file of a floor that one of
# them includes (appended as they are found, each once).
set(queue ${files})
foreach(file ${files})
  set("queued:${file}" TRUE)
endforeach()
set(next_file 0)
list(LENGTH queue queued)
while(next_file LESS queued)
  list(GET queue ${next_file} file)
  math(EXPR next_file "${next_file} + 1")
  floor_of(${file} from from_floor)
  if(from STREQUAL "")
    string(APPEND faults "\n  ${file} lies in a folder that has no floor")
    continue()
  endif()
  list(APPEND folders ${from})
  get_filename_component(dir ${file} DIRECTORY)
  file(STRINGS ${ROOT}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line ${lines})
    if(NOT line MATCHES "#[ \t]*include[ \t]*[\"<]([^\">]+)[\">]")
      continue()
    endif()
    set(written ${CMAKE_MATCH_1})
    # A name relative to the including file's folder ("x.h", "../y/x.h"),
    # else one relative to the root; a name found in neither is taken as
    # written from the root, so that a missing file is still judged by its
    # folder.
    cmake_path(SET beside NORMALIZE "${dir}/${written}")
    cmake_path(SET from_root NORMALIZE "${written}")
    if(beside MATCHES "^\\.\\./")
      set(target ${from_root})
    elseif(EXISTS ${ROOT}/${beside} OR written MATCHES "^\\.\\.?/")
      set(target ${beside})
    else()
      set(target ${from_root})
    endif()
    floor_of(${target} to to_floor)
    if(EXISTS ${ROOT}/${target} AND NOT IS_DIRECTORY ${ROOT}/${target})
      if(to STREQUAL "")
        list(GET floor_names ${from_floor} from_name)
        string(APPEND faults "\n  ${file} (${from_name}) includes ${target}, which lies outside the floors")
        continue()
      endif()
      if(NOT DEFINED "queued:${target}")
        set("queued:${target}" TRUE)
        list(APPEND queue ${target})
      endif()
    endif()
    if(to STREQUAL "")
      continue()
    endif()
    if(to_floor GREATER from_floor)
      list(GET floor_names ${from_floor} from_name)
      list(GET floor_names ${to_floor} to_name)
      string(APPEND faults "\n  ${file} (${from_name}) includes ${target} (${to_name})")
    elseif(NOT to STREQUAL from)
      string(MAKE_C_IDENTIFIER "${from}" key)
      list(APPEND edges_${key} ${to})
    endif()
  endforeach()
  list(LENGTH queue queued)
endwhile()

# Circles among the folders of one floor: take away, again and again, every
# folder whose includes all lead to folders already taken away.
list(REMOVE_DUPLICATES folders)
set(left ${folders})
set(progress TRUE)
while(progress)
  set(progress FALSE)
  set(next "")
  foreach(f ${left})
    string(MAKE_C_IDENTIFIER "${f}" key)
    set(stuck FALSE)
    if(edges_${key})
      foreach(t ${edges_${key}})
        list(FIND left ${t} at)
        if(NOT at EQUAL -1)
          set(stuck TRUE)
          break()
        endif()
      endforeach()
    endif()
    if(stuck)
      list(APPEND next ${f})
    else()
      set(progress TRUE)
    endif()
  endforeach()
  set(left ${next})
endwhile()
# Then every folder that none of those left includes: what stays is on a circle.
set(progress TRUE)
while(progress)
  set(progress FALSE)
  set(reached "")
  foreach(f ${left})
    string(MAKE_C_IDENTIFIER "${f}" key)
    list(APPEND reached ${edges_${key}})
  endforeach()
  set(next "")
  foreach(f ${left})
    list(FIND reached ${f} at)
    if(at EQUAL -1)
      set(progress TRUE)
    else()
      list(APPEND next ${f})
    endif()
  endforeach()
  set(left ${next})
endwhile()
foreach(f ${left})
  string(MAKE_C_IDENTIFIER "${f}" key)
  set(into "")
  foreach(t ${edges_${key}})
    list(FIND left ${t} at)
    if(NOT at EQUAL -1)
      list(APPEND into ${t})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES into)
  string(REPLACE ";" ", " into "${into}")
  string(APPEND faults "\n  ${f} includes ${into}: a circle of includes among the folders of one floor")
endforeach()

if(faults)
  message(FATAL_ERROR "Includes against the floors:${faults}")
endif()
