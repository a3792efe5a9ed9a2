# The payload component and the class library's file stream beneath it. The host side gets the same
# library over a POSIX file stream, for the layout tool and the native tests.
if(SEP_WINDOWS)
  add_library(payload STATIC
    ${CMAKE_SOURCE_DIR}/src/uBinaryData.cpp
    ${CMAKE_SOURCE_DIR}/classlib/win/FileStream.cpp
    ${CMAKE_SOURCE_DIR}/classlib/win/SysText.cpp)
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
