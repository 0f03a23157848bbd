# Model of the normal-world display driver, the secure display application's secure_dpu peer.
add_library(trusty_nw_display_driver STATIC ${CMAKE_CURRENT_LIST_DIR}/nw_display_driver.cpp)
target_include_directories(trusty_nw_display_driver PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(trusty_nw_display_driver PUBLIC trusty_sim trusty_secure_dpu)
