# DPP and DMA register layer, tested against the channel models.
add_library(secure_fb_dpp_reg STATIC ${CMAKE_CURRENT_LIST_DIR}/sq410/dpp_reg.cpp)
target_include_directories(secure_fb_dpp_reg PUBLIC ${CMAKE_CURRENT_LIST_DIR}/sq410)
target_link_libraries(secure_fb_dpp_reg PUBLIC secure_fb_kernel_services)

add_unit_test(secure_fb_dpp_reg_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/reg_layer_fixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/dpp_reg_test.cpp
  LIBS secure_fb_dpp_reg display_hw)
