# The secure_dpu library of the trusted applications: the port of the normal-world display
# driver and the requests to it.
add_library(trusty_secure_dpu STATIC ${CMAKE_CURRENT_LIST_DIR}/secure_dpu.cpp)
target_include_directories(trusty_secure_dpu PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(trusty_secure_dpu PUBLIC trusty_tipc)
