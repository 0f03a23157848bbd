# DECON register layer, tested against the display controller model.
add_library(secure_fb_decon_reg STATIC ${CMAKE_CURRENT_LIST_DIR}/sq410/decon_reg.cpp)
target_include_directories(secure_fb_decon_reg PUBLIC ${CMAKE_CURRENT_LIST_DIR}/sq410)
target_link_libraries(secure_fb_decon_reg PUBLIC secure_fb_kernel_services)

add_unit_test(secure_fb_decon_reg_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/reg_layer_fixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/decon_reg_test.cpp
  LIBS secure_fb_decon_reg display_hw)
