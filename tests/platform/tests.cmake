# The platform layers called directly. POSIX: its files, and faults fed through its table of
# system calls with the units above it. Windows (in the Windows build only): its layer's cases.
if(NOT WIN32)
  foreach(name IN ITEMS posix posix_faults)
    add_executable(platform_${name}_test ${CMAKE_CURRENT_LIST_DIR}/${name}_test.cpp)
    target_link_libraries(platform_${name}_test PRIVATE malvorine_core GTest::gtest_main)
  endforeach()
  add_test(NAME posix_platform COMMAND platform_posix_test)
  add_test(NAME posix_faults COMMAND platform_posix_faults_test)
else()
  add_executable(windows_platform_test ${CMAKE_CURRENT_LIST_DIR}/windows_test.cpp)
  target_link_libraries(windows_platform_test PRIVATE malvorine_core GTest::gtest_main)
  add_test(NAME windows_platform COMMAND windows_platform_test)
endif()
