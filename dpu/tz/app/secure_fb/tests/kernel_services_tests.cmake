add_unit_test(secure_fb_kernel_services_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/client_fixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cdt_service_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/handle_get_attr_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tui_power_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/driver_log_regs_test.cpp
  LIBS secure_fb_cdt secure_fb_kernel_services)
