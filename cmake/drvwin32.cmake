# The Windows driver.
#
# When the build targets Windows (natively with MinGW or MSVC, or across with
# cmake/mingw-i686.cmake) this defines the driver target vexa_win32 and
# vexa_win32_program(NAME SOURCES...), which vexa_add_program calls to build
# NAME.exe. Programs land in bin/ of the build tree.
#
# In a native build elsewhere, when the MinGW-w64 cross compiler is found, the
# same source tree is also built for 32-bit Windows as an external project in
# win32/ of the build tree, so that the .exe files are part of the normal build
# and the tests can run them under Wine (VEXA_WIN32_BIN_DIR tells them where).

if(WIN32)
  # An object library: its WinMain must be in the link before the runtime's
  # start-up code looks for it, and it and the library call each other.
  add_library(vexa_win32 OBJECT vexa/drvwin32.cpp)
  target_link_libraries(vexa_win32 PUBLIC vexa vexa_exact_fp user32 gdi32)
  set(VEXA_WIN32_BIN_DIR ${CMAKE_BINARY_DIR}/bin)

  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    # Self-contained executables: no runtime DLLs beside the .exe.
    target_link_options(vexa_win32 INTERFACE -static -static-libgcc -static-libstdc++)
  endif()

  # NAME.exe, a GUI executable (no console), in bin/.
  function(vexa_win32_program name)
    add_executable(${name} WIN32 ${ARGN})
    target_link_libraries(${name} PRIVATE vexa_win32)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VEXA_WIN32_BIN_DIR})
  endfunction()

  # The Windows programs that the Wine tests of a native Linux build run.
  option(VEXA_WIN32_TEST_PROGRAMS "Build the Windows test programs of tests/win32" OFF)
  if(VEXA_WIN32_TEST_PROGRAMS)
    add_subdirectory(${PROJECT_SOURCE_DIR}/tests/win32 ${CMAKE_BINARY_DIR}/tests/win32)
  endif()
elseif(NOT EMSCRIPTEN)
  find_program(VEXA_MINGW_CXX i686-w64-mingw32-g++)
  if(VEXA_MINGW_CXX)
    include(ExternalProject)
    set(VEXA_WIN32_BUILD_DIR ${CMAKE_BINARY_DIR}/win32)
    set(VEXA_WIN32_BIN_DIR ${VEXA_WIN32_BUILD_DIR}/bin)
    set(vexa_win32_type ${CMAKE_BUILD_TYPE})
    if(NOT vexa_win32_type)
      set(vexa_win32_type Release)
    endif()
    # Only the library, the driver and the programs: no tests of its own
    # (BUILD_TESTING off), no sanitizers (MinGW has none), the same -Werror.
    ExternalProject_Add(vexa_win32_build
      SOURCE_DIR ${PROJECT_SOURCE_DIR}
      BINARY_DIR ${VEXA_WIN32_BUILD_DIR}
      CMAKE_ARGS
        -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-i686.cmake
        -DCMAKE_BUILD_TYPE=${vexa_win32_type}
        -DVEXA_WERROR=${VEXA_WERROR}
        -DVEXA_SANITIZE=OFF
        -DBUILD_TESTING=OFF
        -DVEXA_WIN32_TEST_PROGRAMS=ON
      INSTALL_COMMAND ""
      # Its own build decides what is out of date.
      BUILD_ALWAYS ON)
  else()
    message(STATUS "vexa: i686-w64-mingw32-g++ not found, the Windows programs are not built")
  endif()
endif()
