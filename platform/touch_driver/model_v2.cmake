# The simulated controller's framing version 2 (controller side) and its tests.
add_library(touch_driver_model_v2 STATIC
  ${CMAKE_CURRENT_LIST_DIR}/model_v2/v2_controller.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_v2/v2_wire.cpp)
target_include_directories(touch_driver_model_v2 PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)

add_unit_test(touch_driver_model_v2_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/model_v2_test.cpp
  LIBS touch_driver_model_v2)
