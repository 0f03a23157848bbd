# Framing version 1, detection, application information and production tests.
if(TARGET touch_zvk)
  target_sources(touch_zvk PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/zvk_v1.cpp
    ${CMAKE_CURRENT_LIST_DIR}/zvk_v1_read.cpp
    ${CMAKE_CURRENT_LIST_DIR}/zvk_device.cpp)
endif()

# Tests run the library through the hardware interface and the simulated node against the
# simulated controller.
if(TARGET touch_zvk AND TARGET touch_hw AND TARGET touch_sim_controller)
  add_unit_test(touch_zvk_v1_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/zvk_v1_test.cpp
    LIBS touch_zvk touch_hw touch_sim_controller)
  add_unit_test(touch_zvk_device_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/zvk_device_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/zvk_device_run_test.cpp
    LIBS touch_zvk touch_hw touch_sim_controller)
endif()
