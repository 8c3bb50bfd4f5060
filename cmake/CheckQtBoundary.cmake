# The Qt boundary: only gui's backend includes Qt headers or names
# Qt's classes. The backend is every .cpp file of gui and its private
# headers (backend*.h, qt*.h); app/main.cpp, the tests and the build tool that
# draws the program's pictures (resources/make_pictures.cpp) may include Qt too,
# and so may the start-up benchmark's bare Qt window (bench/bare_window.cpp),
# which is the toolkit alone by design.
# Everything else, the public headers of gui included, stays free of
# Qt, so the controls and the planner never depend on the toolkit.
#
#   cmake -DROOT=<source tree> -P CheckQtBoundary.cmake
# Fails, naming each offending line, when a file breaks the rule.

if(NOT ROOT)
  message(FATAL_ERROR "CheckQtBoundary: pass -DROOT=<source tree>")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/SourceFiles.cmake)

set(faults "")
foreach(file ${files})
  if(file MATCHES "^gui/[^/]+\\.cpp$" OR file MATCHES "^gui/(backend|qt)[^/]*\\.h$"
     OR file STREQUAL "app/main.cpp" OR file STREQUAL "resources/make_pictures.cpp"
     OR file STREQUAL "bench/bare_window.cpp")
    continue()
  endif()
  # A Qt header by its class name (<QWidget>), its module (<QtWidgets/...>) or its file (<qwidget.h>).
  file(STRINGS ${ROOT}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](Q[A-Za-z]|Qt[A-Za-z]+/|q[a-z]+\\.h)")
  foreach(line ${lines})
    string(STRIP "${line}" line)
    string(APPEND faults "\n  ${file}: ${line}")
  endforeach()
  # A public header of the GUI layer must not name Qt's classes either
  # (a forward declaration would tie its callers to the toolkit).
  if(file MATCHES "^gui/.*\\.h$")
    file(STRINGS ${ROOT}/${file} lines REGEX "(^|[^A-Za-z0-9_\"])Q(Widget|Painter|Image|Menu|Object|Pixmap|Font|Color|Rect|String|Event)[A-Za-z]*[^A-Za-z0-9_\"]")
    foreach(line ${lines})
      string(STRIP "${line}" line)
      string(APPEND faults "\n  ${file}: ${line}")
    endforeach()
  endif()
endforeach()

if(faults)
  message(FATAL_ERROR "Qt outside the GUI backend:${faults}")
endif()
