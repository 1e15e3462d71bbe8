# Temporary: keeps the suite non-empty until the areas add their tests.
add_test(NAME build_smoke COMMAND malvorine_core_smoke)
add_executable(malvorine_core_smoke ${CMAKE_CURRENT_LIST_DIR}/smoke_test.cpp)
target_link_libraries(malvorine_core_smoke PRIVATE malvorine_core)
