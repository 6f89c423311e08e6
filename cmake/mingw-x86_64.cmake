# Cross-compiling for 64-bit Windows with the MinGW-w64 toolchain
# (Debian's g++-mingw-w64-x86-64):
#   cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake
# A native build of vexa's own tree makes the same with -DVEXA_WIN64=ON, in
# win64/ beside the 32-bit build of win32/ (which stays the default).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VEXA_MINGW_PREFIX x86_64-w64-mingw32)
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
