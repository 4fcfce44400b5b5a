# The ThreadSanitizer run (scripts/test.sh --tsan): the test programs of the
# folders whose code runs threads of its own (src/util: the thread pool and
# parallel loops; src/optim: the random generator each thread seeds;
# src/estimators: the focal-length search of the absolute pose on a pool;
# src/sfm: bundle adjustment on the solver's threads; src/engine: the stages
# on thread pools, atomics, the status queues and the engine program run by
# its tests), and the desktop application's (src/gui and the scene read of
# src/gui/scene_read: the 3D views read on reading threads, the reader pool
# keeps a thread of its own and a stopped reader ends on a thread of its
# own; src/gui/core: the widget-free core those build on). The target
# zephal_tsan_tests builds them; tsan_tests.txt in the build folder lists
# them, one "<program>|<lock>" per line, lock 1 for a program whose tests
# use the fixed queue names and so run alone.

set(zephal_tsan_folders util optim estimators sfm engine
    gui/scene_read/shared gui/scene_read/reader gui/scene_read/window)
list(TRANSFORM zephal_tsan_folders PREPEND "${ZEPHAL_SOURCE_ROOT}/")
get_property(zephal_test_programs GLOBAL PROPERTY ZEPHAL_TEST_PROGRAMS)
get_property(zephal_locked_programs GLOBAL PROPERTY ZEPHAL_LOCKED_TEST_PROGRAMS)
set(zephal_tsan_programs "")
foreach(program IN LISTS zephal_test_programs)
  get_target_property(dir ${program} SOURCE_DIR)
  if(dir IN_LIST zephal_tsan_folders)
    list(APPEND zephal_tsan_programs ${program})
  endif()
endforeach()
# The desktop's test programs are made by hand in their folders' lists;
# the one that runs the real engine shares its fixed queue names.
list(APPEND zephal_tsan_programs zephal_gui_core_test zephal_gui_test
     zephal_gui_screen_test zephal_lumeth_process_test zephal_gui_tavrin_test)
list(APPEND zephal_locked_programs zephal_gui_tavrin_test)
set(zephal_tsan_list "")
foreach(program IN LISTS zephal_tsan_programs)
  set(lock 0)
  if(program IN_LIST zephal_locked_programs)
    set(lock 1)
  endif()
  string(APPEND zephal_tsan_list "$<TARGET_FILE:${program}>|${lock}\n")
endforeach()
file(GENERATE OUTPUT "${PROJECT_BINARY_DIR}/tsan_tests.txt"
     CONTENT "${zephal_tsan_list}")
add_custom_target(zephal_tsan_tests DEPENDS ${zephal_tsan_programs})
