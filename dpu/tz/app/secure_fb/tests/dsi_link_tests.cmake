add_unit_test(secure_fb_panels_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/panel_config_test.cpp
  LIBS secure_fb_panels)

add_unit_test(secure_fb_dsim_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/dsi_link_fixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dsim_reg_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dsim_packet_test.cpp
  LIBS secure_fb_panels display_hw)
