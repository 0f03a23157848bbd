include(GoogleTest)

# Command prefix that runs a program built here (empty on the host, the emulator when cross built).
# Tests that start a built program as a process put it in front of the program's path.
string(REPLACE ";" " " PROGRAM_RUNNER "${CMAKE_CROSSCOMPILING_EMULATOR}")

# add_unit_test(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>] [NO_MAIN])
# One GoogleTest executable; each of its tests becomes a CTest test.
function(add_unit_test name)
  cmake_parse_arguments(T "NO_MAIN" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_NO_MAIN)
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest)
  else()
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/testing)
  target_compile_definitions(${name} PRIVATE
    PROGRAM_RUNNER="${PROGRAM_RUNNER}"
    SOURCE_ROOT="${PROJECT_SOURCE_DIR}"
    BINARY_ROOT="${PROJECT_BINARY_DIR}")
  set(props TIMEOUT 300)
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES ${props})
endfunction()
