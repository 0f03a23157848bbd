# Tests of the kernel where it is subtle: access checks, queues, handle passing, channel limits,
# mapping rounding and shared pages, the virtual clock.
add_unit_test(trusty_sim_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/app_exit_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ipc_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/io_mapping_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/service_test.cpp
  LIBS trusty_echo_app
  LABELS threads)

include(${CMAKE_CURRENT_LIST_DIR}/../secure_fb/secure_fb.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../secure_dpu/secure_dpu.cmake)
add_unit_test(trusty_secure_display_libs_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/secure_display_libs_test.cpp
  LIBS trusty_secure_fb trusty_secure_dpu)
