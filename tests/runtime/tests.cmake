# The run-time. The floating-point mode and the processor clock, in process; the messages, stack
# traces, console events, faults and the end of the process through a helper, a child process
# that ends in each of these ways and whose standard error the test compares.
add_executable(runtime_test
  ${CMAKE_CURRENT_LIST_DIR}/fpmode_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/clock_test.cpp)
target_link_libraries(runtime_test PRIVATE malvorine_core GTest::gtest_main)
add_test(NAME runtime_test COMMAND runtime_test)

add_executable(messages_helper ${CMAKE_CURRENT_LIST_DIR}/messages_helper.cpp)
target_link_libraries(messages_helper PRIVATE malvorine_core)
if(NOT WIN32)
  # The routines the trace is compared with are looked up by their symbols.
  set_target_properties(messages_helper PROPERTIES ENABLE_EXPORTS ON)
endif()

add_executable(messages_test ${CMAKE_CURRENT_LIST_DIR}/messages_test.cpp)
target_link_libraries(messages_test PRIVATE malvorine_core GTest::gtest)
add_dependencies(messages_test messages_helper)
add_test(NAME messages_test COMMAND messages_test $<TARGET_FILE:messages_helper>)
