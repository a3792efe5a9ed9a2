# End-to-end tests: the tier keeps its targets in its own folder.
include(${CMAKE_SOURCE_DIR}/tests/e2e/CMakeLists.txt)
