# The tests' own archive maker (test_archives.cpp) as a library of its own, shared by the
# launcher tests and the archive fuzz target: both include this file, the first defines it.
include_guard(GLOBAL)
add_library(launcher_test_archives STATIC ${CMAKE_CURRENT_LIST_DIR}/test_archives.cpp)
target_include_directories(launcher_test_archives PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(launcher_test_archives PUBLIC qrl_launcher)
