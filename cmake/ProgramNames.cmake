# The fixed names that the resource scripts, the build rules and the shell scripts need, read from the
# headers that spell them: SEP_NAME_* for CMake, and program-names.sh at the top of the build tree,
# which the scripts source from beside the programs. A constant may join string literals and the
# version macros of PatchVersion.h; \xHH escapes of Windows-1252 letters (0xA0 to 0xFF) come out as
# UTF-8, the form that CMake, the shell and `sep-layout compile --caption` take.
function(sep_name_from_header header constant var)
  file(READ ${header} text)
  if(NOT text MATCHES "${constant}\\[\\] =[ \t\r\n]*([^;]*);")
    message(FATAL_ERROR "${constant} not found in ${header}")
  endif()
  set(expr "${CMAKE_MATCH_1}")
  foreach(macro SEP_FROM_VERSION SEP_TO_VERSION SEP_FROM_UNDERSCORED SEP_TO_UNDERSCORED)
    string(REPLACE "${macro}" "\"${${macro}}\"" expr "${expr}")
  endforeach()
  # Adjacent literals join; then the outer quotes go.
  string(REGEX REPLACE "\"[ \t\r\n]*\"" "" expr "${expr}")
  if(NOT expr MATCHES "^\"(.*)\"[ \t\r\n]*$")
    message(FATAL_ERROR "${constant} in ${header} is not a joined string literal: ${expr}")
  endif()
  set(value "${CMAKE_MATCH_1}")
  string(REPLACE "\\\\" "\\" value "${value}")
  while(value MATCHES "\\\\x([0-9A-Fa-f][0-9A-Fa-f])")
    set(hex "${CMAKE_MATCH_1}")
    math(EXPR code "0x${hex}")
    if(code LESS 160)
      message(FATAL_ERROR "${constant} in ${header}: \\x${hex} has no single UTF-8 form here")
    endif()
    math(EXPR lead "192 + (${code} >> 6)")
    math(EXPR trail "128 + (${code} & 63)")
    string(ASCII ${lead} ${trail} utf8)
    string(REPLACE "\\x${hex}" "${utf8}" value "${value}")
  endwhile()
  set(${var} "${value}" PARENT_SCOPE)
endfunction()
set(sep_texts ${CMAKE_SOURCE_DIR}/src/ProgramTexts.h)
sep_name_from_header(${sep_texts} kLayoutResourceName SEP_NAME_LAYOUT_RESOURCE)
sep_name_from_header(${sep_texts} kDigestResourceName SEP_NAME_DIGEST_RESOURCE)
sep_name_from_header(${sep_texts} kChunkDigestsResourceName SEP_NAME_CHUNK_DIGESTS_RESOURCE)
sep_name_from_header(${sep_texts} kWindowCaption SEP_NAME_WINDOW_CAPTION)
sep_name_from_header(${CMAKE_SOURCE_DIR}/classlib/LibTexts.h kMainIconName SEP_NAME_MAIN_ICON)
sep_name_from_header(${sep_texts} kRegistryKey SEP_NAME_REGISTRY_KEY)
sep_name_from_header(${sep_texts} kRegistryValue SEP_NAME_REGISTRY_VALUE)
sep_name_from_header(${sep_texts} kPackageFileName SEP_NAME_PACKAGE_FILE)
sep_name_from_header(${sep_texts} kExchangerFileName SEP_NAME_EXCHANGER_FILE)
sep_name_from_header(${sep_texts} kApplicationExe SEP_NAME_APPLICATION_EXE)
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
  ${sep_texts} ${CMAKE_SOURCE_DIR}/classlib/LibTexts.h)
