# Writes the version header: the project's version and the commit the build is made from.
# Run at every build (cmake -P), so that the commit is never that of an earlier configure; the
# header is rewritten only when its text changes, so that nothing is rebuilt for nothing.
#
#   cmake -DSOURCE_DIR=<checkout> -DOUTPUT=<header> -DVERSION=<x.y> -P version-header.cmake
set(commit unknown)
find_program(GIT_EXECUTABLE git)
if(GIT_EXECUTABLE)
  # The commit alone, never a tag; "-dirty" when the tree differs from it.
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} describe --always --dirty --abbrev=12 --exclude=*
                  OUTPUT_VARIABLE described OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE failed ERROR_QUIET)
  if(NOT failed AND described)
    set(commit ${described})
  endif()
endif()

set(text "// Generated at build time: the project's version and the commit of the build.
#pragma once

namespace version {

inline constexpr char Project[] = \"${VERSION}\";
inline constexpr char Commit[] = \"${commit}\";

}  // namespace version
")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} previous)
endif()
if(NOT previous STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
