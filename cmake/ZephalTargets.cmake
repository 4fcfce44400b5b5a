# One static library per source folder, built from every .cc file in it except
# tests (*_test.cc) and program entry points (*_main.cc); one GoogleTest
# program per folder from its *_test.cc files. New files are picked up by the
# glob, so adding a source file needs no edit here.

set(ZEPHAL_SOURCE_ROOT "${PROJECT_SOURCE_DIR}/src")

function(zephal_folder_library name)
  cmake_parse_arguments(ARG "" "EXCLUDE" "LINK" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cc" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  list(FILTER sources EXCLUDE REGEX "_(test|main)\\.cc$")
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "/(${ARG_EXCLUDE})[^/]*$")
  endif()
  if(NOT sources)
    set(placeholder "${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cc")
    file(WRITE "${placeholder}" "// This folder has no sources yet.\n")
    set(sources "${placeholder}")
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${ZEPHAL_SOURCE_ROOT}")
  target_link_libraries(${name} PUBLIC ${ARG_LINK})
endfunction()

# Adds the test program of the current folder, if it has tests. Tests link the
# folder's library, the shared test helpers and a main that sets up logging.
function(zephal_folder_tests library)
  cmake_parse_arguments(ARG "" "EXCLUDE" "" ${ARGN})
  if(NOT ZEPHAL_BUILD_TESTS)
    return()
  endif()
  file(GLOB tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cc")
  if(ARG_EXCLUDE)
    list(FILTER tests EXCLUDE REGEX "/(${ARG_EXCLUDE})[^/]*$")
  endif()
  if(NOT tests)
    return()
  endif()
  set(program ${library}_test)
  add_executable(${program} ${tests})
  target_link_libraries(${program} PRIVATE ${library} zephal_testing zephal_test_main)
  gtest_discover_tests(${program}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 600 ENVIRONMENT "LC_ALL=C.UTF-8")
endfunction()
