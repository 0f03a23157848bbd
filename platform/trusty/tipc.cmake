# The service library: handle set, event loop, services with access records.
add_library(trusty_tipc STATIC
  tipc/tipc_hset.cpp
  tipc/tipc_srv.cpp)
target_link_libraries(trusty_tipc PUBLIC trusty_sim)
