# The memory hierarchy's sources from recorded copies (tests/report/fixtures/hierarchy); in the
# Windows build also the live GetLogicalProcessorInformationEx, checked against sysfs under Wine.
add_executable(report_hierarchy_test ${CMAKE_CURRENT_LIST_DIR}/hierarchy_test.cpp)
target_link_libraries(report_hierarchy_test PRIVATE malvorine_report_lib GTest::gtest_main)
target_include_directories(report_hierarchy_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
target_compile_definitions(report_hierarchy_test PRIVATE
                           REPORT_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures")
add_test(NAME report_hierarchy_test COMMAND report_hierarchy_test)
set_tests_properties(report_hierarchy_test PROPERTIES LABELS quick)
