# The Windows driver.
#
# When the build targets Windows (natively with MinGW or MSVC, or across with
# cmake/mingw-i686.cmake) this defines the driver target vexa::win32
# (vexa_win32); vexa_add_program builds NAME.exe on it, in bin/ of the build
# tree.
#
# In a native build elsewhere, when the MinGW-w64 cross compiler is found,
# the whole project (vexa's own tree, or a project of one's own that added
# vexa) is also built for 32-bit Windows, as an external project in win32/ of
# the build tree, so that its programs' .exe files are part of the normal
# build (win32/bin/NAME.exe) and vexa's tests can run them under Wine.
# VEXA_WIN32=OFF turns that off.

if(WIN32)
  # An object library: its WinMain must be in the link before the runtime's
  # start-up code looks for it, and it and the library call each other.
  add_library(vexa_win32 OBJECT ${CMAKE_CURRENT_LIST_DIR}/../vexa/drvwin32.cpp)
  target_link_libraries(vexa_win32 PUBLIC vexa vexa_exact_fp user32 gdi32)
  set_target_properties(vexa_win32 PROPERTIES EXPORT_NAME win32)
  add_library(vexa::win32 ALIAS vexa_win32)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    # Self-contained executables: no runtime DLLs beside the .exe.
    target_link_options(vexa_win32 INTERFACE -static -static-libgcc -static-libstdc++)
  endif()
  set(VEXA_WIN32_BIN_DIR ${CMAKE_BINARY_DIR}/bin)

  # The Windows programs that the Wine tests of a native Linux build run
  # (tests/win32): asked for by that build only when its tests are built.
  option(VEXA_WIN32_TEST_PROGRAMS "Build the Windows test programs of tests/win32" OFF)
else()
  option(VEXA_WIN32 "Also build every program for Windows when the MinGW-w64 cross compiler is found" ON)
  find_program(VEXA_MINGW_CXX i686-w64-mingw32-g++)
  if(VEXA_WIN32 AND VEXA_MINGW_CXX)
    set(VEXA_WIN32_BIN_DIR ${CMAKE_BINARY_DIR}/win32/bin)
    set_property(GLOBAL PROPERTY VEXA_SOURCE_DIR ${PROJECT_SOURCE_DIR})

    # A project that fetched vexa with FetchContent fetches it again in the
    # Windows build unless told where this copy is: FetchContent builds it in
    # <name>-build, which gives the name.
    set(vexa_fetched "")
    get_filename_component(vexa_bin_name ${PROJECT_BINARY_DIR} NAME)
    if(NOT PROJECT_IS_TOP_LEVEL AND DEFINED FETCHCONTENT_BASE_DIR AND vexa_bin_name MATCHES "^(.+)-build$")
      string(TOUPPER "${CMAKE_MATCH_1}" vexa_fetch_name)
      set(vexa_fetched "-DFETCHCONTENT_SOURCE_DIR_${vexa_fetch_name}=${PROJECT_SOURCE_DIR}")
    endif()
    set_property(GLOBAL PROPERTY VEXA_WIN32_FETCHED "${vexa_fetched}")

    # Called once the top directory has been read, in its scope, so that the
    # Windows build is part of the normal build even when vexa was added
    # with EXCLUDE_FROM_ALL, and only when there are programs to build.
    function(vexa_win32_cross_build)
      get_property(programs GLOBAL PROPERTY VEXA_PROGRAMS)
      if(NOT programs)
        return()
      endif()
      get_property(src GLOBAL PROPERTY VEXA_SOURCE_DIR)
      get_property(fetched GLOBAL PROPERTY VEXA_WIN32_FETCHED)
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
        get_property(type CACHE ${entry} PROPERTY TYPE)
        if(type STREQUAL "UNINITIALIZED" AND NOT entry MATCHES "^CMAKE_")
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
          -DCMAKE_TOOLCHAIN_FILE=${src}/cmake/mingw-i686.cmake
          -DCMAKE_BUILD_TYPE=${type}
          -DVEXA_WERROR=${VEXA_WERROR}
          -DVEXA_SANITIZE=OFF
          -DVEXA_BENCH=OFF
          -DBUILD_TESTING=OFF
          -DVEXA_WIN32_TEST_PROGRAMS=${test_programs}
          ${fetched}
        INSTALL_COMMAND ""
        # Its own build decides what is out of date.
        BUILD_ALWAYS ON)
    endfunction()
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL vexa_win32_cross_build)
  elseif(VEXA_WIN32)
    message(STATUS "vexa: i686-w64-mingw32-g++ not found (Debian: g++-mingw-w64-i686), the Windows programs are not built")
  endif()
endif()
