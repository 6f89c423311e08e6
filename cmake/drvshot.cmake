# The headless driver (vexa/drvshot.cpp): runs a program with no display and
# records what its window would show, as PNG, animated GIF or raw frames.
#
# Defines the driver target vexa_shot, which vexa_add_program links into
# NAME-shot. It is an object library because it holds main(). It needs POSIX,
# zlib and giflib (Debian: zlib1g-dev, libgif-dev); a Windows build has no
# headless programs.
if(UNIX)
  find_package(ZLIB)
  find_package(GIF 5)
  if(NOT ZLIB_FOUND OR NOT GIF_FOUND)
    message(FATAL_ERROR "vexa: the headless driver needs zlib and giflib "
      "(Debian: apt-get install zlib1g-dev libgif-dev)")
  endif()
  add_library(vexa_shot OBJECT ${CMAKE_CURRENT_LIST_DIR}/../vexa/drvshot.cpp)
  target_link_libraries(vexa_shot PUBLIC vexa ZLIB::ZLIB GIF::GIF)

  # Programs built on it compute their floating point exactly as written,
  # rounding each operation as IEEE single or double precision does, so that
  # they draw the same pixels as their builds for the other drivers: no fused
  # multiply-add, and on 32-bit x86 SSE2 in place of x87 extended precision.
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(vexa_shot INTERFACE -ffp-contract=off)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "i.86|x86")
      target_compile_options(vexa_shot INTERFACE -msse2 -mfpmath=sse)
    endif()
  endif()
endif()
