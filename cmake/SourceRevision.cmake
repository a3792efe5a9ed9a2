# Writes the source revision that the version resource names, as a resource-script define:
#   cmake -DSOURCE_DIR=... -DOUT=.../revision.h [-DREVISION=...] -P SourceRevision.cmake
# The commit id, with "-dirty" when tracked or unignored files differ from it; REVISION, when given,
# instead (a build from sources without their git history); "unknown" when neither can be had.
# Run at every build, not at configure time, so that a commit after the configure step is what the
# next build names; the file is rewritten only when the revision changes, so that an unchanged tree
# relinks nothing.
# A script run with -P has no project: without this, CMake evaluates the @...@ below itself, with a
# warning, before file(CONFIGURE) sees it.
cmake_minimum_required(VERSION 3.25)
if(REVISION)
  set(revision "${REVISION}")
else()
  set(revision unknown)
  find_program(git_tool git)
  if(git_tool)
    execute_process(COMMAND ${git_tool} -C ${SOURCE_DIR} rev-parse --verify HEAD
      OUTPUT_VARIABLE commit RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    # Only when SOURCE_DIR is the top of a work tree: a copy of the sources inside another
    # repository's folder must not take that repository's commit.
    execute_process(COMMAND ${git_tool} -C ${SOURCE_DIR} rev-parse --show-toplevel
      OUTPUT_VARIABLE top RESULT_VARIABLE top_rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(rc EQUAL 0 AND top_rc EQUAL 0)
      file(REAL_PATH "${top}" top)
      file(REAL_PATH "${SOURCE_DIR}" here)
    endif()
    if(rc EQUAL 0 AND top_rc EQUAL 0 AND top STREQUAL here)
      set(revision "${commit}")
      execute_process(COMMAND ${git_tool} -C ${SOURCE_DIR} status --porcelain
        OUTPUT_VARIABLE changes RESULT_VARIABLE rc ERROR_QUIET)
      if(NOT rc EQUAL 0 OR NOT changes STREQUAL "")
        string(APPEND revision "-dirty")
      endif()
    endif()
  endif()
endif()
if(NOT revision MATCHES "^[0-9A-Za-z._-]+$")
  message(FATAL_ERROR "SEP_SOURCE_REVISION may hold letters, digits, '.', '_' and '-' only, not '${revision}'")
endif()
file(CONFIGURE OUTPUT ${OUT} CONTENT "#define SEP_SOURCE_REVISION \"@revision@\"\n" @ONLY)
file(CONFIGURE OUTPUT ${OUT}.txt CONTENT "@revision@\n" @ONLY)
