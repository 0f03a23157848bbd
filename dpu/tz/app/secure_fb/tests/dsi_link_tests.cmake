add_unit_test(secure_fb_panels_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/panel_config_test.cpp
  LIBS secure_fb_panels)
