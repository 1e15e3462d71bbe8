# The platform layers called directly. POSIX: its files, and faults fed through its table of
# system calls with the units above it. Windows (in the Windows build only): its files, streams,
# clocks and events; and its processor faults, stack walks and exit.
if(WIN32)
  set(platform_system windows)
else()
  set(platform_system posix)
endif()
foreach(name IN ITEMS ${platform_system} ${platform_system}_faults)
  add_executable(platform_${name}_test ${CMAKE_CURRENT_LIST_DIR}/${name}_test.cpp)
  target_link_libraries(platform_${name}_test PRIVATE malvorine_core GTest::gtest_main)
endforeach()
add_test(NAME ${platform_system}_platform COMMAND platform_${platform_system}_test)
add_test(NAME ${platform_system}_faults COMMAND platform_${platform_system}_faults_test)
