# Console and result-log messages, and the hardware interface over the touch driver's node.
add_library(touch_messages STATIC ${CMAKE_CURRENT_LIST_DIR}/messages.cpp)
target_include_directories(touch_messages PUBLIC ${CMAKE_CURRENT_LIST_DIR})

add_library(touch_hw STATIC ${CMAKE_CURRENT_LIST_DIR}/hw_interface.cpp)
target_include_directories(touch_hw PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(touch_hw PUBLIC touch_messages)

if(BUILD_TESTING)
  add_unit_test(touch_messages_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/messages_test.cpp
    LIBS touch_messages)
endif()

if(BUILD_TESTING AND TARGET touch_driver_sim)
  add_unit_test(touch_hw_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/hw_interface_connect_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/hw_interface_ops_test.cpp
    LIBS touch_hw touch_driver_sim)
endif()
