# Starting the exchanger tool and waiting for its end: the portable steps (both sides) and their Win32
# binding (library `launch`).
set(sep_launch_src ${CMAKE_SOURCE_DIR}/src/LaunchSteps.cpp)
if(SEP_WINDOWS)
  list(APPEND sep_launch_src ${CMAKE_SOURCE_DIR}/src/UnitUtils.cpp)
endif()
add_library(launch STATIC ${sep_launch_src})
target_include_directories(launch PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(launch PUBLIC classlib_core)

if(NOT SEP_WINDOWS)
  add_executable(test_launch ${CMAKE_SOURCE_DIR}/tests/host/test_launch.cpp)
  target_link_libraries(test_launch PRIVATE launch GTest::gtest_main)
  add_test(NAME host.launch COMMAND test_launch)
endif()
