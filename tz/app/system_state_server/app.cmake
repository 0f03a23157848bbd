# system_state_app: start-up, system-state flags, the boot-done service and the fuse manager
# service objects; on the host, linked with the simulated device.
set(ss_dir ${CMAKE_CURRENT_LIST_DIR})
include(${PROJECT_SOURCE_DIR}/platform/trusty/idl/idl.cmake)
include(${PROJECT_SOURCE_DIR}/platform/trusty/system_state/system_state.cmake)

add_library(otp_mgr_service STATIC
  ${ss_dir}/otp_mgr/otp_mgr_service.cpp
  ${ss_dir}/otp_mgr/otp_mgr_service_log.cpp)
target_link_libraries(otp_mgr_service PUBLIC otp_mgr_core otp_mgr_stub trusty_tipc)

# The configuration-flag client comes with the secure display app's sources.
if(NOT TARGET secure_fb_cdt)
  message(STATUS "system_state_app: waiting for the configuration-flag client (secure_fb_cdt)")
  return()
endif()

# The application itself; its main is renamed so the host can start it beside its peers.
add_library(system_state_app_lib STATIC
  ${ss_dir}/main.cpp
  ${ss_dir}/system_state.cpp
  ${ss_dir}/boot_done_service.cpp)
set_source_files_properties(${ss_dir}/main.cpp PROPERTIES COMPILE_DEFINITIONS main=system_state_app_main)
target_include_directories(system_state_app_lib PUBLIC ${ss_dir})
target_link_libraries(system_state_app_lib PUBLIC otp_mgr_service trusty_system_state_server
  trusty_idl secure_fb_cdt)

# Identity and manifest of the application on the simulated device.
add_library(system_state_app_host STATIC ${ss_dir}/host/app_spec.cpp)
target_link_libraries(system_state_app_host PUBLIC system_state_app_lib fuse_hw trusty_sim)

# The application on the simulated device, run from the command line (tools/tz_runner) with
# peers that speak its interfaces (tools/otp_client).
add_executable(system_state_app ${ss_dir}/host/host_main.cpp)
target_link_libraries(system_state_app PRIVATE system_state_app_host tz_runner_core otp_client)

add_unit_test(system_state_app_program_tests
  SOURCES ${ss_dir}/tests/program_test.cpp
  LABELS threads)
add_dependencies(system_state_app_program_tests system_state_app)
target_compile_definitions(system_state_app_program_tests PRIVATE
  SYSTEM_STATE_APP_PATH="$<TARGET_FILE:system_state_app>")

add_unit_test(system_state_server_tests
  SOURCES ${ss_dir}/tests/one_process_per_test.cpp
          ${ss_dir}/tests/app_fixture.cpp
          ${ss_dir}/tests/system_state_flags_test.cpp
          ${ss_dir}/tests/otp_mgr_service_test.cpp
          ${ss_dir}/tests/otp_mgr_service_log_test.cpp
          ${ss_dir}/tests/startup_test.cpp
  LIBS system_state_app_host
  LABELS threads
  NO_MAIN)
