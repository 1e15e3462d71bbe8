# The benchmark's own code. The workload: the patterns a fill leaves, the figures of a run; in a
# process of its own, what holds only before anything has run. The output records: the seven
# groups. The names of schedules (src/format/schedule.hpp). The run driver linked with the test's
# own workload, which makes no fills: the whole schedule and shorter ones, their records and the
# early ends in a fraction of a second, in every build.
foreach(name IN ITEMS workload workload_fresh records schedule)
  add_executable(${name}_test ${CMAKE_CURRENT_LIST_DIR}/${name}_test.cpp)
  target_link_libraries(${name}_test PRIVATE malvorine_core GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name}_test)
endforeach()

add_executable(driver_test ${CMAKE_CURRENT_LIST_DIR}/driver_test.cpp)
target_link_libraries(driver_test PRIVATE malvorine_driver_only GTest::gtest_main)
add_test(NAME driver COMMAND driver_test)

# Linux: the arrays on 4 KiB pages whatever the machine's THP mode. One process per case, because
# the flag and the pages a process has taken cannot be undone within it.
if(NOT WIN32)
  add_executable(pages_test ${CMAKE_CURRENT_LIST_DIR}/pages_test.cpp)
  target_link_libraries(pages_test PRIVATE malvorine_core GTest::gtest_main)
  foreach(case IN ITEMS BasePages.NoHugePageBacksTheArraysAfterTheCall
                        BasePages.RefusedFlagLeavesTheAdviceOnTheArrays
                        HugePagesControl.WithoutTheCallTheCheckSeesThem)
    add_test(NAME pages_${case} COMMAND pages_test --gtest_filter=${case})
  endforeach()
endif()

# The proof that every fill makes all its stores in the strided order. The workload is compiled
# into the program with the optimized flags that users run, whatever this build's type; valgrind
# cannot run a sanitized program, nor a Windows one.
if(NOT MALVORINE_SANITIZE AND NOT WIN32 AND NOT CMAKE_CROSSCOMPILING)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(core_dir ${PROJECT_SOURCE_DIR}/src)
  add_executable(cachegrind_workload
    ${CMAKE_CURRENT_LIST_DIR}/cachegrind_workload.cpp
    ${core_dir}/bench/workload.cpp
    ${core_dir}/runtime/clock.cpp
    ${core_dir}/runtime/fpmode.cpp
    ${core_dir}/platform/${MALVORINE_PLATFORM}/clock.cpp
    ${core_dir}/platform/${MALVORINE_PLATFORM}/memory.cpp)
  target_include_directories(cachegrind_workload PRIVATE ${core_dir})
  separate_arguments(release_flags NATIVE_COMMAND "${CMAKE_CXX_FLAGS_RELEASE}")
  target_compile_options(cachegrind_workload PRIVATE ${release_flags})
  find_program(VALGRIND valgrind)
  if(NOT VALGRIND)
    set(VALGRIND valgrind)
  endif()
  add_test(NAME workload_cachegrind
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/cachegrind_check.py
            --valgrind ${VALGRIND} $<TARGET_FILE:cachegrind_workload>)
  set_tests_properties(workload_cachegrind PROPERTIES LABELS cachegrind SKIP_RETURN_CODE 77)
endif()
