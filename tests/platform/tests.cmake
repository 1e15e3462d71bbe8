# The platform layers called directly. POSIX: its files, and faults fed through its table of
# system calls with the units above it. Windows (in the Windows build only): its files, streams,
# clocks and events; and its processor faults, stack walks and exit.
if(NOT WIN32)
  foreach(name IN ITEMS posix posix_faults)
    add_executable(platform_${name}_test ${CMAKE_CURRENT_LIST_DIR}/${name}_test.cpp)
    target_link_libraries(platform_${name}_test PRIVATE malvorine_core GTest::gtest_main)
  endforeach()
  add_test(NAME posix_platform COMMAND platform_posix_test)
  add_test(NAME posix_faults COMMAND platform_posix_faults_test)
else()
  foreach(name IN ITEMS windows windows_faults)
    add_executable(platform_${name}_test ${CMAKE_CURRENT_LIST_DIR}/${name}_test.cpp)
    target_link_libraries(platform_${name}_test PRIVATE malvorine_core GTest::gtest_main)
  endforeach()
  add_test(NAME windows_platform COMMAND platform_windows_test)
  add_test(NAME windows_faults COMMAND platform_windows_faults_test)
endif()
