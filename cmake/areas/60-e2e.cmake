# End-to-end tests: the real program driven from outside by the project's driver under Wine. Each test
# is a shell script given the driver, the program and the folder for its screenshots.
if(SEP_WINDOWS)
  add_executable(sep-driver tests/e2e/driver/sep-driver.cpp)
  target_link_libraries(sep-driver PRIVATE user32 gdi32)

  # A window of our own, for the driver's own test.
  add_executable(e2e-fixture-window WIN32 tests/e2e/fixture/fixture-window.cpp)
  target_link_libraries(e2e-fixture-window PRIVATE user32 gdi32)

  set(SEP_E2E_SHOTS ${CMAKE_BINARY_DIR}/e2e-shots)

  # add_sep_e2e(NAME SCRIPT PROGRAM [LOCK]): the test e2e.NAME runs tests/e2e/SCRIPT.sh against PROGRAM.
  function(add_sep_e2e name script program)
    add_test(NAME e2e.${name}
             COMMAND bash ${CMAKE_SOURCE_DIR}/tests/e2e/${script}.sh
                     $<TARGET_FILE:sep-driver> ${program} ${SEP_E2E_SHOTS})
    # A step that never comes ends the driver; this is the backstop behind it.
    set_tests_properties(e2e.${name} PROPERTIES TIMEOUT 120)
    if(ARGC GREATER 3)
      set_tests_properties(e2e.${name} PROPERTIES RESOURCE_LOCK ${ARGV3})
    endif()
  endfunction()

  add_sep_e2e(driver driver $<TARGET_FILE:e2e-fixture-window>)
endif()
