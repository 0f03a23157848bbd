# The secure framebuffer implementation and the application's main. The display driver is
# linked by whoever builds the whole application; the tests here use a scripted one.
set(sfb_dir ${CMAKE_CURRENT_LIST_DIR})
include(${PROJECT_SOURCE_DIR}/platform/trusty/secure_fb/secure_fb.cmake)
include(${PROJECT_SOURCE_DIR}/platform/trusty/secure_dpu/secure_dpu.cmake)
include(${PROJECT_SOURCE_DIR}/platform/trusty/nw_display_driver/nw_display_driver.cmake)

add_library(secure_fb_impl STATIC
  ${sfb_dir}/secure_fb_impl.cpp
  ${sfb_dir}/secure_fb_rotate.cpp)
target_include_directories(secure_fb_impl PUBLIC ${sfb_dir})
target_link_libraries(secure_fb_impl PUBLIC trusty_secure_fb trusty_secure_dpu secure_fb_kernel_services)
# Display 1 turns every frame: the turn is optimised in every build, rotation_bench included.
set_source_files_properties(${sfb_dir}/secure_fb_rotate.cpp PROPERTIES COMPILE_OPTIONS -O2)

# main is renamed so the host can start the application beside its peers.
add_library(secure_display_app_main STATIC ${sfb_dir}/main.cpp)
set_source_files_properties(${sfb_dir}/main.cpp PROPERTIES COMPILE_DEFINITIONS main=secure_display_app_main)
target_link_libraries(secure_display_app_main PUBLIC secure_fb_impl)

add_unit_test(secure_fb_impl_tests
  SOURCES
    ${sfb_dir}/tests/fake_secure_dpu_drv.cpp
    ${sfb_dir}/tests/secure_fb_fixture.cpp
    ${sfb_dir}/tests/secure_fb_period_test.cpp
    ${sfb_dir}/tests/secure_fb_buffers_test.cpp
    ${sfb_dir}/tests/secure_fb_frames_test.cpp
    ${sfb_dir}/tests/secure_fb_rotate_test.cpp
  LIBS secure_display_app_main trusty_nw_display_driver trusty_secure_fb_client
  LABELS threads)

add_executable(rotation_bench ${sfb_dir}/bench/rotation_bench.cpp)
target_link_libraries(rotation_bench PRIVATE secure_fb_impl)
