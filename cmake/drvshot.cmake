# The headless driver (vexa/drvshot.cpp): runs a program with no display and
# records what its window would show, as PNG, animated GIF or raw frames.
#
# Defines the driver target vexa_shot, which vexa_add_program links into
# NAME-shot. It is an object library because it holds main(). It needs POSIX,
# zlib and giflib (Debian: zlib1g-dev, libgif-dev); a Windows or web build has no
# headless programs.
if(UNIX AND NOT EMSCRIPTEN)
  find_package(ZLIB)
  find_package(GIF 5)
  if(NOT ZLIB_FOUND OR NOT GIF_FOUND)
    message(FATAL_ERROR "vexa: the headless driver needs zlib and giflib "
      "(Debian: apt-get install zlib1g-dev libgif-dev)")
  endif()
  add_library(vexa_shot OBJECT ${CMAKE_CURRENT_LIST_DIR}/../vexa/drvshot.cpp)
  target_link_libraries(vexa_shot PUBLIC vexa vexa_exact_fp ZLIB::ZLIB GIF::GIF)
endif()
