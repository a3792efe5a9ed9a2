# The demo installation's programs (tools/demo.sh): its QBExeExchange.exe, which checks the package
# it finds beside it against the figures the demo gives it, and its Quandelbrook3.exe. Neither is
# part of the shipped program.
if(SEP_WINDOWS)
  add_executable(sep-demo-exchanger WIN32 ${CMAKE_SOURCE_DIR}/tests/demo/demo_exchanger.cpp)
  target_link_libraries(sep-demo-exchanger PRIVATE sep_sha256)
  target_include_directories(sep-demo-exchanger PRIVATE ${CMAKE_SOURCE_DIR}/tests/common)
  add_executable(sep-demo-quandelbrook3 WIN32 ${CMAKE_SOURCE_DIR}/tests/demo/demo_quandelbrook3.cpp)
  target_link_libraries(sep-demo-quandelbrook3 PRIVATE user32)
  # The demo's headless run: the update driven from outside, with pictures before and after.
  add_executable(sep-demo-run ${CMAKE_SOURCE_DIR}/tests/demo/demo_run.cpp)
  target_link_libraries(sep-demo-run PRIVATE sep_e2e_driver)
endif()

# bench/update.sh: the update run of the real program timed from outside, beside the bare write of the
# package through the payload component and the bare launch-and-wait of the same tool.
if(SEP_WINDOWS)
  add_executable(bench-update ${CMAKE_SOURCE_DIR}/bench/update_bench.cpp)
  target_include_directories(bench-update PRIVATE ${CMAKE_SOURCE_DIR}/classlib)
  target_link_libraries(bench-update PRIVATE payload launch)
  add_dependencies(bench-update SelfExtractingPatch standin-exchanger)
endif()
