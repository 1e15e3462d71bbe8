# End-to-end runs of the real binary in fresh folders: the quick paths, the plausibility checks,
# the console interrupts (in a run held until they arrive), the shorter schedules of
# MALVORINE_SCHEDULE, and one complete schedule of 55 runs on each platform (label "schedule"),
# the only test of the real fill and clock over a whole run. Natively the dense example, which
# prints the samples; on Windows the lower-triangular one, which does not: between them both
# matrices and both settings of DINFO. A schedule is 68,755 fills, a minute or two to
# half an hour by the machine's memory; `ctest --preset quick` leaves it out.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# The console events are sent during a run that lasts until they arrive: the program's own
# start-up, driver and run-time with a workload that holds its third run (held_workload.cpp). The
# same program with no run held (malvorine_known) runs any schedule at once with figures known, so
# that the records of a shorter schedule are compared with a complete one's byte for byte.
foreach(program IN ITEMS malvorine_held malvorine_known)
  add_executable(${program} ${PROJECT_SOURCE_DIR}/src/bench/main.cpp
                            ${CMAKE_CURRENT_LIST_DIR}/held_workload.cpp)
  target_link_libraries(${program} PRIVATE malvorine_driver_only)
endforeach()
target_compile_definitions(malvorine_known PRIVATE MALVORINE_HOLD_NO_RUN)

set(e2e_command ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/e2e.py
    --program $<TARGET_FILE:malvorine> --held $<TARGET_FILE:malvorine_held>
    --known $<TARGET_FILE:malvorine_known>
    --examples ${PROJECT_SOURCE_DIR}/examples --report $<TARGET_FILE:malvorine-report>)
if(CMAKE_CROSSCOMPILING_EMULATOR)
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " e2e_emulator)
  list(APPEND e2e_command --emulator "${e2e_emulator}")
endif()

add_test(NAME e2e_quick_paths COMMAND ${e2e_command} QuickPaths)
add_test(NAME e2e_plausibility COMMAND ${e2e_command} Plausibility)
add_test(NAME e2e_interrupts COMMAND ${e2e_command} Interrupts)
add_test(NAME e2e_hostile COMMAND ${e2e_command} Hostile)
add_test(NAME e2e_progress COMMAND ${e2e_command} Progress)
add_test(NAME e2e_short_schedules COMMAND ${e2e_command} ShortSchedules)
if(CMAKE_CROSSCOMPILING)
  set(schedule_example lower_triangular)
else()
  set(schedule_example dense)
endif()
add_test(NAME e2e_schedule_${schedule_example}
         COMMAND ${e2e_command} Schedules.test_${schedule_example})
set_tests_properties(e2e_schedule_${schedule_example} PROPERTIES LABELS schedule TIMEOUT 3600)

# The program itself makes the call that keeps its arrays on 4 KiB pages: THP_enabled of the
# running benchmark.
if(NOT WIN32 AND NOT CMAKE_CROSSCOMPILING)
  add_test(NAME pages_program
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/pages.py
                   $<TARGET_FILE:malvorine> ${PROJECT_SOURCE_DIR}/examples/lower-triangular/INPUT.DAT)
  set_tests_properties(pages_program PROPERTIES SKIP_RETURN_CODE 77)
endif()

# The Windows program (in the Windows build only): its import table, and runs of it beside a
# second process, the helper, that holds its files.
if(WIN32)
  add_executable(windows_helper ${CMAKE_CURRENT_LIST_DIR}/windows_helper.cpp)
  add_test(NAME windows_imports
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/windows_imports.py
                   ${CMAKE_OBJDUMP} $<TARGET_FILE:malvorine> $<TARGET_FILE:windows_helper>)
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " windows_emulator)
  add_test(NAME windows_e2e
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/windows_e2e.py
                   --program $<TARGET_FILE:malvorine> --helper $<TARGET_FILE:windows_helper>
                   --emulator "${windows_emulator}")
endif()

# Runs in turns (examples/compare/malvorine-turns) with a stand-in that writes recorded runs, and
# its names of schedules against the known program's; the script starts the report itself, so it
# runs where the report is a native program.
if(NOT CMAKE_CROSSCOMPILING)
  add_test(NAME e2e_turns
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/turns_test.py
                   --script ${PROJECT_SOURCE_DIR}/examples/compare/malvorine-turns
                   --report $<TARGET_FILE:malvorine-report>
                   --fixtures ${PROJECT_SOURCE_DIR}/tests/report/fixtures
                   --cmake ${CMAKE_COMMAND} --known $<TARGET_FILE:malvorine_known>)
  set_tests_properties(e2e_turns PROPERTIES LABELS quick)
endif()

# The run target's script with a stand-in for the benchmark: a new folder for every start, the
# link to the newest, nothing removed; RUN.json's schedule (with the known program) and conditions.
if(NOT CMAKE_CROSSCOMPILING)
  add_test(NAME run_target
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/run_target_test.py
                   --cmake ${CMAKE_COMMAND} --report $<TARGET_FILE:malvorine-report>
                   --fixtures ${PROJECT_SOURCE_DIR}/tests/report/fixtures
                   --known $<TARGET_FILE:malvorine_known>)
endif()
