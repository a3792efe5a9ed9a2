# Benchmark against an NSIS installer that does the same job (bench/peer/run.sh, run by hand): the
# driver that starts either program and times it. The installer itself is built by run.sh.
if(SEP_WINDOWS)
  add_executable(sep-measure ${CMAKE_SOURCE_DIR}/bench/peer/measure.cpp)
  target_include_directories(sep-measure PRIVATE ${CMAKE_SOURCE_DIR}/classlib)
  target_link_libraries(sep-measure PRIVATE psapi)
endif()
