# The simulated device nodes. Every executable that links touch_driver_sim has its stat, open,
# ioctl, close and getpid bound to the stand-in; the -u options pull the wrappers out of the
# archive wherever it stands on the link line.
add_library(touch_driver_sim STATIC
  ${CMAKE_CURRENT_LIST_DIR}/node.cpp
  ${CMAKE_CURRENT_LIST_DIR}/node_wrap.cpp)
target_include_directories(touch_driver_sim PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
set(_zvk_sim_wrapped stat open ioctl close getpid)
foreach(call IN LISTS _zvk_sim_wrapped)
  target_link_options(touch_driver_sim INTERFACE "LINKER:--wrap=${call}" "LINKER:-u,__wrap_${call}")
endforeach()

if(BUILD_TESTING)
  add_unit_test(touch_driver_node_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/node_test.cpp
    LIBS touch_driver_sim)
endif()
