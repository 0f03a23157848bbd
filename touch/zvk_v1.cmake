# Framing version 1, detection, application information and production tests.
if(TARGET touch_zvk)
  target_sources(touch_zvk PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/zvk_v1.cpp
    ${CMAKE_CURRENT_LIST_DIR}/zvk_v1_read.cpp
    ${CMAKE_CURRENT_LIST_DIR}/zvk_device.cpp)
endif()
