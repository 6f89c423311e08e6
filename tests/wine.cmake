# The Wine tests: the Windows programs of the cross build (cmake/drvwin32.cmake)
# run under Wine in a private Xvfb. One test executable, so that the X server,
# the Wine prefix and its wineserver are set up once per run and shared.
find_package(X11 REQUIRED)

add_executable(wine_test wine_test.cpp xharness.cpp)
target_link_libraries(wine_test PRIVATE GTest::gtest X11::X11)
set(vexa_wine_dir ${CMAKE_CURRENT_BINARY_DIR}/wine)
file(MAKE_DIRECTORY ${vexa_wine_dir})
if(NOT VEXA_WIN32_BIN_DIR)
  # No cross compiler: the test runs and fails, saying what is missing.
  set(VEXA_WIN32_BIN_DIR "${CMAKE_BINARY_DIR}/win32/bin")
endif()
target_compile_definitions(wine_test PRIVATE
  VEXA_WIN32_BIN_DIR="${VEXA_WIN32_BIN_DIR}"
  VEXA_WINE_WORK_DIR="${vexa_wine_dir}")
if(TARGET vexa_win32_build)
  add_dependencies(wine_test vexa_win32_build)
endif()
add_test(NAME wine_test COMMAND wine_test)
# Bounded well above a normal run (about a minute), for a slow first wineboot.
set_tests_properties(wine_test PROPERTIES TIMEOUT 1200)
