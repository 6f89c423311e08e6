# The Windows build of a native Linux build: when the MinGW-w64 cross
# compiler is found, the whole project (vexa's own tree, or a project of one's
# own that uses vexa) is built once more for 32-bit Windows, as an external
# project in win32/ of the build tree (cmake/VexaSubBuild.cmake), so that its
# programs' NAME.exe are part of the normal build (win32/bin/). vexa's own
# tree does this unless -DVEXA_WIN32=OFF; a project of one's own when asked,
# with -DVEXA_WIN32=ON.
#
# Set before including:
#   vexa_win32_toolchain  the toolchain file (cmake/mingw-i686.cmake)
#   vexa_win32_args       cache entries (-DNAME:TYPE=value) that let the
#                         Windows build find this vexa
#   vexa_win32_default    whether the Windows build is on unless asked
# Sets VEXA_WIN32_BIN_DIR when the Windows build will run.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/VexaSubBuild.cmake)

option(VEXA_WIN32 "Also build every program for Windows when the MinGW-w64 cross compiler is found" ${vexa_win32_default})
find_program(VEXA_MINGW_CXX i686-w64-mingw32-g++)
if(VEXA_WIN32 AND VEXA_MINGW_CXX)
  set(VEXA_WIN32_BIN_DIR ${CMAKE_BINARY_DIR}/win32/bin)
  set_property(GLOBAL PROPERTY VEXA_WIN32_TOOLCHAIN ${vexa_win32_toolchain})
  set_property(GLOBAL PROPERTY VEXA_WIN32_ARGS "${vexa_win32_args}")

  # Called once the top directory has been read, in its scope, so that the
  # Windows build is part of the normal build even when vexa was added
  # with EXCLUDE_FROM_ALL, sees every cache entry the project made, and runs
  # only when there are programs to build.
  function(vexa_win32_cross_build)
    get_property(programs GLOBAL PROPERTY VEXA_PROGRAMS)
    if(NOT programs)
      return()
    endif()
    get_property(toolchain GLOBAL PROPERTY VEXA_WIN32_TOOLCHAIN)
    get_property(args GLOBAL PROPERTY VEXA_WIN32_ARGS)
    get_property(test_programs GLOBAL PROPERTY VEXA_WIN32_TEST_PROGRAMS)
    if(NOT test_programs)
      set(test_programs OFF)
    endif()
    # No sanitizers (MinGW has none) and no tests (a cross build runs
    # none), the same -Werror.
    vexa_sub_build(vexa_win32_build ${CMAKE_BINARY_DIR}/win32 ${toolchain}
      -DVEXA_WERROR:BOOL=${VEXA_WERROR}
      -DVEXA_SANITIZE:BOOL=OFF
      -DVEXA_BENCH:BOOL=OFF
      -DBUILD_TESTING:BOOL=OFF
      -DVEXA_WIN32_TEST_PROGRAMS:BOOL=${test_programs}
      ${args})
  endfunction()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL vexa_win32_cross_build)
elseif(VEXA_WIN32)
  message(STATUS "vexa: i686-w64-mingw32-g++ not found (Debian: g++-mingw-w64-i686), the Windows programs are not built")
elseif(VEXA_MINGW_CXX AND NOT vexa_win32_default)
  message(STATUS "vexa: -DVEXA_WIN32=ON also builds the programs for Windows (win32/bin/NAME.exe)")
endif()
