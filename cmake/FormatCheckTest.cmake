# The test FormatCheckFailsWhenTheFormatterFails: runs scripts/format.sh
# --check on a small project of one C++ file, outside any git checkout, with
# a well-formed .clang-format and the file formatted (it must pass), the file
# not formatted (it must fail, naming the file) and a .clang-format with an
# unknown key (it must fail with clang-format's own message).
# Usage: cmake -DWORK_DIR=<scratch folder> -P cmake/FormatCheckTest.cmake

get_filename_component(format_script
  "${CMAKE_CURRENT_LIST_DIR}/../scripts/format.sh" ABSOLUTE)
set(project "${WORK_DIR}/project")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${project}/scripts" "${project}/src" "${project}/bench"
     "${project}/fuzz")
file(COPY "${format_script}" DESTINATION "${project}/scripts")
# The scratch folder may lie inside a checkout (the build folder): git must
# not find it, so that the script takes the files of the source folders.
set(ENV{GIT_CEILING_DIRECTORIES} "${WORK_DIR}")

set(formatted "int Answer() { return 42; }\n")
set(unformatted "int  Answer( ) {return 42;}\n")
set(good_style "BasedOnStyle: Google\n")
set(bad_style "BasedOnStyle: Google\nNoSuchKeyInAnyVersion: true\n")

function(run_check style source out_result out_output)
  file(WRITE "${project}/.clang-format" "${style}")
  file(WRITE "${project}/src/answer.cc" "${source}")
  execute_process(
    COMMAND bash "${project}/scripts/format.sh" --check
    WORKING_DIRECTORY "${project}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out_result} "${result}" PARENT_SCOPE)
  set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

run_check("${good_style}" "${formatted}" result output)
if(NOT result EQUAL 0 OR NOT output MATCHES "All 1 C\\+\\+ files are formatted")
  message(FATAL_ERROR "A formatted file failed (${result}):\n${output}")
endif()

run_check("${good_style}" "${unformatted}" result output)
if(NOT result EQUAL 1 OR NOT output MATCHES "Not formatted[^\n]*\n  src/answer\\.cc")
  message(FATAL_ERROR "A file not formatted passed (${result}):\n${output}")
endif()

run_check("${bad_style}" "${formatted}" result output)
if(result EQUAL 0 OR NOT output MATCHES "clang-format failed"
   OR NOT output MATCHES "unknown key 'NoSuchKeyInAnyVersion'"
   OR output MATCHES "are formatted")
  message(FATAL_ERROR "A broken .clang-format passed (${result}):\n${output}")
endif()
message(STATUS "Every fixture behaved.")
