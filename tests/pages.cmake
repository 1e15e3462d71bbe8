# Linux: the arrays on 4 KiB pages whatever the machine's THP mode. One process per case.
if(NOT WIN32)
  add_executable(pages_test ${CMAKE_CURRENT_LIST_DIR}/pages_test.cpp)
  target_link_libraries(pages_test PRIVATE malvorine_core GTest::gtest_main)
  foreach(case IN ITEMS BasePages.NoHugePageBacksTheArraysAfterTheCall
                        BasePages.RefusedFlagLeavesTheAdviceOnTheArrays
                        HugePagesControl.WithoutTheCallTheCheckSeesThem)
    add_test(NAME pages_${case} COMMAND pages_test --gtest_filter=${case})
  endforeach()
endif()

# The program itself makes the call: THP_enabled of the running benchmark.
if(NOT WIN32 AND NOT CMAKE_CROSSCOMPILING)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME pages_program
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/e2e/pages.py
                   $<TARGET_FILE:malvorine> ${PROJECT_SOURCE_DIR}/examples/lower-triangular/INPUT.DAT)
  set_tests_properties(pages_program PROPERTIES SKIP_RETURN_CODE 77)
endif()
