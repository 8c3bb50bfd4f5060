# Helpers that keep each layer's CMakeLists short: a library is every .cpp below
# its folder, a test executable every *_test.cpp below the folders it names.

function(velmora_add_optional_subdirectory dir)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endfunction()

# velmora_add_library(NAME [DEPS targets...] [PRIVATE_DEPS targets...])
# PRIVATE_DEPS are linked but their headers stay out of the library's users
# (the GUI layer keeps Qt to itself this way).
function(velmora_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# velmora_add_tests(NAME LABELS l... DIRS d... LIBS t...)
# DIRS are relative to tests/. Every TEST becomes one ctest test carrying LABELS.
function(velmora_add_tests name)
  cmake_parse_arguments(ARG "" "" "LABELS;DIRS;LIBS" ${ARGN})
  set(sources)
  foreach(dir ${ARG_DIRS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${dir}/*_test.cpp)
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE velmora_testsupport ${ARG_LIBS} GTest::gtest GTest::gmock)
  # Most of a test file's compile time is the test framework's headers and
  # optimising the assertion macros: the headers are compiled once per
  # executable, and the test bodies themselves get only the light
  # optimisation meant for debugging (the code under test keeps its flags).
  target_precompile_headers(${name} PRIVATE
    <gtest/gtest.h> <gmock/gmock.h> <string> <vector> <memory> <map> <functional> <algorithm>)
  target_compile_options(${name} PRIVATE -Og)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    TEST_LIST ${name}_TESTS)
  # The labels and the environment are set by a script that ctest reads after
  # discovery: discovery hands its properties on as one flat list, in which a
  # list of labels would fall apart.
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
  file(WRITE ${script}
    "if(${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES\n"
    "    LABELS \"${ARG_LABELS}\" ENVIRONMENT \"QT_QPA_PLATFORM=offscreen\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# The Qt boundary (CheckQtBoundary.cmake) is checked by every build and by the
# tests: a Qt header outside the GUI backend fails both.
add_custom_target(qt_boundary ALL
  COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -P ${CMAKE_CURRENT_LIST_DIR}/CheckQtBoundary.cmake
  COMMENT "Checking that Qt stays inside the GUI backend"
  VERBATIM)

# The floors (CheckFloors.cmake) likewise: an include of a higher floor, or a
# circle of includes among the folders of one floor, fails the build and the tests.
add_custom_target(floors ALL
  COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -P ${CMAKE_CURRENT_LIST_DIR}/CheckFloors.cmake
  COMMENT "Checking that every file includes only its own floor or below"
  VERBATIM)
