# Release quality: the version resource, the size check, optional Authenticode signing, the
# reproducibility and DLL-path tests (Windows side), and the layout fuzzer with its corpus replay
# (host side).

if(NOT SEP_WINDOWS)
  # The fuzzer instruments the very sources that the program links for the layout and the payload.
  find_program(SEP_CLANGXX NAMES clang++ clang++-14)
  if(SEP_CLANGXX)
    set(sep_fuzz_sources "")
    foreach(lib classlib_core payload)
      get_target_property(srcs ${lib} SOURCES)
      get_target_property(dir ${lib} SOURCE_DIR)
      foreach(src IN LISTS srcs)
        if(src MATCHES "\\.cpp$")
          cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${dir})
          list(APPEND sep_fuzz_sources ${src})
        endif()
      endforeach()
    endforeach()
    include(ExternalProject)
    set(SEP_FUZZER ${CMAKE_BINARY_DIR}/fuzz/fuzz_layout)
    ExternalProject_Add(sep_fuzz
      SOURCE_DIR ${CMAKE_SOURCE_DIR}/fuzz
      BINARY_DIR ${CMAKE_BINARY_DIR}/fuzz
      CMAKE_CACHE_ARGS
        -DCMAKE_CXX_COMPILER:FILEPATH=${SEP_CLANGXX}
        -DCMAKE_BUILD_TYPE:STRING=RelWithDebInfo
        -DSEP_FUZZ_SOURCES:STRING=${sep_fuzz_sources}
        "-DSEP_FUZZ_INCLUDES:STRING=${CMAKE_SOURCE_DIR}/classlib;${CMAKE_SOURCE_DIR}/src"
      BUILD_ALWAYS ON
      INSTALL_COMMAND ""
      BUILD_BYPRODUCTS ${SEP_FUZZER})
    # Replays the committed corpus (no fuzzing) and checks where each case ends.
    add_test(NAME host.fuzz.replay
      COMMAND bash ${CMAKE_SOURCE_DIR}/fuzz/replay.sh ${SEP_FUZZER} ${CMAKE_SOURCE_DIR}/fuzz)
  else()
    message(STATUS "clang++ not found: no layout fuzzer, no host.fuzz.replay")
  endif()
endif()
