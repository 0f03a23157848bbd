# The echo trusted application of the kernel's tests and the host runner.
add_library(trusty_echo_app STATIC
  ${CMAKE_CURRENT_LIST_DIR}/echo_app_main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/echo_app_host.cpp)
target_include_directories(trusty_echo_app PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(trusty_echo_app PUBLIC trusty_tipc)
