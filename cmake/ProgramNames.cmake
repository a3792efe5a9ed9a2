# The fixed names that the resource scripts and the shell scripts need, read from the headers that
# spell them: SEP_NAME_* for CMake, and program-names.sh at the top of the build tree, which the
# scripts source from beside the programs.
function(sep_name_from_header header constant var)
  file(READ ${header} text)
  if(NOT text MATCHES "${constant}\\[\\] =[ \t\r\n]*\"([^\"]*)\"")
    message(FATAL_ERROR "${constant} not found in ${header}")
  endif()
  string(REPLACE "\\\\" "\\" value "${CMAKE_MATCH_1}")
  set(${var} "${value}" PARENT_SCOPE)
endfunction()
sep_name_from_header(${CMAKE_SOURCE_DIR}/src/ProgramTexts.h kLayoutResourceName SEP_NAME_LAYOUT_RESOURCE)
sep_name_from_header(${CMAKE_SOURCE_DIR}/classlib/LibTexts.h kMainIconName SEP_NAME_MAIN_ICON)
sep_name_from_header(${CMAKE_SOURCE_DIR}/src/ProgramTexts.h kRegistryKey SEP_NAME_REGISTRY_KEY)
sep_name_from_header(${CMAKE_SOURCE_DIR}/src/ProgramTexts.h kRegistryValue SEP_NAME_REGISTRY_VALUE)
sep_name_from_header(${CMAKE_SOURCE_DIR}/src/ProgramTexts.h kPackageFileName SEP_NAME_PACKAGE_FILE)
sep_name_from_header(${CMAKE_SOURCE_DIR}/src/ProgramTexts.h kExchangerFileName SEP_NAME_EXCHANGER_FILE)
sep_name_from_header(${CMAKE_SOURCE_DIR}/src/ProgramTexts.h kApplicationExe SEP_NAME_APPLICATION_EXE)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/program-names.sh CONTENT [[
# Generated from the program's headers at configure time.
SEP_REGISTRY_SUBKEY='@SEP_NAME_REGISTRY_KEY@'
SEP_REGISTRY_KEY='HKLM\@SEP_NAME_REGISTRY_KEY@'
SEP_REGISTRY_VALUE='@SEP_NAME_REGISTRY_VALUE@'
SEP_PACKAGE_FILE='@SEP_NAME_PACKAGE_FILE@'
SEP_EXCHANGER_FILE='@SEP_NAME_EXCHANGER_FILE@'
SEP_APPLICATION_EXE='@SEP_NAME_APPLICATION_EXE@'
]] @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/src/ProgramTexts.h ${CMAKE_SOURCE_DIR}/classlib/LibTexts.h)
