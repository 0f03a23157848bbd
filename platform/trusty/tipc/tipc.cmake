# The service library: handle set, event loop, services with access records.
add_library(trusty_tipc STATIC
  ${CMAKE_CURRENT_LIST_DIR}/tipc_hset.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tipc_srv.cpp)
target_link_libraries(trusty_tipc PUBLIC trusty_sim)
