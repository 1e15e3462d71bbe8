# The fleet batch script (examples/fleet) on a one-node Slurm cluster that the test starts itself:
# two complete schedules in a job array, the fleet report, and cancelling. Label "fleet"; it also
# carries "schedule", as its complete schedules take their turns with the others. Without Slurm
# installed the test reports itself skipped.
if(NOT CMAKE_CROSSCOMPILING AND TARGET malvorine-report)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME fleet
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/fleet_test.py
                   --program $<TARGET_FILE:malvorine> --report $<TARGET_FILE:malvorine-report>
                   --examples ${PROJECT_SOURCE_DIR}/examples --readme ${PROJECT_SOURCE_DIR}/README.md)
  set_tests_properties(fleet PROPERTIES LABELS "fleet;schedule" TIMEOUT 10800 SKIP_RETURN_CODE 77)
endif()
