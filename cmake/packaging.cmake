# The version header, what `cmake --install` puts where, and the packages CPack builds from it:
# a .deb on Linux, a .zip of the Windows programs.
include(GNUInstallDirs)

# ---------------------------------------------------------------------------------------------
# Version header: version/version.hpp, for a program's --version
# ---------------------------------------------------------------------------------------------

set(version_folder ${CMAKE_BINARY_DIR}/generated)
set(version_header ${version_folder}/version/version.hpp)
add_custom_target(malvorine_version_header
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DOUTPUT=${version_header}
          -DVERSION=${PROJECT_VERSION} -P ${CMAKE_CURRENT_LIST_DIR}/version-header.cmake
  BYPRODUCTS ${version_header}
  COMMENT "Version header with the current commit"
  VERBATIM)
add_library(malvorine_version INTERFACE)
target_include_directories(malvorine_version INTERFACE ${version_folder})
add_dependencies(malvorine_version malvorine_version_header)

# ---------------------------------------------------------------------------------------------
# Install: the programs, the README and the manuals, the examples
# ---------------------------------------------------------------------------------------------

install(TARGETS malvorine RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET malvorine-report)
  target_link_libraries(malvorine-report PRIVATE malvorine_version)
  install(TARGETS malvorine-report RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
# Every example folder as a user starts from it (the turns script executable); the build's run
# target stays behind.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/${PROJECT_NAME}/examples
        PATTERN CMakeLists.txt EXCLUDE
        PATTERN malvorine-turns PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                            GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# ---------------------------------------------------------------------------------------------
# Packages: `cpack` in a build folder
# ---------------------------------------------------------------------------------------------

set(MALVORINE_PACKAGE_CONTACT "MALVORINE maintainers" CACHE STRING
    "Maintainer named in the packages")
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${MALVORINE_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Console benchmark of scattered 8-byte stores into two large matrices of doubles")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  # The libraries the programs link (C and C++ run-times, quadmath), found by dpkg-shlibdeps.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
