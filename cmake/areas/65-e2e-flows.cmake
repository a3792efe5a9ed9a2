# End-to-end flows of the real program: the update run and the installation directory lookup, driven
# from outside by the driver of 60-e2e.cmake. Each test e2e.GROUP.CASE runs tests/e2e/GROUP_CASE.sh
# with the driver, the program, the screenshot folder, the stand-in exchanger and the package the
# program carries. Also the demo's own programs (tools/demo.sh) and the update-run benchmark driver.
if(SEP_WINDOWS)
  # add_sep_flow(GROUP CASE): every flow starts the program, which reads the lookup's registry value.
  function(add_sep_flow group case)
    add_test(NAME e2e.${group}.${case}
             COMMAND bash ${CMAKE_SOURCE_DIR}/tests/e2e/${group}_${case}.sh
                     $<TARGET_FILE:sep-driver> $<TARGET_FILE:SelfExtractingPatch> ${SEP_E2E_SHOTS}
                     $<TARGET_FILE:standin-exchanger> ${SEP_PACKAGE})
    set_tests_properties(e2e.${group}.${case} PROPERTIES TIMEOUT 120 RESOURCE_LOCK registry SKIP_RETURN_CODE 77)
  endfunction()

  add_sep_flow(update success)
  add_sep_flow(update retry)
  add_sep_flow(update queued)
  # As an unprivileged user (root may overwrite a read-only file under Wine), in a Wine session of
  # that user's own; skipped where that user cannot be had.
  add_sep_flow(update readonly)

  add_sep_flow(lookup shown)
  add_sep_flow(lookup badtype)
  add_sep_flow(lookup prompt)
endif()

# The demo installation's programs (tools/demo.sh): its QBExeExchange.exe, which checks the package
# it finds beside it against the figures the demo gives it, and its Quandelbrook3.exe. Neither is
# part of the shipped program.
if(SEP_WINDOWS)
  add_executable(sep-demo-exchanger WIN32 ${CMAKE_SOURCE_DIR}/tests/demo/demo_exchanger.cpp)
  target_link_libraries(sep-demo-exchanger PRIVATE classlib_winsys)
  target_include_directories(sep-demo-exchanger PRIVATE ${CMAKE_SOURCE_DIR}/tests/common ${CMAKE_SOURCE_DIR}/src)
  add_executable(sep-demo-quandelbrook3 WIN32 ${CMAKE_SOURCE_DIR}/tests/demo/demo_quandelbrook3.cpp)
  target_link_libraries(sep-demo-quandelbrook3 PRIVATE user32)
endif()

# bench/update.sh: the update run of the real program timed from outside, beside the bare write of the
# package through the payload component and the bare launch-and-wait of the same tool.
if(SEP_WINDOWS)
  add_executable(bench-update ${CMAKE_SOURCE_DIR}/bench/update_bench.cpp)
  target_include_directories(bench-update PRIVATE ${CMAKE_SOURCE_DIR}/classlib)
  target_link_libraries(bench-update PRIVATE payload launch)
  add_dependencies(bench-update SelfExtractingPatch standin-exchanger)
endif()
