# Libraries and their test programs.
#
# Every library is a static library of one source folder, and every library
# has its own GoogleTest program. A folder may hold several libraries when its
# parts need different dependencies (the photographs need FreeImage, the rest
# of util does not). The folder's CMakeLists.txt declares them like this:
#
#   zephal_library(zephal_photo FILES bitmap exif sensor_widths
#                  LINK zephal_util zephal::freeimage)
#   zephal_library(zephal_opengl FILES opengl_* LINK zephal_util Qt5::Gui)
#   zephal_library(zephal_util LINK zephal::glog Eigen3::Eigen)
#
# FILES lists file stems, with `*` and `?` as wildcards. A stem is a file name
# without its extension and without a trailing `_test`, so the stem `exif`
# takes exif.h, exif.cc and exif_test.cc, and `opengl_*` takes every file that
# starts with "opengl_". A library declared without FILES is the folder's main
# library: it takes every file no other library of the folder took, so new
# files land there by themselves. Declare it last in the folder. A folder
# without a main library (src/engine) names every file in some FILES: a file
# that no target builds is a configure error (zephal_check_every_file_built).
#
# Files named *_test.cc build the library's test program `<library>_test`,
# registered with CTest. Files named *_main.cc are program entry points and
# belong to no library; the folder adds its programs with add_executable.
#
# Options:
#   LINK       what the library links (PUBLIC). Only libraries of its own
#              layer and the layers below: scripts/check-layers.py fails the
#              test run on an upward link or a cycle.
#   TEST_LINK  what the test program links besides the library, the test main
#              and its dependencies, e.g. zephal_testing for the synthetic
#              scenes (camera layer) or zephal_testing_model for synthetic
#              reconstructions (scene-model layer).
#   TEST_PROPERTIES  extra CTest properties for every test of the program,
#              e.g. RESOURCE_LOCK for tests that use the fixed queue names.
#   TEST_FILES stems of files that only the test program uses (a fixture
#              header of the folder's tests): they belong to the test program,
#              not to the library.
#
# Files that belong to no library (the sources of a program besides its
# *_main.cc, a test program of a whole program) are taken out of the glob with
# zephal_claim_files(<stem patterns>) before the main library is declared, and
# built by hand; zephal_test_program(<name> SOURCES ... LINK ... [LOCK <res>])
# registers such a test program like the others.
#
# To add a library to a folder: name its files with a common prefix and add one
# zephal_library line before the folder's main library. Its layer is the
# layer of the folder's main library unless scripts/check-layers.py lists it.

set(ZEPHAL_SOURCE_ROOT "${PROJECT_SOURCE_DIR}/src")

# The stem of a file name: without the extension and without "_test".
function(zephal_file_stem file out)
  get_filename_component(name "${file}" NAME)
  string(REGEX REPLACE "\\.[^.]*$" "" stem "${name}")
  string(REGEX REPLACE "_test$" "" stem "${stem}")
  set(${out} "${stem}" PARENT_SCOPE)
endfunction()

# A regular expression matching exactly the stems of a wildcard pattern (file
# stems here are lower-case letters, digits and underscores).
function(zephal_stem_regex pattern out)
  string(REPLACE "*" "[a-z0-9_]*" regex "${pattern}")
  string(REPLACE "?" "[a-z0-9_]" regex "${regex}")
  set(${out} "^${regex}$" PARENT_SCOPE)
endfunction()

# The files of the current folder whose stem matches one of the patterns and
# that no library took yet.
function(zephal_matching_files out)
  get_property(claimed DIRECTORY PROPERTY ZEPHAL_CLAIMED_FILES)
  file(GLOB candidates CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cc"
       "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  list(FILTER candidates EXCLUDE REGEX "_main\\.cc$")
  set(files "")
  foreach(file IN LISTS candidates)
    if(file IN_LIST claimed)
      continue()
    endif()
    zephal_file_stem("${file}" stem)
    foreach(pattern IN LISTS ARGN)
      zephal_stem_regex("${pattern}" regex)
      if(stem MATCHES "${regex}")
        list(APPEND files "${file}")
        break()
      endif()
    endforeach()
  endforeach()
  set(${out} "${files}" PARENT_SCOPE)
endfunction()

function(zephal_claim_files)
  zephal_matching_files(files ${ARGN})
  set_property(DIRECTORY APPEND PROPERTY ZEPHAL_CLAIMED_FILES ${files})
endfunction()

function(zephal_test_program name)
  cmake_parse_arguments(ARG "" "LOCK" "SOURCES;LINK;PROPERTIES" ${ARGN})
  if(NOT ZEPHAL_BUILD_TESTS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINK} zephal_test_main)
  set(properties TIMEOUT 600 ENVIRONMENT "LC_ALL=C.UTF-8" ${ARG_PROPERTIES})
  if(ARG_LOCK)
    list(APPEND properties RESOURCE_LOCK ${ARG_LOCK})
    set_property(GLOBAL APPEND PROPERTY ZEPHAL_LOCKED_TEST_PROGRAMS ${name})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${properties})
  set_property(GLOBAL APPEND PROPERTY ZEPHAL_TEST_PROGRAMS ${name})
endfunction()

function(zephal_library name)
  cmake_parse_arguments(ARG "" ""
                        "FILES;LINK;TEST_LINK;TEST_PROPERTIES;TEST_FILES"
                        ${ARGN})
  get_property(main_declared DIRECTORY PROPERTY ZEPHAL_MAIN_LIBRARY)
  if(main_declared)
    message(FATAL_ERROR "${name}: declare it before the folder's main library "
                        "${main_declared}, which takes the remaining files")
  endif()
  set(test_files "")
  if(ARG_TEST_FILES)
    zephal_matching_files(test_files ${ARG_TEST_FILES})
    set_property(DIRECTORY APPEND PROPERTY ZEPHAL_CLAIMED_FILES ${test_files})
  endif()
  if(ARG_FILES)
    zephal_matching_files(files ${ARG_FILES})
  else()
    zephal_matching_files(files "*")
  endif()

  if(ARG_FILES)
    if(NOT files)
      message(FATAL_ERROR "${name}: no file matches ${ARG_FILES}")
    endif()
    set_property(DIRECTORY APPEND PROPERTY ZEPHAL_CLAIMED_FILES ${files})
  else()
    set_property(DIRECTORY PROPERTY ZEPHAL_MAIN_LIBRARY ${name})
  endif()

  set(sources "${files}")
  list(FILTER sources EXCLUDE REGEX "_test\\.cc$")
  set(tests "${files}")
  list(FILTER tests INCLUDE REGEX "_test\\.cc$")
  list(APPEND tests ${test_files})
  set(compiled "${sources}")
  list(FILTER compiled INCLUDE REGEX "\\.cc$")
  if(NOT compiled)
    # A library of headers only still needs one object for a static archive.
    set(placeholder "${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cc")
    file(WRITE "${placeholder}" "// This library has no compiled sources.\n")
    list(APPEND sources "${placeholder}")
  endif()

  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${ZEPHAL_SOURCE_ROOT}")
  target_link_libraries(${name} PUBLIC ${ARG_LINK})
  set_property(GLOBAL APPEND PROPERTY ZEPHAL_LIBRARIES ${name})

  if(tests)
    zephal_test_program(${name}_test SOURCES ${tests}
      LINK ${name} ${ARG_TEST_LINK} PROPERTIES ${ARG_TEST_PROPERTIES})
  endif()
endfunction()

# The absolute paths of a target's own source files (generated ones and
# generator expressions left out).
function(zephal_target_sources target out)
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(paths "")
  if(NOT sources)
    set(sources "")
  endif()
  foreach(source IN LISTS sources)
    if(source MATCHES "^\\$<")
      continue()
    endif()
    get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${dir}")
    list(APPEND paths "${path}")
  endforeach()
  set(${out} "${paths}" PARENT_SCOPE)
endfunction()

# A folder and every folder added below it.
function(zephal_configured_folders dir out)
  set(folders "${dir}")
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    zephal_configured_folders("${subdir}" sub_folders)
    list(APPEND folders ${sub_folders})
  endforeach()
  set(${out} "${folders}" PARENT_SCOPE)
endfunction()

# Every target of the project.
function(zephal_collect_targets out)
  zephal_configured_folders("${PROJECT_SOURCE_DIR}" folders)
  set(targets "")
  foreach(folder IN LISTS folders)
    get_property(folder_targets DIRECTORY "${folder}"
                 PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND targets ${folder_targets})
  endforeach()
  set(${out} "${targets}" PARENT_SCOPE)
endfunction()

# Fails the configuration when a .cc or .h file of a configured folder is a
# source of no target, so that a new file cannot sit unbuilt or land in a
# library nothing links. Headers that only tests include belong to their test
# program's SOURCES. Checked in the test build, which builds every file (the
# fuzz build leaves the tests out).
function(zephal_check_every_file_built)
  if(NOT ZEPHAL_BUILD_TESTS)
    return()
  endif()
  zephal_collect_targets(targets)
  set(built "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "UTILITY")
      zephal_target_sources(${target} sources)
      list(APPEND built ${sources})
    endif()
  endforeach()
  set(unbuilt "")
  zephal_configured_folders("${PROJECT_SOURCE_DIR}" folders)
  foreach(folder IN LISTS folders)
    file(GLOB files CONFIGURE_DEPENDS "${folder}/*.cc" "${folder}/*.h")
    foreach(file IN LISTS files)
      if(NOT file IN_LIST built)
        file(RELATIVE_PATH name "${PROJECT_SOURCE_DIR}" "${file}")
        list(APPEND unbuilt "${name}")
      endif()
    endforeach()
  endforeach()
  if(unbuilt)
    list(JOIN unbuilt "\n  " names)
    message(FATAL_ERROR "No target builds these files:\n  ${names}\n"
      "Name each in the FILES of a library of its folder's CMakeLists.txt "
      "(or in the SOURCES of the program that uses it); see "
      "cmake/ZephalTargets.cmake.")
  endif()
endfunction()
