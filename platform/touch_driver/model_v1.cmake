# Framing version 1 model, and the complete simulated controller: application firmware with its
# sensor, profiles, and the default controller of nodes that have none attached. Linking
# touch_sim_controller installs that default (the -u option keeps the installer in the link).
add_library(touch_sim_model_v1 STATIC ${CMAKE_CURRENT_LIST_DIR}/model_v1/v1_model.cpp)
target_include_directories(touch_sim_model_v1 PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)

add_library(touch_sim_controller STATIC
  ${CMAKE_CURRENT_LIST_DIR}/controller/profile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/controller/healthy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/controller/app_firmware.cpp
  ${CMAKE_CURRENT_LIST_DIR}/controller/factory.cpp)
target_link_libraries(touch_sim_controller PUBLIC touch_sim_model_v1 touch_driver_model_v2 touch_driver_sim)
target_link_options(touch_sim_controller INTERFACE "LINKER:-u,zvk_sim_default_controller_installed")

add_unit_test(touch_sim_controller_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/controller_profile_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/controller_firmware_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/model_v1_test.cpp
  LIBS touch_sim_controller)
