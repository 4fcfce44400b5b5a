# Writes every target of the project with its direct links and its source
# files to zephal_links.txt in the build folder, and registers the layer check
# (scripts/check-layers.py) as a test, so that every test run fails on a cycle
# or an upward link between the libraries, or on a link between the two sides
# of the scene read (src/gui/scene_read: the window's and its reading
# program's); and the tests of both checks.

function(zephal_write_link_table path)
  zephal_collect_targets(targets)
  set(content "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(dir ${target} SOURCE_DIR)
    file(RELATIVE_PATH dir "${PROJECT_SOURCE_DIR}" "${dir}")
    if(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(links ${target} LINK_LIBRARIES)
    endif()
    if(NOT links)
      set(links "")
    endif()
    zephal_target_sources(${target} sources)
    string(APPEND content "${target}|${type}|${dir}|${links}|${sources}\n")
  endforeach()
  file(WRITE "${path}" "${content}")
endfunction()

set(ZEPHAL_LINK_TABLE "${PROJECT_BINARY_DIR}/zephal_links.txt")
zephal_write_link_table("${ZEPHAL_LINK_TABLE}")

if(ZEPHAL_BUILD_TESTS)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(layer_check_args "${ZEPHAL_LINK_TABLE}"
      --readme "${PROJECT_SOURCE_DIR}/README.md"
      --compile-commands "${PROJECT_BINARY_DIR}/compile_commands.json")
  if(TARGET zephal_util_test)
    list(APPEND layer_check_args --binary "$<TARGET_FILE:zephal_util_test>")
  endif()
  add_test(NAME LayerCheck
    COMMAND Python3::Interpreter
            "${PROJECT_SOURCE_DIR}/scripts/check-layers.py" ${layer_check_args})
  add_test(NAME LayerCheckFindsFaults
    COMMAND Python3::Interpreter
            "${PROJECT_SOURCE_DIR}/scripts/check-layers.py" --self-test)
endif()

# The configure check of cmake/ZephalTargets.cmake on a small project: a file
# that no target builds fails the configuration.
if(ZEPHAL_BUILD_TESTS)
  add_test(NAME EveryFileBuiltFindsAnUnbuiltFile
    COMMAND "${CMAKE_COMMAND}"
            -DWORK_DIR=${PROJECT_BINARY_DIR}/every_file_built_test
            -P "${PROJECT_SOURCE_DIR}/cmake/EveryFileBuiltTest.cmake")
endif()
