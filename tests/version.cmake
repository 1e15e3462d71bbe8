# The report program tells the project's version and the commit it was built from.
add_test(NAME report_version COMMAND malvorine-report --version)
set_tests_properties(report_version PROPERTIES PASS_REGULAR_EXPRESSION
  "^malvorine-report ${PROJECT_VERSION} \\(commit ([0-9a-f]+(-dirty)?|unknown)\\)\r?\n$")
