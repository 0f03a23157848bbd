# Server library of "com.android.trusty.system-state"; the application supplies
# get_system_state_flag.
add_library(trusty_system_state_server STATIC ${CMAKE_CURRENT_LIST_DIR}/server.cpp)
target_include_directories(trusty_system_state_server PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(trusty_system_state_server PUBLIC trusty_tipc trusty_idl)
