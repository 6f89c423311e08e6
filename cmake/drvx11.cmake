# The Linux driver on X11 (vexa/drvx11.cpp).
#
# When Xlib and libXext (for MIT-SHM) are found, this defines the driver
# target vexa_x11, which holds main, and vexa_x11_program(NAME SOURCES...),
# which vexa_add_program calls to build NAME on it.
if(NOT WIN32)
  find_package(X11)
  if(X11_FOUND AND X11_Xext_FOUND)
    add_library(vexa_x11 OBJECT ${CMAKE_CURRENT_LIST_DIR}/../vexa/drvx11.cpp)
    target_link_libraries(vexa_x11 PUBLIC vexa X11::X11 X11::Xext)
    # The programs' floating point rounds each operation as written, as on
    # the other drivers, so that they draw the same pixels everywhere.
    if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
      target_compile_options(vexa_x11 INTERFACE -ffp-contract=off)
      if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "i.86|x86")
        target_compile_options(vexa_x11 INTERFACE -msse2 -mfpmath=sse)
      endif()
    endif()

    function(vexa_x11_program name)
      add_executable(${name} ${ARGN})
      target_link_libraries(${name} PRIVATE vexa_x11)
    endfunction()
  else()
    message(STATUS "vexa: Xlib or libXext not found (libx11-dev, libxext-dev), the X11 programs are not built")
  endif()
endif()
