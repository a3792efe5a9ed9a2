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
  find_package(ZLIB REQUIRED)
  add_executable(make-icon ${CMAKE_SOURCE_DIR}/tools/make-icon/make_icon.cpp)
  target_link_libraries(make-icon PRIVATE ZLIB::ZLIB)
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
  target_link_libraries(test_layout_icon PRIVATE GTest::gtest_main ZLIB::ZLIB)
  target_compile_definitions(test_layout_icon PRIVATE SEP_ICON="${CMAKE_SOURCE_DIR}/resources/MAINICON.ico")
  add_test(NAME host.layout.icon COMMAND test_layout_icon)

  add_test(NAME host.layout.tool
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/host/test_layout_tool.sh $<TARGET_FILE:sep-layout> ${SEP_LAYOUT_TEXT}
            ${CMAKE_SOURCE_DIR}/resources/sample-package.qbz)
  # Free Pascal's own converters as an independent reader and writer, built at test time.
  add_test(NAME host.layout.oracle
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/host/test_layout_oracle.sh $<TARGET_FILE:sep-layout>
            ${CMAKE_BINARY_DIR}/fpc-oracle ${SEP_LAYOUT_TEXT} ${CMAKE_SOURCE_DIR}/resources/sample-package.qbz)
  add_test(NAME host.layout.generated_resources
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/host/test_layout_generated.sh $<TARGET_FILE:make-icon>
            $<TARGET_FILE:make-sample-package> ${CMAKE_SOURCE_DIR}/resources)
endif()

if(SEP_WINDOWS)
  if(NOT SEP_LAYOUT_TOOL OR NOT EXISTS "${SEP_LAYOUT_TOOL}")
    message(FATAL_ERROR "SEP_LAYOUT_TOOL must name the host-built sep-layout (tools/build.sh builds and passes it)")
  endif()
  if(NOT EXISTS "${SEP_PACKAGE}")
    message(FATAL_ERROR "SEP_PACKAGE names no file: ${SEP_PACKAGE}")
  endif()
  enable_language(RC)

  # The window's layout with the package inside: rebuilt whenever the text, the package or the tool changes.
  # The text leaves the package's place empty (DataSize = 0, TheData = {}); compile fills it from SEP_PACKAGE.
  set(SEP_LAYOUT_BIN ${CMAKE_BINARY_DIR}/layout.bin)
  add_custom_command(OUTPUT ${SEP_LAYOUT_BIN}
    COMMAND ${SEP_LAYOUT_TOOL} compile ${SEP_LAYOUT_TEXT} ${SEP_PACKAGE} ${SEP_LAYOUT_BIN}
    DEPENDS ${SEP_LAYOUT_TEXT} ${SEP_PACKAGE} ${SEP_LAYOUT_TOOL}
    COMMENT "Compiling the window's layout with the package ${SEP_PACKAGE}"
    VERBATIM)
  # A damaged copy for the tests of a layout that cannot be read: cut inside the package record.
  set(SEP_LAYOUT_BIN_TRUNCATED ${CMAKE_BINARY_DIR}/layout-truncated.bin)
  add_custom_command(OUTPUT ${SEP_LAYOUT_BIN_TRUNCATED}
    COMMAND ${SEP_LAYOUT_TOOL} truncate ${SEP_LAYOUT_BIN} ${SEP_LAYOUT_BIN_TRUNCATED} 4096
    DEPENDS ${SEP_LAYOUT_BIN} ${SEP_LAYOUT_TOOL}
    COMMENT "Cutting the layout short for the damaged-layout tests"
    VERBATIM)
  # One target owns the two files, so that targets building in parallel never run the commands twice.
  add_custom_target(sep_layout_bin DEPENDS ${SEP_LAYOUT_BIN} ${SEP_LAYOUT_BIN_TRUNCATED})

  set(SEP_RC_MANIFEST_FILE ${CMAKE_BINARY_DIR}/SelfExtractingPatch.manifest)  # configured by 50-program.cmake
  # sep_resources: the program's resources, an OBJECT library for the program (and test programs) to
  # link. sep_resources_truncated: the same with the damaged layout.
  function(sep_add_resources target layout)
    set(SEP_RC_LAYOUT ${layout})
    set(SEP_RC_ICON ${CMAKE_SOURCE_DIR}/resources/MAINICON.ico)
    set(SEP_RC_MANIFEST ${SEP_RC_MANIFEST_FILE})
    set(rc ${CMAKE_BINARY_DIR}/${target}/SelfExtractingPatch.rc)
    configure_file(${CMAKE_SOURCE_DIR}/resources/SelfExtractingPatch.rc.in ${rc} @ONLY)
    set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${layout};${SEP_RC_ICON};${SEP_RC_MANIFEST}")
    add_library(${target} OBJECT ${rc})
    add_dependencies(${target} sep_layout_bin)
  endfunction()
  sep_add_resources(sep_resources ${SEP_LAYOUT_BIN})
  sep_add_resources(sep_resources_truncated ${SEP_LAYOUT_BIN_TRUNCATED})

  # Checks after each link that the .exe carries SEP_PACKAGE byte for byte; prints its size and SHA-256
  # and fails the build otherwise.
  function(sep_verify_package target)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${SEP_LAYOUT_TOOL} verify $<TARGET_FILE:${target}> ${SEP_PACKAGE}
      COMMENT "Checking that ${target} carries ${SEP_PACKAGE}"
      VERBATIM)
  endfunction()

  # A small program with the resources: reads them back through the Windows resource functions.
  add_executable(test_layout_resources ${CMAKE_SOURCE_DIR}/tests/wine/test_layout_resources.cpp)
  target_link_libraries(test_layout_resources PRIVATE sep_resources classlib_core gtest)
  sep_verify_package(test_layout_resources)
  add_test(NAME win.layout.resources COMMAND test_layout_resources ${SEP_PACKAGE} ${SEP_RC_MANIFEST_FILE})

  add_executable(test_layout_resources_truncated ${CMAKE_SOURCE_DIR}/tests/wine/test_layout_resources.cpp)
  target_link_libraries(test_layout_resources_truncated PRIVATE sep_resources_truncated classlib_core gtest)
  target_compile_definitions(test_layout_resources_truncated PRIVATE SEP_EXPECT_TRUNCATED)
  add_test(NAME win.layout.resources_truncated COMMAND test_layout_resources_truncated ${SEP_PACKAGE}
           ${SEP_RC_MANIFEST_FILE})

  # The host tool on the built .exe: the layout text comes back out of it, Free Pascal reads the
  # embedded layout as the tool does, and a wrong package is refused.
  add_test(NAME win.layout.exe_tool
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/wine/test_layout_exe.sh ${SEP_LAYOUT_TOOL}
            $<TARGET_FILE:test_layout_resources> $<TARGET_FILE:test_layout_resources_truncated>
            ${SEP_LAYOUT_TEXT} ${SEP_PACKAGE} ${SEP_LAYOUT_BIN} ${CMAKE_BINARY_DIR}/fpc-oracle)
endif()
