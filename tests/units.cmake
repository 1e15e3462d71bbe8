# Units and record files: in-process tests on real files, and a probe program run as a child
# process for the statements that end it. The cases drive POSIX itself (descriptors, locks,
# resource limits, an unprivileged user), so they belong to the POSIX build.
if(NOT WIN32)
  add_executable(units_probe ${CMAKE_CURRENT_LIST_DIR}/units_probe.cpp)
  target_link_libraries(units_probe PRIVATE malvorine_core)

  add_executable(units_test ${CMAKE_CURRENT_LIST_DIR}/units_test.cpp)
  target_link_libraries(units_test PRIVATE malvorine_core GTest::gtest_main)
  target_compile_definitions(units_test PRIVATE UNITS_PROBE_PATH="$<TARGET_FILE:units_probe>")
  add_dependencies(units_test units_probe)
  add_test(NAME units_test COMMAND units_test)
endif()
