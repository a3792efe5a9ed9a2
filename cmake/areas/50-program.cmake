# The program: the form layer (library `forms`), the main window and the entry; the placement rules'
# native tests and the layer's tests under Wine.
option(SEP_REQUIRE_ADMIN "Ask for elevation in the manifest (requireAdministrator); OFF gives asInvoker" ON)

if(SEP_WINDOWS)
  add_library(forms STATIC ${CMAKE_SOURCE_DIR}/classlib/win/Forms.cpp ${CMAKE_SOURCE_DIR}/classlib/win/StdCtrls.cpp)
  target_include_directories(forms PUBLIC ${CMAKE_SOURCE_DIR}/classlib)
  target_link_libraries(forms PUBLIC classlib_core user32 gdi32)

  # The resource script includes "SelfExtractingPatch.manifest" from the build tree's top.
  if(SEP_REQUIRE_ADMIN)
    set(SEP_EXECUTION_LEVEL requireAdministrator)
  else()
    set(SEP_EXECUTION_LEVEL asInvoker)
  endif()
  configure_file(${CMAKE_SOURCE_DIR}/resources/SelfExtractingPatch.manifest.in
                 ${CMAKE_BINARY_DIR}/SelfExtractingPatch.manifest @ONLY)

  # sep_add_program(<target> <resources>): the program over one set of resources.
  function(sep_add_program target resources)
    add_executable(${target} WIN32
      ${CMAKE_SOURCE_DIR}/src/SelfExtractingPatch.cpp
      ${CMAKE_SOURCE_DIR}/src/FormSelfExtractingPatchMain.cpp)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${target})
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${target} PRIVATE ${resources} payload launch lookup registry_rules forms classlib_core)
    # No symbols: the size matters to those who download it.
    target_link_options(${target} PRIVATE -s)
  endfunction()

  sep_add_program(SelfExtractingPatch sep_resources)
  sep_verify_package(SelfExtractingPatch)
  # The same program with a layout cut short, for the tests of a window that cannot be built.
  sep_add_program(SelfExtractingPatch-damaged sep_resources_truncated)

  # The layer with real windows, in process.
  add_executable(test_forms_win ${CMAKE_SOURCE_DIR}/tests/wine/test_forms.cpp
                                ${CMAKE_SOURCE_DIR}/tests/wine/test_forms_input.cpp)
  target_link_libraries(test_forms_win PRIVATE forms gtest_main)
  add_test(NAME win.forms COMMAND test_forms_win)
  # Focus and activation are read back here; the desktop window of each end-to-end test takes the X
  # focus when it comes up, so this test never runs beside them (they all hold this lock).
  set_tests_properties(win.forms PROPERTIES RESOURCE_LOCK sep_display)
  # The placement cases again at 144 pixels per inch, in a Wine session (and prefix) of their own.
  add_test(NAME win.forms.dpi144
           COMMAND env SEP_EXPECT_DPI=144 bash ${CMAKE_SOURCE_DIR}/tools/with-wine.sh --dpi 144
                   wine $<TARGET_FILE:test_forms_win>
                   --gtest_filter=*BuildsTheWindows*:*AutoSize*:*Constraints*:*Anchored*:*ScreenResolution*)
  # Its prefix boot would starve the other tests' waits on a small machine.
  set_tests_properties(win.forms.dpi144 PROPERTIES RUN_SERIAL TRUE)

else()
  add_executable(test_forms_rules ${CMAKE_SOURCE_DIR}/tests/host/test_forms_rules.cpp)
  target_include_directories(test_forms_rules PRIVATE ${CMAKE_SOURCE_DIR}/classlib ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(test_forms_rules PRIVATE GTest::gtest_main)
  add_test(NAME host.forms.rules COMMAND test_forms_rules)
endif()
