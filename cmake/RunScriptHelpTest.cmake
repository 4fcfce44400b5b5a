# The test RunScriptHelpAndRefusedOptions: runs scripts/run.sh in a small
# project of its own, with the built project tool (zephal-example), an engine
# that only notes it was started and build scripts that do nothing. The help
# asked for after a folder (--help, -h, among other options) is the script's
# own help with exit code 0, as scripts/run.sh --help prints it; an option
# the project tool refuses keeps the tool's message and exit code 2 (an
# option given last without its value needs one: it takes no folder for
# it); neither starts the engine.
# Usage: cmake -DWORK_DIR=<scratch folder> -DEXAMPLE_TOOL=<zephal-example>
#              -P cmake/RunScriptHelpTest.cmake

get_filename_component(run_script
  "${CMAKE_CURRENT_LIST_DIR}/../scripts/run.sh" ABSOLUTE)
set(project "${WORK_DIR}/project")
set(photos "${WORK_DIR}/photos")
set(engine_mark "${WORK_DIR}/engine-started")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${project}/scripts" "${project}/build/src/testing"
     "${project}/build/src/engine" "${photos}")
file(COPY "${run_script}" DESTINATION "${project}/scripts")
file(WRITE "${project}/scripts/install-deps.sh" "exit 0\n")
file(WRITE "${project}/scripts/build.sh" "exit 0\n")
file(CREATE_LINK "${EXAMPLE_TOOL}" "${project}/build/src/testing/zephal-example"
     SYMBOLIC)
file(WRITE "${WORK_DIR}/tavrin-run" "#!/bin/sh\ntouch '${engine_mark}'\n")
file(COPY "${WORK_DIR}/tavrin-run" DESTINATION "${project}/build/src/engine"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

function(run_script out_result out_output out_error)
  execute_process(
    COMMAND bash "${project}/scripts/run.sh" ${ARGN}
    WORKING_DIRECTORY "${WORK_DIR}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE error)
  set(${out_result} "${result}" PARENT_SCOPE)
  set(${out_output} "${output}" PARENT_SCOPE)
  set(${out_error} "${error}" PARENT_SCOPE)
endfunction()

run_script(result help error --help)
if(NOT result EQUAL 0 OR NOT help MATCHES "^Usage: scripts/run.sh"
   OR NOT help MATCHES "\nOptions:\n  --focal PX")
  message(FATAL_ERROR "scripts/run.sh --help (${result}):\n${help}${error}")
endif()

foreach(arguments IN ITEMS "--help" "-h" "--focal;800;--help"
                           "--no-such-option;-h")
  run_script(result output error "${photos}" ${arguments})
  if(NOT result EQUAL 0 OR NOT output STREQUAL help OR NOT error STREQUAL "")
    message(FATAL_ERROR "scripts/run.sh FOLDER ${arguments} (${result}) is "
            "not the help:\n${output}${error}")
  endif()
endforeach()

foreach(case IN ITEMS "--no-such-option=unknown option --no-such-option"
                      "--focal;abc=--focal takes a number above 0, not \"abc\""
                      "--focal=--focal needs a value"
                      "--camera-model=--camera-model needs a value"
                      "--sequential=--sequential needs a value"
                      "--max-features=--max-features needs a value"
                      "--focal;--sequential;3=--focal needs a value")
  string(FIND "${case}" "=" split)
  string(SUBSTRING "${case}" 0 ${split} arguments)
  math(EXPR split "${split} + 1")
  string(SUBSTRING "${case}" ${split} -1 message)
  run_script(result output error "${photos}" ${arguments})
  string(FIND "${error}" "Error: ${message}" found)
  if(NOT result EQUAL 2 OR found EQUAL -1)
    message(FATAL_ERROR "scripts/run.sh FOLDER ${arguments} (${result}) "
            "lost the project tool's refusal:\n${output}${error}")
  endif()
endforeach()

if(EXISTS "${engine_mark}")
  message(FATAL_ERROR "The engine was started")
endif()
message(STATUS "Every call behaved.")
