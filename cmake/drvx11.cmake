# The Linux driver on X11 (vexa/drvx11.cpp).
#
# When Xlib and libXext (for MIT-SHM) are found, this defines the driver
# target vexa_x11, which holds main, and vexa_x11_program(NAME SOURCES...),
# which vexa_add_program calls to build NAME on it.
if(NOT WIN32 AND NOT EMSCRIPTEN)
  find_package(X11)
  if(X11_FOUND AND X11_Xext_FOUND)
    add_library(vexa_x11 OBJECT ${CMAKE_CURRENT_LIST_DIR}/../vexa/drvx11.cpp)
    target_link_libraries(vexa_x11 PUBLIC vexa vexa_exact_fp X11::X11 X11::Xext)

    function(vexa_x11_program name)
      add_executable(${name} ${ARGN})
      target_link_libraries(${name} PRIVATE vexa_x11)
    endfunction()
  else()
    message(STATUS "vexa: Xlib or libXext not found (libx11-dev, libxext-dev), the X11 programs are not built")
  endif()
endif()
