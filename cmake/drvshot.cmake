# The headless driver (vexa/drvshot.cpp, with its output files in
# vexa/shotfile.cpp and their encoders in vexa/shotimage.cpp): runs a program
# with no display and records what its window would show, as PNG, animated
# GIF or raw frames.
#
# Defines the driver target vexa_shot, which vexa_add_program links into
# NAME-shot. It is an object library because it holds main(). It needs POSIX,
# libpng and giflib (Debian: libpng-dev, libgif-dev); a Windows build has no
# headless programs.
if(UNIX)
  find_package(PNG)
  find_package(GIF 5)
  if(NOT PNG_FOUND OR NOT GIF_FOUND)
    message(FATAL_ERROR "vexa: the headless driver needs libpng and giflib "
      "(Debian: apt-get install libpng-dev libgif-dev)")
  endif()
  add_library(vexa_shot OBJECT ${CMAKE_CURRENT_LIST_DIR}/../vexa/drvshot.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../vexa/shotfile.cpp ${CMAKE_CURRENT_LIST_DIR}/../vexa/shotimage.cpp)
  target_link_libraries(vexa_shot PUBLIC vexa vexa_exact_fp PNG::PNG GIF::GIF)
endif()
