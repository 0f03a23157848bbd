# Tests of the daemon, against the Android stand-ins, the simulated HAL and pseudo-terminals.
add_library(uwb_uci_bridge_test_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/pty_pair.cpp ${CMAKE_CURRENT_LIST_DIR}/bridge_process.cpp)
target_include_directories(uwb_uci_bridge_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})

set(uwb_uci_bridge_test_libs
  uwb_uci_bridge_core uwb_uci_bridge_test_support android_uwb_sim android_posix_faults)

add_unit_test(uwb_uci_bridge_transport_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/transport_serial_test.cpp
  LIBS ${uwb_uci_bridge_test_libs})

add_unit_test(uwb_uci_bridge_hal_client_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/hal_client_test.cpp
  LIBS ${uwb_uci_bridge_test_libs}
  LABELS threads)

add_unit_test(uwb_uci_bridge_loop_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/loop_test.cpp
  LIBS ${uwb_uci_bridge_test_libs}
  LABELS threads)

add_unit_test(uwb_uci_bridge_main_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/main_test.cpp
  LIBS uwb_uci_bridge_entry ${uwb_uci_bridge_test_libs}
  LABELS threads)

add_unit_test(uwb_uci_bridge_program_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/program_test.cpp
  LIBS uwb_uci_bridge_test_support)
add_dependencies(uwb_uci_bridge_program_tests uwb_uci_bridge)
