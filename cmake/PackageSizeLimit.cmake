# The largest package the build accepts: the largest shown to run end to end under Wine, with a window
# and unattended (tests/release/large-package.sh, by hand). A 32-bit process holds the image and the
# rest of the program in 2 GiB; a larger package is refused before it gives an .exe that may never
# start. Included by resources/CMakeLists.txt at configure time; run as a script before each compile
# of the layout, so that a package replaced under the same name is judged again:
#   cmake -DPACKAGE=<file> -P PackageSizeLimit.cmake
set(SEP_PACKAGE_SIZE_LIMIT 1073741824)

function(sep_check_package_size package)
  file(SIZE "${package}" size)
  if(size GREATER SEP_PACKAGE_SIZE_LIMIT)
    message(FATAL_ERROR "The package ${package} has ${size} bytes, more than ${SEP_PACKAGE_SIZE_LIMIT} "
                        "bytes (1 GiB), the largest package that the program has been shown to run with. "
                        "The .exe is not built.")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED PACKAGE)
  sep_check_package_size("${PACKAGE}")
endif()
