# The ThreadSanitizer run (scripts/test.sh --tsan): the test programs of the
# folders whose code runs threads of its own (src/util: the thread pool and
# parallel loops; src/optim: the random generator each thread seeds;
# src/estimators: the focal-length search of the absolute pose on a pool;
# src/sfm: bundle adjustment on the solver's threads; src/engine: the stages
# on thread pools, atomics, the status queues and the engine program run by
# its tests). The desktop application runs no threads of its own (its jobs are
# child processes polled by a timer). The target zephal_tsan_tests builds
# them; tsan_tests.txt in the build folder lists them, one "<program>|<lock>"
# per line, lock 1 for a program whose tests use the fixed queue names and so
# run alone.

set(zephal_tsan_folders util optim estimators sfm engine)
list(TRANSFORM zephal_tsan_folders PREPEND "${ZEPHAL_SOURCE_ROOT}/")
get_property(zephal_test_programs GLOBAL PROPERTY ZEPHAL_TEST_PROGRAMS)
get_property(zephal_locked_programs GLOBAL PROPERTY ZEPHAL_LOCKED_TEST_PROGRAMS)
set(zephal_tsan_programs "")
set(zephal_tsan_list "")
foreach(program IN LISTS zephal_test_programs)
  get_target_property(dir ${program} SOURCE_DIR)
  if(NOT dir IN_LIST zephal_tsan_folders)
    continue()
  endif()
  list(APPEND zephal_tsan_programs ${program})
  set(lock 0)
  if(program IN_LIST zephal_locked_programs)
    set(lock 1)
  endif()
  string(APPEND zephal_tsan_list "$<TARGET_FILE:${program}>|${lock}\n")
endforeach()
file(GENERATE OUTPUT "${PROJECT_BINARY_DIR}/tsan_tests.txt"
     CONTENT "${zephal_tsan_list}")
add_custom_target(zephal_tsan_tests DEPENDS ${zephal_tsan_programs})
