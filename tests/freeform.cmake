# Free-form integer input: the table of file contents and outcomes, and the reports of failures.
add_executable(freeform_test ${CMAKE_CURRENT_LIST_DIR}/freeform_test.cpp)
target_link_libraries(freeform_test PRIVATE malvorine_core GTest::gtest_main)
add_test(NAME freeform_test COMMAND freeform_test)
