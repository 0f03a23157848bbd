# Helpers shared by the touch library's and the tool's tests: standard output capture and fault
# hooks over calloc and mutex destruction (bound with --wrap; -u pulls them from the archive
# wherever it stands on the link line).
add_library(touch_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/tests/test_faults.cpp)
target_include_directories(touch_test_support INTERFACE ${CMAKE_CURRENT_LIST_DIR}/tests)
target_link_options(touch_test_support INTERFACE
  -Wl,--wrap=calloc -Wl,-u,__wrap_calloc
  -Wl,--wrap=pthread_mutex_destroy -Wl,-u,__wrap_pthread_mutex_destroy)
