# The Windows build of a native Linux build: when the MinGW-w64 cross
# compiler is found, the whole project (vexa's own tree, or a project of one's
# own that uses vexa) is built once more for 32-bit Windows, as an external
# project in win32/ of the build tree, so that its programs' NAME.exe are part
# of the normal build (win32/bin/). VEXA_WIN32=OFF turns it off.
#
# Set before including:
#   vexa_win32_toolchain  the toolchain file (cmake/mingw-i686.cmake)
#   vexa_win32_args       -D options that let the Windows build find this vexa
# Sets VEXA_WIN32_BIN_DIR when the Windows build will run.
include_guard(GLOBAL)

option(VEXA_WIN32 "Also build every program for Windows when the MinGW-w64 cross compiler is found" ON)
find_program(VEXA_MINGW_CXX i686-w64-mingw32-g++)
if(VEXA_WIN32 AND VEXA_MINGW_CXX)
  set(VEXA_WIN32_BIN_DIR ${CMAKE_BINARY_DIR}/win32/bin)
  set_property(GLOBAL PROPERTY VEXA_WIN32_TOOLCHAIN ${vexa_win32_toolchain})
  set_property(GLOBAL PROPERTY VEXA_WIN32_ARGS "${vexa_win32_args}")

  # Called once the top directory has been read, in its scope, so that the
  # Windows build is part of the normal build even when vexa was added
  # with EXCLUDE_FROM_ALL, and only when there are programs to build.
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
    set(type ${CMAKE_BUILD_TYPE})
    if(NOT type)
      set(type Release)
    endif()
    # What was given on the command line (-DNAME=value, which leaves the
    # entry untyped) goes to the Windows build too, but for CMake's own
    # settings, which are the host's.
    set(given "")
    get_property(entries DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY CACHE_VARIABLES)
    foreach(entry IN LISTS entries)
      get_property(entry_type CACHE ${entry} PROPERTY TYPE)
      if(entry_type STREQUAL "UNINITIALIZED" AND NOT entry MATCHES "^CMAKE_")
        list(APPEND given "-D${entry}=$CACHE{${entry}}")
      endif()
    endforeach()
    include(ExternalProject)
    # No sanitizers (MinGW has none) and no tests (a cross build runs
    # none), the same -Werror.
    ExternalProject_Add(vexa_win32_build
      SOURCE_DIR ${CMAKE_SOURCE_DIR}
      BINARY_DIR ${CMAKE_BINARY_DIR}/win32
      CMAKE_ARGS
        ${given}
        -DCMAKE_TOOLCHAIN_FILE=${toolchain}
        -DCMAKE_BUILD_TYPE=${type}
        -DVEXA_WERROR=${VEXA_WERROR}
        -DVEXA_SANITIZE=OFF
        -DVEXA_BENCH=OFF
        -DBUILD_TESTING=OFF
        -DVEXA_WIN32_TEST_PROGRAMS=${test_programs}
        # Read by the installed package (vexaConfig.cmake): in this build only
        # the Windows driver is wanted. vexa's own tree does not read it.
        -DVEXA_WIN32_OF_NATIVE=ON
        ${args}
      INSTALL_COMMAND ""
      # Its own build decides what is out of date.
      BUILD_ALWAYS ON)
  endfunction()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL vexa_win32_cross_build)
elseif(VEXA_WIN32)
  message(STATUS "vexa: i686-w64-mingw32-g++ not found (Debian: g++-mingw-w64-i686), the Windows programs are not built")
endif()
