# Installation directory lookup: the registry's string read (portable rules), and on Windows the
# registry object, the folder prompt and the file test over Win32.
add_library(registry_rules STATIC classlib/RegistryRead.cpp)
target_link_libraries(registry_rules PUBLIC classlib_core)

if(SEP_WINDOWS)
  add_library(lookup STATIC classlib/win/Registry.cpp classlib/win/Dialogs.cpp classlib/win/FileUtils.cpp)
  target_link_libraries(lookup PUBLIC registry_rules classlib_core advapi32 shell32 ole32 user32)

  add_executable(test_lookup_registry tests/wine/test_lookup_registry.cpp)
  target_link_libraries(test_lookup_registry PRIVATE lookup gtest_main)
  add_test(NAME win.lookup.registry COMMAND test_lookup_registry)

  add_executable(test_lookup_browse tests/wine/test_lookup_browse.cpp)
  target_link_libraries(test_lookup_browse PRIVATE lookup gtest_main)
  target_link_libraries(test_lookup_browse PRIVATE comctl32)
  add_test(NAME win.lookup.browse COMMAND test_lookup_browse)
  # A prompt that never comes up would wait for ever; the shell fills its tree slowly under load, so
  # the test keeps apart from the end-to-end runs, which load the desktop most.
  set_tests_properties(win.lookup.browse PROPERTIES TIMEOUT 120 RESOURCE_LOCK sep_display)

  add_executable(test_lookup_files tests/wine/test_lookup_files.cpp)
  target_link_libraries(test_lookup_files PRIVATE lookup gtest_main)
  add_test(NAME win.lookup.files COMMAND test_lookup_files --gtest_filter=-AnsiLeadByte.DoubleByteCodePage)
  # Wine takes the ANSI code page from the locale: Japanese gives 932, a double-byte code page.
  add_test(NAME win.lookup.files.dbcs COMMAND test_lookup_files --gtest_filter=AnsiLeadByte.DoubleByteCodePage)
  set_tests_properties(win.lookup.files.dbcs PROPERTIES ENVIRONMENT "LC_ALL=ja_JP.UTF-8")
else()
  add_executable(test_registry_read tests/host/test_registry_read.cpp)
  target_link_libraries(test_registry_read PRIVATE registry_rules GTest::gtest_main)
  add_test(NAME host.registry COMMAND test_registry_read)
endif()
