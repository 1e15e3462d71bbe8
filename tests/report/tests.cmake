# malvorine-report: the reader on real run folders (tests/report/fixtures) and on their smallest
# bad edits, the statistics against values worked out by hand, and the program itself.
set(report_fixtures ${CMAKE_CURRENT_LIST_DIR}/fixtures)

add_executable(report_folders_test ${CMAKE_CURRENT_LIST_DIR}/read/folders_test.cpp)
target_link_libraries(report_folders_test PRIVATE malvorine_report_lib GTest::gtest_main)
target_compile_definitions(report_folders_test PRIVATE REPORT_FIXTURES="${report_fixtures}")
add_test(NAME report_folders_test COMMAND report_folders_test)

add_executable(report_statistics_test ${CMAKE_CURRENT_LIST_DIR}/analyse/statistics_test.cpp)
target_link_libraries(report_statistics_test PRIVATE malvorine_report_lib GTest::gtest_main)
add_test(NAME report_statistics_test COMMAND report_statistics_test)

# The program on the fixtures, one script a subject (e2e/): statuses, refusals, formats, charts,
# and folders left unchanged. The command names the module the scripts share; each script's test
# replaces it by the script.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(report_e2e_command ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/report_e2e.py
    --report $<TARGET_FILE:malvorine-report> --fixtures ${report_fixtures})
if(CMAKE_CROSSCOMPILING_EMULATOR)
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " report_emulator)
  list(APPEND report_e2e_command --emulator "${report_emulator}")
endif()
foreach(subject folders formats memory charts answer series stability)
  list(TRANSFORM report_e2e_command REPLACE "report_e2e\\.py$" "e2e/${subject}_test.py"
       OUTPUT_VARIABLE report_subject_command)
  add_test(NAME report_e2e_${subject} COMMAND ${report_subject_command})
endforeach()

# The report program tells the project's version and the commit it was built from.
add_test(NAME report_version COMMAND malvorine-report --version)
set_tests_properties(report_version PROPERTIES PASS_REGULAR_EXPRESSION
  "^malvorine-report ${PROJECT_VERSION} \\(commit ([0-9a-f]+(-dirty)?|unknown)\\)\r?\n$")

add_executable(report_analysis_test ${CMAKE_CURRENT_LIST_DIR}/analyse/analysis_test.cpp)
target_link_libraries(report_analysis_test PRIVATE malvorine_report_lib GTest::gtest_main)
add_test(NAME report_analysis_test COMMAND report_analysis_test)

# Hostile folders: each a fixture changed by the smallest edit that shows it, with its exact lines
# and status.
list(TRANSFORM report_e2e_command REPLACE "report_e2e\\.py$" "hostile_folders.py"
     OUTPUT_VARIABLE report_hostile_command)
add_test(NAME report_hostile_folders COMMAND ${report_hostile_command})

# The memory hierarchy's sources from recorded copies (tests/report/fixtures/hierarchy); in the
# Windows build also the live GetLogicalProcessorInformationEx, checked against sysfs under Wine.
add_executable(report_hierarchy_test ${CMAKE_CURRENT_LIST_DIR}/machine/hierarchy_test.cpp)
target_link_libraries(report_hierarchy_test PRIVATE malvorine_report_lib GTest::gtest_main)
target_compile_definitions(report_hierarchy_test PRIVATE REPORT_FIXTURES="${report_fixtures}")
add_test(NAME report_hierarchy_test COMMAND report_hierarchy_test)
set_tests_properties(report_hierarchy_test PROPERTIES LABELS quick)

# malvorine-report where people look: its Prometheus text read by the real node_exporter and
# Prometheus, and its HTML page in a real headless browser, both started by the tests themselves
# on 127.0.0.1. Each reports itself skipped (77) with its reason where its packages are missing.
if(NOT CMAKE_CROSSCOMPILING AND TARGET malvorine-report)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME report_metrics
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/metrics_test.py
                   --report $<TARGET_FILE:malvorine-report>
                   --fixtures ${CMAKE_CURRENT_LIST_DIR}/fixtures
                   --manual ${PROJECT_SOURCE_DIR}/docs/report.md)
  set_tests_properties(report_metrics PROPERTIES LABELS quick TIMEOUT 300 SKIP_RETURN_CODE 77)
endif()

# The page in Debian's chromium, driven by Debian's selenium: run by Debian's own python3. The
# screenshots and the printed PDF stay in the build folder's tests/report_page.
if(NOT CMAKE_CROSSCOMPILING AND TARGET malvorine-report)
  find_program(MALVORINE_DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
  if(NOT MALVORINE_DEBIAN_PYTHON)
    set(MALVORINE_DEBIAN_PYTHON ${Python3_EXECUTABLE})
  endif()
  add_test(NAME report_page
           COMMAND ${MALVORINE_DEBIAN_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/page_test.py
                   --report $<TARGET_FILE:malvorine-report>
                   --fixtures ${CMAKE_CURRENT_LIST_DIR}/fixtures
                   --output ${CMAKE_BINARY_DIR}/tests/report_page)
  set_tests_properties(report_page PROPERTIES LABELS quick TIMEOUT 300 SKIP_RETURN_CODE 77)
endif()

add_executable(report_series_order_test ${CMAKE_CURRENT_LIST_DIR}/analyse/series_order_test.cpp)
target_link_libraries(report_series_order_test PRIVATE malvorine_report_lib GTest::gtest_main)
target_compile_definitions(report_series_order_test PRIVATE REPORT_FIXTURES="${report_fixtures}")
add_test(NAME report_series_order_test COMMAND report_series_order_test)
set_tests_properties(report_series_order_test PROPERTIES LABELS quick)

# The JSON format's text against the JSON library's own layout of it; its context and the names
# of its series.
# The answer's lines: each finding of a comparison in its words, its warnings under it.
add_executable(report_answer_test ${CMAKE_CURRENT_LIST_DIR}/write/answer_test.cpp)
target_link_libraries(report_answer_test PRIVATE malvorine_report_lib GTest::gtest_main)
add_test(NAME report_answer_test COMMAND report_answer_test)

add_executable(report_json_test ${CMAKE_CURRENT_LIST_DIR}/write/json_test.cpp)
target_link_libraries(report_json_test PRIVATE malvorine_report_lib malvorine_version
                      GTest::gtest_main)
target_compile_definitions(report_json_test PRIVATE REPORT_FIXTURES="${report_fixtures}")
add_test(NAME report_json_test COMMAND report_json_test)

# The chart draws the analysis' figures.
add_executable(report_chart_test ${CMAKE_CURRENT_LIST_DIR}/write/chart_test.cpp)
target_link_libraries(report_chart_test PRIVATE malvorine_report_lib GTest::gtest_main)
add_test(NAME report_chart_test COMMAND report_chart_test)

# Figures of recorded runs against the same figures worked out by their definitions.
list(TRANSFORM report_e2e_command REPLACE "report_e2e\\.py$" "known_truth.py"
     OUTPUT_VARIABLE report_truth_command)
add_test(NAME report_known_truth COMMAND ${report_truth_command})

# The analysis's promises (the level of a verdict, the power of a plan, the false alarms of
# "unstable" and of a drift) by simulation with known truth, and on the recorded runs reordered.
add_executable(report_simulation_test ${CMAKE_CURRENT_LIST_DIR}/analyse/simulation_test.cpp)
target_link_libraries(report_simulation_test PRIVATE malvorine_report_lib GTest::gtest_main)
target_compile_definitions(report_simulation_test PRIVATE REPORT_FIXTURES="${report_fixtures}")
add_test(NAME report_simulation_test COMMAND report_simulation_test)

# The plan of --plan by simulation with known truth: the levels estimated from pilots, and the
# power of the design planned.
add_executable(report_plan_test ${CMAKE_CURRENT_LIST_DIR}/analyse/plan_test.cpp)
target_link_libraries(report_plan_test PRIVATE malvorine_report_lib GTest::gtest_main)
add_test(NAME report_plan_test COMMAND report_plan_test)
