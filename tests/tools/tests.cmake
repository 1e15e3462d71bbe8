# tools/install-dependencies with stand-ins for dpkg-query, apt-get, sudo and id: each of its ways
# (root, sudo, neither, nothing missing, no apt-get), and its list against the programs that the
# tests and the CMake files look up, traced to their Debian packages on this machine.
if(NOT CMAKE_CROSSCOMPILING AND NOT WIN32)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME install_dependencies
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/install_dependencies_test.py
                   --script ${PROJECT_SOURCE_DIR}/tools/install-dependencies
                   --source ${PROJECT_SOURCE_DIR})
endif()

# The layer check itself: the tree passes, and each include that climbs (the benchmark's layers,
# the report's rooms) is refused by file and line.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME layers
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/layers_test.py
                 --cmake ${CMAKE_COMMAND} --script ${PROJECT_SOURCE_DIR}/cmake/check-layers.cmake
                 --source ${PROJECT_SOURCE_DIR}/src)
set_tests_properties(layers PROPERTIES LABELS quick)
