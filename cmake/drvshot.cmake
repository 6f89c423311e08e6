# The headless driver (vexa/drvshot.cpp, with its output files in
# vexa/shotfile.cpp, their encoders in vexa/shotimage.cpp and vexa/shotgif.cpp
# and its input script in vexa/shotinput.cpp): runs a program
# with no display and records what its window would show, as PNG, animated
# GIF or raw frames.
#
# Defines the driver target vexa::shot (vexa_shot), which vexa_add_program
# links into NAME-shot. It is an object library because it holds main(). It
# needs POSIX and libpng (the GIF it writes itself); without them it is left
# out, with a message naming the package, and the window drivers are built as
# usual. A Windows or web build has no headless programs.
#
# What the driver links, for cmake/install.cmake: vexa_shot_packages and
# vexa_shot_targets for the installed CMake package, vexa_shot_libs for the
# pkg-config file and the runner, vexa_shot_debian for the Debian package.
if(UNIX AND NOT EMSCRIPTEN)
  find_package(PNG QUIET)
  if(PNG_FOUND)
    add_library(vexa_shot OBJECT ${CMAKE_CURRENT_LIST_DIR}/../vexa/drvshot.cpp
      ${CMAKE_CURRENT_LIST_DIR}/../vexa/shotfile.cpp ${CMAKE_CURRENT_LIST_DIR}/../vexa/shotimage.cpp
      ${CMAKE_CURRENT_LIST_DIR}/../vexa/shotgif.cpp ${CMAKE_CURRENT_LIST_DIR}/../vexa/shotinput.cpp)
    target_link_libraries(vexa_shot PUBLIC vexa vexa_exact_fp PNG::PNG)
    set_target_properties(vexa_shot PROPERTIES EXPORT_NAME shot)
    add_library(vexa::shot ALIAS vexa_shot)
    set(vexa_shot_packages "PNG")
    set(vexa_shot_targets PNG::PNG)
    set(vexa_shot_libs "-lpng")
    set(vexa_shot_debian "libpng-dev")
  else()
    message(STATUS "vexa: libpng not found (Debian: libpng-dev), "
      "the headless NAME-shot programs are not built")
  endif()
endif()
