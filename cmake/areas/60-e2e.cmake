# End-to-end tests: the real program driven from outside by the project's driver under Wine. Each test
# is a shell script given the driver, the program and the folder for its screenshots.
if(SEP_WINDOWS)
  add_executable(sep-driver tests/e2e/driver/sep-driver.cpp)
  target_link_libraries(sep-driver PRIVATE user32 gdi32)

  # A window of our own, for the driver's own test.
  add_executable(e2e-fixture-window WIN32 tests/e2e/fixture/fixture-window.cpp)
  target_link_libraries(e2e-fixture-window PRIVATE user32 gdi32)

  set(SEP_E2E_SHOTS ${CMAKE_BINARY_DIR}/e2e-shots)

  # add_sep_e2e(NAME PROGRAM [LOCK lock...] [ARGS extra...]): the test e2e.NAME runs tests/e2e/NAME.sh
  # with the driver, PROGRAM, the screenshot folder and the extra arguments.
  function(add_sep_e2e name program)
    cmake_parse_arguments(PARSE_ARGV 2 opt "" "" "LOCK;ARGS")
    add_test(NAME e2e.${name}
             COMMAND bash ${CMAKE_SOURCE_DIR}/tests/e2e/${name}.sh
                     $<TARGET_FILE:sep-driver> ${program} ${SEP_E2E_SHOTS} ${opt_ARGS})
    # Each step and the driver's run have time-outs of their own; this is the backstop behind them.
    set_tests_properties(e2e.${name} PROPERTIES TIMEOUT 120)
    if(opt_LOCK)
      set_tests_properties(e2e.${name} PROPERTIES RESOURCE_LOCK "${opt_LOCK}")
    endif()
  endfunction()

  # Each test drives its program on a Wine desktop of its own, so that its keys and its foreground
  # window are its own whatever the other tests show meanwhile. The mouse pointer is not: a desktop is
  # an X window over the others on the shared display, and Wine moves the display's one X pointer for
  # real mouse input. And the program reads the lookup's registry value at its first show. So every
  # end-to-end test on the shared display takes its turn under the one lock "registry", and each test
  # that starts the program sets the value it needs.
  set(sep_program $<TARGET_FILE:SelfExtractingPatch>)
  add_sep_e2e(driver $<TARGET_FILE:e2e-fixture-window> LOCK registry)
  add_sep_e2e(window ${sep_program} LOCK registry)
  add_sep_e2e(keys ${sep_program} LOCK registry)
  add_sep_e2e(close ${sep_program} LOCK registry)
  add_sep_e2e(minimized ${sep_program} LOCK registry)
  add_sep_e2e(lookup-first ${sep_program} LOCK registry ARGS ${SEP_PACKAGE})
  add_sep_e2e(lookup-error ${sep_program} LOCK registry)
  # The program with its stored layout cut short (built by the program's area); it never gets as far
  # as the lookup.
  add_sep_e2e(damaged $<TARGET_FILE:SelfExtractingPatch-damaged> LOCK registry)
  # Runs in a Wine session of its own: display, desktop and registry. Booting that prefix takes the
  # machine's cores for seconds, which on a small machine makes the others' waits run out: alone.
  add_sep_e2e(dpi144 ${sep_program})
  set_tests_properties(e2e.dpi144 PROPERTIES RUN_SERIAL TRUE)
endif()
