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
