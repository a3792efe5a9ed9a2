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

if(NOT SEP_WINDOWS)
  # The text form, the .exe's resource walker and the tool's operations; the fuzzer links this too.
  add_library(sep_layout_text STATIC
    ${CMAKE_SOURCE_DIR}/tools/layout/Cp1252.cpp
    ${CMAKE_SOURCE_DIR}/tools/layout/Sha256.cpp
    ${CMAKE_SOURCE_DIR}/tools/layout/TextForm.cpp
    ${CMAKE_SOURCE_DIR}/tools/layout/PeResources.cpp
    ${CMAKE_SOURCE_DIR}/tools/layout/LayoutTool.cpp)
  target_include_directories(sep_layout_text PUBLIC ${CMAKE_SOURCE_DIR}/tools/layout)
  target_link_libraries(sep_layout_text PUBLIC classlib_core payload)

  add_executable(sep-layout ${CMAKE_SOURCE_DIR}/tools/layout/main.cpp)
  target_link_libraries(sep-layout PRIVATE sep_layout_text)

  # Generators of committed resources; the tests below prove that they still give the committed bytes.
  add_executable(make-icon ${CMAKE_SOURCE_DIR}/tools/make-icon/make_icon.cpp)
  add_executable(make-sample-package ${CMAKE_SOURCE_DIR}/tools/make-sample-package/make_sample_package.cpp)

  set(sep_layout_test_defs
    SEP_LAYOUT_TEXT="${SEP_LAYOUT_TEXT}"
    SEP_SAMPLE_PACKAGE="${CMAKE_SOURCE_DIR}/resources/sample-package.qbz")
  add_executable(test_layout_text ${CMAKE_SOURCE_DIR}/tests/host/test_layout_text.cpp)
  target_link_libraries(test_layout_text PRIVATE sep_layout_text GTest::gtest_main)
  target_compile_definitions(test_layout_text PRIVATE ${sep_layout_test_defs})
  add_test(NAME host.layout.text COMMAND test_layout_text)

  add_executable(test_layout_payload ${CMAKE_SOURCE_DIR}/tests/host/test_layout_payload.cpp)
  target_link_libraries(test_layout_payload PRIVATE sep_layout_text payload GTest::gtest_main)
  target_compile_definitions(test_layout_payload PRIVATE ${sep_layout_test_defs})
  add_test(NAME host.layout.payload COMMAND test_layout_payload)

  add_executable(test_layout_icon ${CMAKE_SOURCE_DIR}/tests/host/test_layout_icon.cpp)
  target_link_libraries(test_layout_icon PRIVATE GTest::gtest_main)
  target_compile_definitions(test_layout_icon PRIVATE SEP_ICON="${CMAKE_SOURCE_DIR}/resources/MAINICON.ico")
  add_test(NAME host.layout.icon COMMAND test_layout_icon)

  add_test(NAME host.layout.tool
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/host/test_layout_tool.sh $<TARGET_FILE:sep-layout> ${SEP_LAYOUT_TEXT}
            ${CMAKE_SOURCE_DIR}/resources/sample-package.qbz)
  add_test(NAME host.layout.generated_resources
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/host/test_layout_generated.sh $<TARGET_FILE:make-icon>
            $<TARGET_FILE:make-sample-package> ${CMAKE_SOURCE_DIR}/resources)
endif()
