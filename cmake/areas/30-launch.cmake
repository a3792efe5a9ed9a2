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
  target_link_libraries(launch PUBLIC classlib_winsys)
endif()

if(SEP_WINDOWS)
  add_executable(standin-exchanger WIN32 ${CMAKE_SOURCE_DIR}/tests/wine/standin_exchanger.cpp)
  target_link_libraries(standin-exchanger PRIVATE classlib_winsys)
  target_include_directories(standin-exchanger PRIVATE ${CMAKE_SOURCE_DIR}/tests/common ${CMAKE_SOURCE_DIR}/src)

  # The system's SHA-256 that the exchangers use: Wine's bcrypt must give the right digests.
  add_executable(test_sha256_cng ${CMAKE_SOURCE_DIR}/tests/wine/test_sha256_cng.cpp)
  target_link_libraries(test_sha256_cng PRIVATE classlib_winsys gtest_main)
  add_test(NAME win.sha256cng COMMAND test_sha256_cng)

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
