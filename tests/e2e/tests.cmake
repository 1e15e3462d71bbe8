# End-to-end runs of the real binary in fresh folders: the quick paths, the console interrupts,
# and two complete schedules (label "schedule": several minutes of processor time each, so they
# are separate tests that run side by side; `ctest -LE schedule` leaves them out).
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(e2e_command ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/e2e.py
    --program $<TARGET_FILE:malvorine> --examples ${PROJECT_SOURCE_DIR}/examples
    --report $<TARGET_FILE:malvorine-report>)
if(CMAKE_CROSSCOMPILING_EMULATOR)
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " e2e_emulator)
  list(APPEND e2e_command --emulator "${e2e_emulator}")
endif()

add_test(NAME e2e_quick_paths COMMAND ${e2e_command} QuickPaths)
add_test(NAME e2e_plausibility COMMAND ${e2e_command} Plausibility)
add_test(NAME e2e_interrupts COMMAND ${e2e_command} Interrupts)
add_test(NAME e2e_schedule_lower_triangular COMMAND ${e2e_command} Schedules.test_lower_triangular)
add_test(NAME e2e_schedule_dense COMMAND ${e2e_command} Schedules.test_dense)
set_tests_properties(e2e_schedule_lower_triangular e2e_schedule_dense
                     PROPERTIES LABELS schedule TIMEOUT 3600)

# How CI chooses its complete schedules (.ci/run): the choice on fill speeds of machines seen here.
if(NOT CMAKE_CROSSCOMPILING)
  add_test(NAME ci_schedule_plan
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/schedule_plan_test.py)
endif()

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
