# The Windows driver.
#
# When the build targets Windows (natively with MinGW or MSVC, or across with
# cmake/mingw-i686.cmake) this defines the driver target vexa::win32
# (vexa_win32); vexa_add_program builds NAME.exe on it, in bin/ of the build
# tree.
#
# In a native build elsewhere, when the MinGW-w64 cross compiler is found,
# the whole project is also built for Windows (cmake/VexaWin32Cross.cmake),
# and vexa's tests run its programs under Wine.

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
elseif(NOT CMAKE_CROSSCOMPILING)
  # A project that fetched vexa with FetchContent fetches it again in the
  # Windows build unless told where this copy is: FetchContent builds it in
  # <name>-build, which gives the name.
  set(vexa_win32_toolchain ${CMAKE_CURRENT_LIST_DIR}/mingw-i686.cmake)
  set(vexa_win32_args "")
  get_filename_component(vexa_bin_name ${PROJECT_BINARY_DIR} NAME)
  if(NOT PROJECT_IS_TOP_LEVEL AND DEFINED FETCHCONTENT_BASE_DIR AND vexa_bin_name MATCHES "^(.+)-build$")
    string(TOUPPER "${CMAKE_MATCH_1}" vexa_fetch_name)
    set(vexa_win32_args "-DFETCHCONTENT_SOURCE_DIR_${vexa_fetch_name}=${PROJECT_SOURCE_DIR}")
  endif()
  include(${CMAKE_CURRENT_LIST_DIR}/VexaWin32Cross.cmake)
endif()
