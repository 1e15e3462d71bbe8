# Record I/O. Field editing: the editors and the record writers through real units. The
# free-form integer input: the table of file contents and outcomes, and the reports of failures.
# Units and record files: units_files_test drives the statements in process, on real files;
# units_test runs the probe program as a child for the statements that end the process (its cases
# that drive POSIX itself, descriptors, limits, an unprivileged user, are in the POSIX build only).
foreach(name IN ITEMS editing_editors editing_exact editing_records freeform units_files)
  add_executable(${name}_test ${CMAKE_CURRENT_LIST_DIR}/${name}_test.cpp)
  target_link_libraries(${name}_test PRIVATE malvorine_core GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name}_test)
endforeach()

add_executable(units_probe ${CMAKE_CURRENT_LIST_DIR}/units_probe.cpp)
target_link_libraries(units_probe PRIVATE malvorine_core)

add_executable(units_test ${CMAKE_CURRENT_LIST_DIR}/units_test.cpp)
target_link_libraries(units_test PRIVATE malvorine_core GTest::gtest_main)
target_compile_definitions(units_test PRIVATE UNITS_PROBE_PATH="$<TARGET_FILE:units_probe>")
add_dependencies(units_test units_probe)
add_test(NAME units_test COMMAND units_test)
