# The test EveryFileBuiltFindsAnUnbuiltFile: configures a small project that
# declares its libraries with cmake/ZephalTargets.cmake, once with every file
# named by a library (it must configure) and once with a header that no
# target names (it must fail, naming the header). Only the configure step
# counts: without a compiler (LANGUAGES NONE, which keeps the test fast) the
# generate step that follows cannot work.
# Usage: cmake -DWORK_DIR=<scratch folder> -P cmake/EveryFileBuiltTest.cmake

get_filename_component(targets_module
  "${CMAKE_CURRENT_LIST_DIR}/ZephalTargets.cmake" ABSOLUTE)
set(project "${WORK_DIR}/project")
file(REMOVE_RECURSE "${WORK_DIR}")
file(WRITE "${project}/CMakeLists.txt" "
cmake_minimum_required(VERSION 3.18)
project(fixture LANGUAGES NONE)
set(ZEPHAL_BUILD_TESTS ON)
include(\"${targets_module}\")
add_subdirectory(src)
zephal_check_every_file_built()
")
file(WRITE "${project}/src/CMakeLists.txt"
  "zephal_library(zephal_kept FILES kept)\n")
file(WRITE "${project}/src/kept.h" "")
file(WRITE "${project}/src/kept.cc" "")

function(configure_fixture name out_result out_output)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${project}" -B "${WORK_DIR}/${name}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out_result} "${result}" PARENT_SCOPE)
  set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

configure_fixture(every_file_named result output)
if(NOT output MATCHES "Configuring done" OR output MATCHES "No target builds")
  message(FATAL_ERROR "A folder whose files are all named failed:\n${output}")
endif()

file(WRITE "${project}/src/forgotten.h" "")
configure_fixture(forgotten_file result output)
if(result EQUAL 0 OR NOT output MATCHES "No target builds these files:[ \n]*src/forgotten\\.h")
  message(FATAL_ERROR "A header no target names passed:\n${output}")
endif()
message(STATUS "Both fixtures behaved.")
