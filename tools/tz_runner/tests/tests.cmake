add_unit_test(tz_runner_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/runner_test.cpp
  LIBS tz_runner_core trusty_echo_app
  LABELS threads)
add_dependencies(tz_runner_tests tz_runner)
target_compile_definitions(tz_runner_tests PRIVATE TZ_RUNNER_PATH="$<TARGET_FILE:tz_runner>")
