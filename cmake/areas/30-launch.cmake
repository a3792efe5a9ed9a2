# Starting the exchanger tool and waiting for its end: the portable steps (both sides) and their Win32
# binding (library `launch`), the stand-in exchanger that the tests start in the tool's place, and the
# launch benchmark.
set(sep_launch_src ${CMAKE_SOURCE_DIR}/src/LaunchSteps.cpp)
if(SEP_WINDOWS)
  list(APPEND sep_launch_src ${CMAKE_SOURCE_DIR}/src/UnitUtils.cpp)
endif()
add_library(launch STATIC ${sep_launch_src})
target_include_directories(launch PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(launch PUBLIC classlib_core)

if(SEP_WINDOWS)
  # The layout tool's SHA-256, portable, for the Windows-side test tools.
  add_library(sep_sha256 STATIC ${CMAKE_SOURCE_DIR}/tools/layout/Sha256.cpp)
  target_include_directories(sep_sha256 PUBLIC ${CMAKE_SOURCE_DIR}/tools/layout)

  add_executable(standin-exchanger WIN32 ${CMAKE_SOURCE_DIR}/tests/wine/standin_exchanger.cpp)
  target_link_libraries(standin-exchanger PRIVATE sep_sha256)
  target_include_directories(standin-exchanger PRIVATE ${CMAKE_SOURCE_DIR}/tests/common ${CMAKE_SOURCE_DIR}/src)

  # Finds standin-exchanger.exe beside itself.
  add_executable(test_launch_win ${CMAKE_SOURCE_DIR}/tests/wine/test_launch.cpp)
  target_link_libraries(test_launch_win PRIVATE launch gtest_main)
  add_dependencies(test_launch_win standin-exchanger)
  add_test(NAME win.launch COMMAND test_launch_win)

  add_executable(bench-launch ${CMAKE_SOURCE_DIR}/bench/launch_bench.cpp)
  target_link_libraries(bench-launch PRIVATE launch)
  add_dependencies(bench-launch standin-exchanger)
else()
  add_executable(test_launch ${CMAKE_SOURCE_DIR}/tests/host/test_launch.cpp)
  target_link_libraries(test_launch PRIVATE launch GTest::gtest_main)
  add_test(NAME host.launch COMMAND test_launch)
endif()
