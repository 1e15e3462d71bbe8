# The POSIX file layer fed faults through its table of system calls, with the units above it.
if(NOT WIN32)
  add_executable(posix_faults_test ${CMAKE_CURRENT_LIST_DIR}/posix_faults_test.cpp)
  target_link_libraries(posix_faults_test PRIVATE malvorine_core GTest::gtest_main)
  add_test(NAME posix_faults COMMAND posix_faults_test)
endif()
