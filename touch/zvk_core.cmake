# Zorvik protocol core: device handle, buffers, command execution, framing version 2.
# The framing version 1 layer adds its sources to touch_zvk with target_sources().
add_library(touch_zvk STATIC
  ${CMAKE_CURRENT_LIST_DIR}/zvk_buffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zvk_core.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zvk_crc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zvk_v2_packet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zvk_v2_message.cpp
)
target_include_directories(touch_zvk PUBLIC ${CMAKE_CURRENT_LIST_DIR})
if(TARGET touch_messages)
  target_link_libraries(touch_zvk PUBLIC touch_messages)
endif()

# Tests of the handle and the frame, and of framing version 2 against its controller model.
# Both bind the fault hooks over the core's allocations and mutex destruction.
add_unit_test(touch_zvk_core_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/zvk_core_test.cpp
  LIBS touch_zvk touch_test_support)
if(TARGET touch_driver_model_v2)
  add_unit_test(touch_zvk_v2_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/zvk_v2_packet_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/zvk_v2_message_test.cpp
    LIBS touch_zvk touch_driver_model_v2 touch_test_support)
endif()
if(TARGET touch_driver_model_v2 AND TARGET touch_hw AND TARGET touch_driver_sim)
  add_unit_test(touch_zvk_v2_node_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/zvk_v2_node_test.cpp
    LIBS touch_zvk touch_hw touch_driver_sim touch_driver_model_v2)
endif()
