add_unit_test(secure_fb_panel_driver_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/dsi_link_fixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/panel_expected.cpp
    ${CMAKE_CURRENT_LIST_DIR}/panel_fixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/panel_drivers_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/panel_cmd_send_test.cpp
  LIBS secure_fb_panels display_hw)
