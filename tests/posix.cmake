# The POSIX file layer's own cases, beside the Windows layer's in windows.cmake: called directly,
# and fed faults through its table of system calls with the units above it.
if(NOT WIN32)
  foreach(name posix_platform posix_faults)
    add_executable(${name}_test ${CMAKE_CURRENT_LIST_DIR}/${name}_test.cpp)
    target_link_libraries(${name}_test PRIVATE malvorine_core GTest::gtest_main)
    add_test(NAME ${name} COMMAND ${name}_test)
  endforeach()
endif()
