# Benchmark program (not a test): the bridge in echo mode against a direct echo, over ptys.
add_executable(uwb_uci_bridge_bench ${CMAKE_CURRENT_LIST_DIR}/bridge_bench.cpp)
target_link_libraries(uwb_uci_bridge_bench PRIVATE uwb_uci_bridge_core uwb_uci_bridge_test_support)
target_compile_definitions(uwb_uci_bridge_bench PRIVATE
  UWB_UCI_BRIDGE_PROGRAM="$<TARGET_FILE:uwb_uci_bridge>"
  UWB_UCI_BRIDGE_RUNNER="${PROGRAM_RUNNER}")
add_dependencies(uwb_uci_bridge_bench uwb_uci_bridge)
