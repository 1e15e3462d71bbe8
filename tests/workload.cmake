# Tests of the workload, the floating-point mode and the processor clock.
add_executable(workload_test
  ${CMAKE_CURRENT_LIST_DIR}/workload_fpmode_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/workload_clock_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/workload_fill_test.cpp)
target_link_libraries(workload_test PRIVATE malvorine_core GTest::gtest_main)
add_test(NAME workload_test COMMAND workload_test)

# A process of its own: what holds only before anything has run.
add_executable(workload_fresh_test ${CMAKE_CURRENT_LIST_DIR}/workload_fresh_test.cpp)
target_link_libraries(workload_fresh_test PRIVATE malvorine_core GTest::gtest_main)
add_test(NAME workload_fresh COMMAND workload_fresh_test)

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
