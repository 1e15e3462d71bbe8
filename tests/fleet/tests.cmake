# The fleet batch script (examples/fleet) on a Slurm cluster of three nodes in network namespaces
# that the test starts itself: the complete runs written by a stand-in for the benchmark, the real
# benchmark where a job is cancelled in its second run. Label "fleet"; one Slurm test at a time.
# Where root, the namespaces or Slurm are missing the test reports itself skipped, with why.
if(NOT CMAKE_CROSSCOMPILING AND TARGET malvorine-report)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME fleet
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/fleet_test.py
                   --program $<TARGET_FILE:malvorine> --report $<TARGET_FILE:malvorine-report>
                   --examples ${PROJECT_SOURCE_DIR}/examples --manual ${PROJECT_SOURCE_DIR}/docs/fleet.md)
  set_tests_properties(fleet PROPERTIES LABELS "fleet" TIMEOUT 900 SKIP_RETURN_CODE 77
                                        RESOURCE_LOCK slurm)
endif()

# The batch script run by bash outside a job: one line on how to submit it, status 2, nothing
# made. Stand-ins on PATH tell whether srun or the report started; no Slurm needed.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME fleet_outside_slurm
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/outside_test.py
                   --script ${PROJECT_SOURCE_DIR}/examples/fleet/malvorine-fleet.sbatch)
endif()
