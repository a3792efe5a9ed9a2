# The stored layout: its reader and writer (part of the portable core on both sides), the host tool
# sep-layout that compiles the layout's text form with the package, and, on the Windows side, the
# program's resources with the check that a built .exe carries the package.
target_sources(classlib_core PRIVATE
  ${CMAKE_SOURCE_DIR}/classlib/LayoutReader.cpp
  ${CMAKE_SOURCE_DIR}/classlib/LayoutWriter.cpp)

set(SEP_LAYOUT_TEXT ${CMAKE_SOURCE_DIR}/resources/FormSelfExtractingPatchMain.layout)

if(NOT SEP_WINDOWS)
  add_executable(test_layout_reader ${CMAKE_SOURCE_DIR}/tests/host/test_layout_reader.cpp)
  target_link_libraries(test_layout_reader PRIVATE classlib_core GTest::gtest_main)
  add_test(NAME host.layout.reader COMMAND test_layout_reader)
endif()
