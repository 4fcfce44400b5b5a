# Writes every target of the project with its direct links to
# zephal_links.txt in the build folder, and registers the layer check
# (scripts/check-layers.py) as a test, so that every test run fails on a cycle
# or an upward link between the libraries.

function(zephal_collect_targets dir out)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    zephal_collect_targets("${subdir}" sub_targets)
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${out} "${targets}" PARENT_SCOPE)
endfunction()

function(zephal_write_link_table path)
  zephal_collect_targets("${PROJECT_SOURCE_DIR}" targets)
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
    string(APPEND content "${target}|${type}|${dir}|${links}\n")
  endforeach()
  file(WRITE "${path}" "${content}")
endfunction()

set(ZEPHAL_LINK_TABLE "${PROJECT_BINARY_DIR}/zephal_links.txt")
zephal_write_link_table("${ZEPHAL_LINK_TABLE}")

if(ZEPHAL_BUILD_TESTS)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(layer_check_args "${ZEPHAL_LINK_TABLE}")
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
