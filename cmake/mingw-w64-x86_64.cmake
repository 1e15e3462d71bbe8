# Cross build of the Windows x86-64 program with MinGW-w64 (POSIX thread model), run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MALVORINE_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MALVORINE_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MALVORINE_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${MALVORINE_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MALVORINE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every executable carries its C++ run-time, threads and quadmath inside: it needs no DLL that
# Windows itself does not ship.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Tests of the target run under Wine through a wrapper that gives them a prefix of their own.
get_filename_component(MALVORINE_WINE_RUN ${CMAKE_CURRENT_LIST_DIR}/../tests/support/wine-run.sh
                       ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${MALVORINE_WINE_RUN})
