# Release quality. Host side: the reproducibility test (two builds in two folders) and the layout
# fuzzer with its corpus replay. Windows side: the version resource, the size report and check,
# optional Authenticode signing and its test, and the DLL-planting test.

if(NOT SEP_WINDOWS)
  # Builds the host tool and the program twice, in two fresh copies of the sources, and compares.
  add_test(NAME host.release.reproducible
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/release/reproducible.sh ${CMAKE_SOURCE_DIR})
  set_tests_properties(host.release.reproducible PROPERTIES TIMEOUT 900)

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

if(SEP_WINDOWS)
  # Most bytes the .exe may have beyond the package it carries: 160 KB.
  set(SEP_SIZE_LIMIT 163840)
  set(SEP_SIGN_PKCS12 "" CACHE FILEPATH
      "PKCS#12 file (certificate and key) to sign the program with; its password comes from the environment variable SEP_SIGN_PASSWORD")
  set(SEP_SIGN_TIMESTAMP_URL "" CACHE STRING "RFC 3161 time-stamp server for the signature (optional)")

  # The program's own run-time pieces, and what Windows shows in the file's properties.
  target_sources(SelfExtractingPatch PRIVATE
    ${CMAKE_SOURCE_DIR}/src/LeanRuntime.cpp
    ${CMAKE_SOURCE_DIR}/resources/version.rc)
  # The link map tells which library objects came in, and why.
  set(SEP_PROGRAM_MAP ${CMAKE_BINARY_DIR}/SelfExtractingPatch.map)
  target_link_options(SelfExtractingPatch PRIVATE -Wl,-Map=${SEP_PROGRAM_MAP})
  if(TARGET SelfExtractingPatch-damaged)
    target_sources(SelfExtractingPatch-damaged PRIVATE ${CMAKE_SOURCE_DIR}/src/LeanRuntime.cpp)
  endif()
  # Link-time optimisation for the program's own link only. Its libraries carry fat objects, so that the
  # test programs that link them too keep the ordinary code and links without it.
  foreach(lib payload launch lookup registry_rules forms classlib_core)
    target_compile_options(${lib} PRIVATE -flto -ffat-lto-objects)
  endforeach()
  foreach(program SelfExtractingPatch SelfExtractingPatch-damaged)
    if(TARGET ${program})
      target_compile_options(${program} PRIVATE -flto)
      target_link_options(${program} PRIVATE -flto -fuse-linker-plugin)
    endif()
  endforeach()
  # The program links against the win32-thread-model runtime (no winpthread); the test programs stay
  # on -posix, which GoogleTest's std::mutex needs.
  foreach(program SelfExtractingPatch SelfExtractingPatch-damaged)
    if(TARGET ${program})
      set_property(TARGET ${program} PROPERTY RULE_LAUNCH_LINK "bash ${CMAKE_SOURCE_DIR}/tools/link-win32-threads.sh")
    endif()
  endforeach()

  # After the package check of the program's own area: sign, check the signed file again, and report
  # the size (signature included, if any).
  if(SEP_SIGN_PKCS12)
    add_custom_command(TARGET SelfExtractingPatch POST_BUILD
      COMMAND bash ${CMAKE_SOURCE_DIR}/tools/sign.sh $<TARGET_FILE:SelfExtractingPatch> ${SEP_SIGN_PKCS12}
              ${SEP_SIGN_TIMESTAMP_URL}
      COMMAND ${SEP_LAYOUT_TOOL} verify $<TARGET_FILE:SelfExtractingPatch> ${SEP_PACKAGE}
      COMMENT "Signing SelfExtractingPatch with ${SEP_SIGN_PKCS12}"
      VERBATIM)
  endif()
  add_custom_command(TARGET SelfExtractingPatch POST_BUILD
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/release/size.sh $<TARGET_FILE:SelfExtractingPatch> ${SEP_PACKAGE}
    VERBATIM)

  add_test(NAME win.release.size
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/release/size.sh $<TARGET_FILE:SelfExtractingPatch> ${SEP_PACKAGE}
            ${SEP_SIZE_LIMIT} ${SEP_PROGRAM_MAP})

  # Signing with a throwaway certificate, in a build folder of its own.
  add_test(NAME win.release.sign
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/release/sign.sh ${CMAKE_SOURCE_DIR} ${SEP_LAYOUT_TOOL} ${SEP_PACKAGE})
  # A whole build: alone, so that it starves no other test's waits on a small machine.
  set_tests_properties(win.release.sign PROPERTIES TIMEOUT 600 RUN_SERIAL TRUE)

  add_executable(test_release_version ${CMAKE_SOURCE_DIR}/tests/release/test_version.cpp)
  target_link_libraries(test_release_version PRIVATE version gtest)
  add_dependencies(test_release_version SelfExtractingPatch)
  add_test(NAME win.release.version COMMAND test_release_version $<TARGET_FILE:SelfExtractingPatch>)
endif()

# DLL planting: a DLL that leaves a marker when attached, planted under system names beside the program,
# and a probe that loads them with nothing restricted (the control).
if(SEP_WINDOWS AND TARGET e2e_lookup)
  add_library(planted-dll SHARED ${CMAKE_SOURCE_DIR}/tests/release/planted_dll.cpp)
  set_target_properties(planted-dll PROPERTIES PREFIX "")
  add_executable(dll-probe ${CMAKE_SOURCE_DIR}/tests/release/dll_probe.cpp)
  add_test(NAME e2e.release.dllplant
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/release/dllplant.sh $<TARGET_FILE:e2e_lookup>
            $<TARGET_FILE:SelfExtractingPatch> ${SEP_E2E_SHOTS} $<TARGET_FILE:planted-dll> $<TARGET_FILE:dll-probe>)
  set_tests_properties(e2e.release.dllplant PROPERTIES RESOURCE_LOCK "sep_display;sep_lookup_value" TIMEOUT 180)
endif()
