# malvorine-report where people look: its Prometheus text read by the real node_exporter and
# Prometheus, and its HTML page in a real headless browser, both started by the tests themselves
# on 127.0.0.1. Each reports itself skipped (77) with its reason where its packages are missing.
if(NOT CMAKE_CROSSCOMPILING AND TARGET malvorine-report)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME report_metrics
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/metrics_test.py
                   --report $<TARGET_FILE:malvorine-report>
                   --fixtures ${CMAKE_CURRENT_LIST_DIR}/fixtures
                   --readme ${PROJECT_SOURCE_DIR}/README.md)
  set_tests_properties(report_metrics PROPERTIES LABELS quick TIMEOUT 300 SKIP_RETURN_CODE 77)
endif()
