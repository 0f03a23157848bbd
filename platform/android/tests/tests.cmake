# Tests of the stand-ins where they are subtle.
add_unit_test(android_stand_in_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/binder_test.cpp ${CMAKE_CURRENT_LIST_DIR}/log_properties_test.cpp
  LIBS android_uwb_sim android_log android_cutils
  LABELS threads)
