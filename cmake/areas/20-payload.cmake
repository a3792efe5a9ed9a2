# The payload component and the class library's file stream beneath it. The host side gets the same
# library over a POSIX file stream, for the layout tool and the native tests.
if(SEP_WINDOWS)
  add_library(payload STATIC
    ${CMAKE_SOURCE_DIR}/src/uBinaryData.cpp
    ${CMAKE_SOURCE_DIR}/classlib/win/FileStream.cpp)
  target_link_libraries(payload PUBLIC classlib_winsys)
else()
  add_library(payload STATIC
    ${CMAKE_SOURCE_DIR}/src/uBinaryData.cpp
    ${CMAKE_SOURCE_DIR}/classlib/posix/FileStream.cpp)
endif()
target_include_directories(payload PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/classlib)
target_link_libraries(payload PUBLIC classlib_core)

if(NOT SEP_WINDOWS)
  add_executable(test_payload ${CMAKE_SOURCE_DIR}/tests/host/test_payload.cpp)
  target_link_libraries(test_payload PRIVATE payload GTest::gtest_main)
  add_test(NAME host.payload COMMAND test_payload)
endif()

if(SEP_WINDOWS)
  add_executable(test_payload_win ${CMAKE_SOURCE_DIR}/tests/wine/test_payload.cpp)
  target_link_libraries(test_payload_win PRIVATE payload gtest_main)
  # The read-only and full-disk cases need set-up from outside; their scripts run them.
  add_test(NAME win.payload COMMAND test_payload_win
           --gtest_filter=-PayloadFile.ReadOnlyFileAsUnprivilegedUser:PayloadFullDisk.*)
  add_test(NAME win.payload.readonly
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/wine/test_payload_readonly.sh $<TARGET_FILE:test_payload_win>)
  add_test(NAME win.payload.fulldisk
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/wine/test_payload_fulldisk.sh $<TARGET_FILE:test_payload_win>)
  set_tests_properties(win.payload.readonly win.payload.fulldisk PROPERTIES SKIP_RETURN_CODE 77)
endif()

# bench/payload.sh: the real layout, compiled by the host tool from the same text form and package
# as the program's, carried as the bench program's own RCDATA.
if(SEP_WINDOWS)
  if(SEP_LAYOUT_TOOL AND EXISTS "${SEP_LAYOUT_TEXT}" AND EXISTS "${SEP_PACKAGE}")
    enable_language(RC)
    set(bench_layout ${CMAKE_BINARY_DIR}/bench/payload-layout.bin)
    add_custom_command(OUTPUT ${bench_layout}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bench
      COMMAND ${SEP_LAYOUT_TOOL} compile ${SEP_LAYOUT_TEXT} ${SEP_PACKAGE} ${bench_layout}
      DEPENDS ${SEP_LAYOUT_TOOL} ${SEP_LAYOUT_TEXT} ${SEP_PACKAGE}
      COMMENT "Compiling the layout for bench-payload")
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/bench/payload-layout.rc
         CONTENT "${SEP_NAME_LAYOUT_RESOURCE} RCDATA \"${bench_layout}\"\n")
    set_source_files_properties(${CMAKE_BINARY_DIR}/bench/payload-layout.rc PROPERTIES OBJECT_DEPENDS ${bench_layout})
    add_executable(bench-payload ${CMAKE_SOURCE_DIR}/bench/payload_bench.cpp ${CMAKE_BINARY_DIR}/bench/payload-layout.rc)
    target_link_libraries(bench-payload PRIVATE payload psapi)
  else()
    message(STATUS "bench-payload not built: it needs SEP_LAYOUT_TOOL, the layout text and the package")
  endif()
endif()
