# Cross-compiling for 32-bit Windows with the MinGW-w64 toolchain
# (Debian's g++-mingw-w64-i686):
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(VEXA_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${VEXA_MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${VEXA_MINGW_PREFIX}-g++)
set(CMAKE_RC_COMPILER ${VEXA_MINGW_PREFIX}-windres)

# Headers and libraries come from the target's tree only, never from the
# host's; programs (code generators, if any) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${VEXA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
