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
# Sets VEXA_WIN32_BIN_DIR when the Windows build will run, and
# VEXA_WIN64_BIN_DIR when the 64-bit one will too (-DVEXA_WIN64=ON).
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/VexaSubBuild.cmake)

option(VEXA_WIN32 "Also build every program for Windows when the MinGW-w64 cross compiler is found" ${vexa_win32_default})
find_program(VEXA_MINGW_CXX i686-w64-mingw32-g++)
if(VEXA_WIN32 AND VEXA_MINGW_CXX)
  set(VEXA_WIN32_BIN_DIR ${CMAKE_BINARY_DIR}/win32/bin)
  # Read by vexa_add_program: a Windows build is coming.
  set_property(GLOBAL PROPERTY VEXA_WIN32_TOOLCHAIN ${vexa_win32_toolchain})
  # The Wine tests ask for their programs while the tree is read.
  vexa_platform_build(vexa_win32_build ${CMAKE_BINARY_DIR}/win32 ${vexa_win32_toolchain}
    LATE VEXA_WIN32_TEST_PROGRAMS ${vexa_win32_args})

  # The same programs as 64-bit .exe files, in win64/, when asked: the
  # toolchain file beside the 32-bit one.
  option(VEXA_WIN64 "Also build every program as a 64-bit Windows .exe (win64/bin) when x86_64-w64-mingw32-g++ is found" OFF)
  find_program(VEXA_MINGW64_CXX x86_64-w64-mingw32-g++)
  get_filename_component(vexa_win64_toolchain ${vexa_win32_toolchain} DIRECTORY)
  set(vexa_win64_toolchain ${vexa_win64_toolchain}/mingw-x86_64.cmake)
  if(VEXA_WIN64 AND VEXA_MINGW64_CXX AND EXISTS ${vexa_win64_toolchain})
    set(VEXA_WIN64_BIN_DIR ${CMAKE_BINARY_DIR}/win64/bin)
    vexa_platform_build(vexa_win64_build ${CMAKE_BINARY_DIR}/win64 ${vexa_win64_toolchain}
      LATE VEXA_WIN32_TEST_PROGRAMS ${vexa_win32_args})
  elseif(VEXA_WIN64)
    message(STATUS "vexa: x86_64-w64-mingw32-g++ not found (Debian: g++-mingw-w64-x86-64), the 64-bit Windows programs are not built")
  endif()
elseif(VEXA_WIN32)
  message(STATUS "vexa: i686-w64-mingw32-g++ not found (Debian: g++-mingw-w64-i686), the Windows programs are not built")
elseif(VEXA_MINGW_CXX AND NOT vexa_win32_default)
  message(STATUS "vexa: -DVEXA_WIN32=ON also builds the programs for Windows (win32/bin/NAME.exe)")
endif()
