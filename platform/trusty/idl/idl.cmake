# Interface-service runtime of the generated stubs, and the IBootDone stub.
add_library(trusty_idl STATIC
  ${CMAKE_CURRENT_LIST_DIR}/service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IBootDone.cpp)
target_include_directories(trusty_idl PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(trusty_idl PUBLIC trusty_tipc)
