# The run driver linked with the test's own workload, which makes no fills: the whole schedule,
# its records and its early ends in a fraction of a second, in every build.
add_executable(driver_schedule_test ${CMAKE_CURRENT_LIST_DIR}/driver_schedule_test.cpp)
target_link_libraries(driver_schedule_test PRIVATE malvorine_driver_only GTest::gtest_main)
add_test(NAME driver_schedule COMMAND driver_schedule_test)
