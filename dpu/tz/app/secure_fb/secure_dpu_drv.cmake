# Display driver core: bring-up for a secure display period and the frame step, tested against
# the display models and a simulated panel.
add_library(secure_fb_dpu_drv STATIC
  ${CMAKE_CURRENT_LIST_DIR}/secure_dpu_drv.cpp
  ${CMAKE_CURRENT_LIST_DIR}/secure_dpu_drv_frame.cpp)
target_link_libraries(secure_fb_dpu_drv PUBLIC
  secure_fb_decon_reg
  secure_fb_dpp_reg
  secure_fb_dsim_packet
  secure_fb_kernel_services
  secure_fb_panels)

add_unit_test(secure_fb_dpu_drv_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/dpu_drv_fixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/dpu_drv_init_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/dpu_drv_frame_test.cpp
  LIBS secure_fb_dpu_drv display_hw)
