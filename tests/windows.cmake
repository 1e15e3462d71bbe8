# The Windows program's own cases: its platform layer called directly, its import table, and
# runs of the program beside another process that holds its files. Only in the Windows build.
if(WIN32)
  add_executable(windows_platform_test ${CMAKE_CURRENT_LIST_DIR}/windows_platform_test.cpp)
  target_link_libraries(windows_platform_test PRIVATE malvorine_core GTest::gtest_main)
  add_test(NAME windows_platform COMMAND windows_platform_test)

  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME windows_imports
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/windows_imports.py
                   ${CMAKE_OBJDUMP} $<TARGET_FILE:malvorine> $<TARGET_FILE:windows_helper>)

  add_executable(windows_helper ${CMAKE_CURRENT_LIST_DIR}/windows_helper.cpp)
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " windows_emulator)
  add_test(NAME windows_e2e
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/windows_e2e.py
                   --program $<TARGET_FILE:malvorine> --helper $<TARGET_FILE:windows_helper>
                   --emulator "${windows_emulator}")
endif()
