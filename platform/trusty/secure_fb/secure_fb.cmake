# The secure framebuffer server library of the trusted applications, and a client application
# for host code.
add_library(trusty_secure_fb STATIC
  ${CMAKE_CURRENT_LIST_DIR}/allow_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/srv.cpp)
target_include_directories(trusty_secure_fb PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(trusty_secure_fb PUBLIC trusty_tipc)

add_library(trusty_secure_fb_client STATIC ${CMAKE_CURRENT_LIST_DIR}/secure_fb_client.cpp)
target_link_libraries(trusty_secure_fb_client PUBLIC trusty_secure_fb)
