# The Windows program's own cases: its platform layer called directly, its import table, and
# runs of the program beside another process that holds its files. Only in the Windows build.
if(WIN32)
  add_executable(windows_platform_test ${CMAKE_CURRENT_LIST_DIR}/windows_platform_test.cpp)
  target_link_libraries(windows_platform_test PRIVATE malvorine_core GTest::gtest_main)
  add_test(NAME windows_platform COMMAND windows_platform_test)
endif()
