# Field editing and the report records: the editors, the record writers through real units, and
# the seven report groups.
foreach(name editing_editors editing_exact editing_records reports_groups)
  add_executable(${name}_test ${CMAKE_CURRENT_LIST_DIR}/${name}_test.cpp)
  target_link_libraries(${name}_test PRIVATE malvorine_core GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name}_test)
endforeach()
