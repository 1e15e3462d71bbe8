# Messages, stack traces, console events, faults and the end of the process: the helper is a
# child process that ends in each of these ways; the test compares its standard error.
if(NOT WIN32)
  add_executable(messages_helper ${CMAKE_CURRENT_LIST_DIR}/messages_helper.cpp)
  target_link_libraries(messages_helper PRIVATE malvorine_core)
  # The routines the trace is compared with are looked up by their symbols.
  set_target_properties(messages_helper PROPERTIES ENABLE_EXPORTS ON)

  add_executable(messages_test ${CMAKE_CURRENT_LIST_DIR}/messages_test.cpp)
  target_link_libraries(messages_test PRIVATE malvorine_core GTest::gtest)
  add_test(NAME messages_test COMMAND messages_test $<TARGET_FILE:messages_helper>)
endif()
